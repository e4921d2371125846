// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "javaexception.h"

#include "javaref.h"
#include "javastring.h"

namespace Corvane::Testing {

// Turns the pending Java exception into text: it is cleared first, then its toString() is called
// through JNI. A failure in one of those later calls is cleared as well and answered with a fixed
// text, so no exception stays pending on return.
QString takeJavaException(JNIEnv *env)
{
    const JavaLocalRef<jthrowable> thrown(env, env->ExceptionOccurred());
    if (!thrown)
        return {};
    // Has to come before the lookups below, as JNI permits few calls while an exception is
    // pending.
    env->ExceptionClear();

    const QString fallback = QStringLiteral("Java exception (toString() failed)");
    const JavaLocalRef<jclass> throwableClass(env, env->GetObjectClass(thrown.get()));
    const jmethodID toString = env->GetMethodID(throwableClass.get(), "toString", "()Ljava/lang/String;");
    if (!toString) {
        env->ExceptionClear();
        return fallback;
    }
    const JavaLocalRef<jstring> text(env, static_cast<jstring>(env->CallObjectMethod(thrown.get(), toString)));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return fallback;
    }
    const QString result = fromJavaString(env, text.get());
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return fallback;
    }
    return result;
}

} // namespace Corvane::Testing
