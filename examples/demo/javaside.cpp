// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "javaside.h"

#include "javaexception.h"
#include "javaref.h"
#include "javastring.h"
#include "javavm.h"

#include <Corvane/jnihost.h>

using Corvane::Testing::JavaLocalRef;
using Corvane::Testing::JavaVirtualMachine;

namespace CorvaneDemo {

namespace {

constexpr const char *loopbackServiceClass = "org/quarn/corvane/loopback/LoopbackService";

struct StaticMethod
{
    JavaLocalRef<jclass> owner;
    jmethodID id = nullptr;
};

// A static method of the loopback service; no id, with the exception
// pending, when it cannot be found.
StaticMethod loopbackServiceMethod(JNIEnv *env, const char *name, const char *signature)
{
    StaticMethod method{JavaLocalRef<jclass>(env, env->FindClass(loopbackServiceClass))};
    if (method.owner)
        method.id = env->GetStaticMethodID(method.owner.get(), name, signature);
    return method;
}

bool setApplicationContext(JNIEnv *env, QString *error)
{
    const JavaLocalRef<jclass> contextClass(env, env->FindClass("android/content/Context"));
    const jmethodID constructor =
        contextClass ? env->GetMethodID(contextClass.get(), "<init>", "(Ljava/lang/String;)V") : nullptr;
    if (constructor) {
        const JavaLocalRef<jstring> name = Corvane::Testing::toJavaString(env, QStringLiteral("corvane-demo"));
        const JavaLocalRef<jobject> context(
            env, name ? env->NewObject(contextClass.get(), constructor, name.get()) : nullptr);
        if (context && Corvane::JniHost::setApplicationContext(context.get()))
            return true;
        if (context) {
            *error = QStringLiteral("libcorvane was loaded but knows no Java VM");
            return false;
        }
    }
    *error = Corvane::Testing::takeJavaException(env);
    return false;
}

} // namespace

bool startJavaSide(int port, QString *error)
{
    JavaVirtualMachine::Options options;
    options.classPath = {QStringLiteral(CORVANE_JAVACOMMON_JAR), QStringLiteral(CORVANE_LOOPBACK_JAR)};
    options.checkJni = false;
    // -Xrs leaves SIGINT and SIGTERM to the program, which quits cleanly on them.
    options.extraOptions = {QStringLiteral("-Xrs"), QStringLiteral("-XX:-UsePerfData")};
    if (port > 0)
        options.extraOptions.append(QStringLiteral("-Dcorvane.loopback.port=%1").arg(port));
    if (!JavaVirtualMachine::start(options, error))
        return false;
    if (!JavaVirtualMachine::loadLibrary(QStringLiteral(CORVANE_LIBRARY_PATH), error))
        return false;
    JNIEnv *env = JavaVirtualMachine::env();
    // Started here rather than by the connector's first call, so that a port
    // that is taken shows as one line instead of a Java stack.
    const StaticMethod instance =
        loopbackServiceMethod(env, "instance", "()Lorg/quarn/corvane/loopback/LoopbackService;");
    if (instance.id)
        JavaLocalRef<jobject>(env, env->CallStaticObjectMethod(instance.owner.get(), instance.id));
    *error = Corvane::Testing::takeJavaException(env);
    if (!error->isNull())
        return false;
    return setApplicationContext(env, error);
}

void stopLoopbackService()
{
    JNIEnv *env = JavaVirtualMachine::env();
    if (!env)
        return;
    const StaticMethod shutdown = loopbackServiceMethod(env, "shutdown", "()V");
    if (shutdown.id)
        env->CallStaticVoidMethod(shutdown.owner.get(), shutdown.id);
    const QString thrown = Corvane::Testing::takeJavaException(env);
    if (!thrown.isNull())
        qWarning("Stopping the loopback push service failed: %s", qPrintable(thrown));
    Corvane::JniHost::setApplicationContext(nullptr);
}

} // namespace CorvaneDemo
