// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "javaref.h"

#include <QString>

namespace Corvane::Testing {

// Strings cross as UTF-16 so that characters outside the BMP survive intact
// (modified UTF-8 would encode them as two surrogates of three bytes each).
// A null QString maps to a Java null and back; an empty one to "".
// On failure the Java exception stays pending for the caller to take.
JavaLocalRef<jstring> toJavaString(JNIEnv *env, const QString &text);
QString fromJavaString(JNIEnv *env, jstring text);

} // namespace Corvane::Testing
