// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "javaside.h"

#include "javaexception.h"
#include "javaref.h"
#include "javastring.h"
#include "javavm.h"
#include "loopbackdistributor.h"

#include <Corvane/jnihost.h>

#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>

#include <iterator>

using Corvane::Testing::JavaLocalRef;
using Corvane::Testing::JavaVirtualMachine;
using Corvane::Testing::fromJavaString;

namespace CorvaneLoopback {

namespace {

constexpr const char *loopbackNativesClass = "org/quarn/corvane/loopback/LoopbackNatives";
constexpr const char *loopbackDeviceClass = "org/quarn/corvane/loopback/LoopbackDevice";

// Set and read on the application's thread only.
QPointer<LoopbackDistributor> boundDistributor;

// The natives copy their arguments and queue the call to the distributor,
// which answers from the event loop, never inside the library's call.
template <typename Call>
void queueToDistributor(Call &&call)
{
    LoopbackDistributor *distributor = boundDistributor.data();
    if (!distributor)
        return;
    QMetaObject::invokeMethod(
        distributor, [distributor, call = std::forward<Call>(call)] { call(distributor); },
        Qt::QueuedConnection);
}

void JNICALL registerToken(JNIEnv *env, jclass /*clazz*/, jstring token, jstring vapidPublicKey)
{
    const QString tokenText = fromJavaString(env, token);
    const QString key = fromJavaString(env, vapidPublicKey);
    queueToDistributor([tokenText, key](LoopbackDistributor *d) { d->registerToken(tokenText, key); });
}

void JNICALL unregisterToken(JNIEnv *env, jclass /*clazz*/, jstring token)
{
    const QString tokenText = fromJavaString(env, token);
    queueToDistributor([tokenText](LoopbackDistributor *d) { d->unregisterToken(tokenText); });
}

// The message stays kept until the library acknowledges it.
void JNICALL acknowledge(JNIEnv *env, jclass /*clazz*/, jstring token, jstring messageId)
{
    const QString tokenText = fromJavaString(env, token);
    const QString id = fromJavaString(env, messageId);
    queueToDistributor([tokenText, id](LoopbackDistributor *d) { d->acknowledge(tokenText, id); });
}

const JNINativeMethod loopbackNatives[] = {
    {const_cast<char *>("register"), const_cast<char *>("(Ljava/lang/String;Ljava/lang/String;)V"),
     reinterpret_cast<void *>(registerToken)},
    {const_cast<char *>("unregister"), const_cast<char *>("(Ljava/lang/String;)V"),
     reinterpret_cast<void *>(unregisterToken)},
    {const_cast<char *>("acknowledge"), const_cast<char *>("(Ljava/lang/String;Ljava/lang/String;)V"),
     reinterpret_cast<void *>(acknowledge)},
};

bool registerLoopbackNatives(JNIEnv *env, QString *error)
{
    const JavaLocalRef<jclass> natives(env, env->FindClass(loopbackNativesClass));
    if (natives)
        env->RegisterNatives(natives.get(), loopbackNatives, jint(std::size(loopbackNatives)));
    *error = Corvane::Testing::takeJavaException(env);
    return error->isNull();
}

// Starts the simulated device with the demo application and the loopback
// distributor package, and hands the application's context to the library,
// as Android would. The device keeps the application's preferences (the Java
// side's registrations) beside the loopback distributor's registrations, so
// a second run registers again under the same tokens.
bool startDevice(JNIEnv *env, QString *error)
{
    const QString dataDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/corvane-demo/android");
    const JavaLocalRef<jclass> device(env, env->FindClass(loopbackDeviceClass));
    const jmethodID start = device ? env->GetStaticMethodID(device.get(), "start",
                                                            "(Ljava/lang/String;)Landroid/content/Context;")
                                   : nullptr;
    if (start) {
        const JavaLocalRef<jstring> directory = Corvane::Testing::toJavaString(env, dataDirectory);
        const JavaLocalRef<jobject> context(
            env, directory ? env->CallStaticObjectMethod(device.get(), start, directory.get()) : nullptr);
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

bool startJavaSide(LoopbackDistributor *distributor, QString *error)
{
    JavaVirtualMachine::Options options;
    options.classPath = QString::fromLocal8Bit(CORVANE_DEMO_CLASSPATH).split(QLatin1Char(':'));
    options.checkJni = false;
    // -Xrs leaves SIGINT and SIGTERM to the program, which quits cleanly on them.
    options.extraOptions = {QStringLiteral("-Xrs"), QStringLiteral("-XX:-UsePerfData")};
    if (!JavaVirtualMachine::start(options, error))
        return false;
    JNIEnv *env = JavaVirtualMachine::env();
    if (!registerLoopbackNatives(env, error))
        return false;
    boundDistributor = distributor;
    if (!JavaVirtualMachine::loadLibrary(QStringLiteral(CORVANE_LIBRARY_PATH), error))
        return false;
    return startDevice(env, error);
}

void stopJavaSide()
{
    boundDistributor.clear();
    Corvane::JniHost::setApplicationContext(nullptr);
}

} // namespace CorvaneLoopback
