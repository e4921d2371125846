// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/jnihost.h>

#include "jnienvironment_p.h"
#include "jnihost_p.h"
#include "logging_p.h"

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

bool JniHost::setJavaVM(JavaVM *vm)
{
    if (!vm)
        return false;
    JNIEnv *env = nullptr;
    // A thread the VM does not know yet is attached when it first calls Java.
    const jint got = vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_4);
    if (got != JNI_OK && got != JNI_EDETACHED) {
        qCWarning(logCategory, "The Java VM handed over gives no JNI environment; it is not used.");
        return false;
    }
    JavaVM *known = Jni::javaVM();
    if (known && known != vm) {
        qCWarning(logCategory, "A second Java VM was handed over; the library keeps the first.");
        return false;
    }
    Jni::setJavaVM(vm);
    return true;
}

jobject Jni::hostApplicationContext()
{
    return hostContext;
}

} // namespace Corvane
