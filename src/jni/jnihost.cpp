// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/jnihost.h>

#include "jnienvironment_p.h"
#include "jnihost_p.h"

namespace Corvane {

namespace {
// Holds at most one global reference: setApplicationContext replaces or clears it, and
// hostApplicationContext lends it out without a new reference, so a later set invalidates a
// pointer obtained earlier.
jobject hostContext = nullptr; // global reference
}

bool JniHost::setApplicationContext(jobject context)
{
    JNIEnv *env = Jni::environment();
    if (!env)
        return false;
    if (hostContext)
        env->DeleteGlobalRef(hostContext);
    hostContext = context ? env->NewGlobalRef(context) : nullptr;
    return true;
}

jobject Jni::hostApplicationContext()
{
    return hostContext;
}

} // namespace Corvane
