// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "javacontext.h"

#include "javaexception.h"
#include "javastring.h"
#include "javavm.h"

#include <QtGlobal>

namespace Corvane::Testing {

// Creates a Java object from a name and hands it back as a global reference. Each JNI step that
// can throw is followed by check(), which ends the run on a pending exception, because the next
// step uses the result.
JavaGlobalRef createContext(const QString &name)
{
    JNIEnv *env = JavaVirtualMachine::env();
    if (!env)
        qFatal("createContext: the Java VM is not running");
    const auto check = [env] {
        const QString thrown = takeJavaException(env);
        if (!thrown.isNull())
            qFatal("createContext: %s", qPrintable(thrown));
    };
    const JavaLocalRef<jclass> contextClass(env, env->FindClass("org/quarn/corvane/testing/NamedContext"));
    check();
    const jmethodID constructor = env->GetMethodID(contextClass.get(), "<init>", "(Ljava/lang/String;)V");
    check();
    const JavaLocalRef<jstring> javaName = toJavaString(env, name);
    check();
    const JavaLocalRef<jobject> context(env, env->NewObject(contextClass.get(), constructor, javaName.get()));
    check();
    // A local reference is valid only on this thread and until control returns to Java; the global
    // one outlasts both.
    return JavaGlobalRef(env, context.get());
}

} // namespace Corvane::Testing
