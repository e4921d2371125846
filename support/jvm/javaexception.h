// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <jni.h>

#include <QString>

namespace Corvane::Testing {

// Clears a pending Java exception and returns its toString() text; a null
// QString when none was pending.
QString takeJavaException(JNIEnv *env);

} // namespace Corvane::Testing
