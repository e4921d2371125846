// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <jni.h>

#include <QString>

#include <cstdarg>
#include <cstdio>

namespace Corvane::Testing::JvmOutputCapture {

// Installed as the JVM's "vfprintf" option: HotSpot 17 sends everything its
// own output stream prints through it, -Xcheck:jni warnings included. Lines
// are forwarded to stderr whole, so threads printing at once stay readable.
jint JNICALL vfprintfHook(FILE *stream, const char *format, va_list args);

QString output();
QString jniWarnings();
QString takeJniWarnings();
void clearJniWarnings();

} // namespace Corvane::Testing::JvmOutputCapture
