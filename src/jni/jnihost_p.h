// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_JNIHOST_P_H
#define CORVANE_JNIHOST_P_H

#include <jni.h>

namespace Corvane::Jni {

// The context set with JniHost::setApplicationContext, a global reference or null.
jobject hostApplicationContext();

} // namespace Corvane::Jni

#endif
