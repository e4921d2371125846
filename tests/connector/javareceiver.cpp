// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "javareceiver.h"

#include <Corvane/connector.h>

#include "distributorcontrol.h"

#include "javaexception.h"
#include "javaref.h"
#include "javastring.h"
#include "javavm.h"

#include <QtTest/QTest>

namespace Corvane::Testing {

namespace {

// Calls MessageReceiver's static native methods over JNI, so that a test enters the library where
// Java code would. Each JavaReceiver method converts its arguments to Java objects and hands the
// raw references to callReceiver(), which finds the method by name and descriptor. The converted
// strings are temporaries that last until the end of the calling statement, and so outlive the
// Java call.
template <typename... Args>
void callReceiver(const char *name, const char *signature, Args... args)
{
    JNIEnv *env = JavaVirtualMachine::env();
    const JavaLocalRef<jclass> receiver(env, env->FindClass("org/quarn/corvane/MessageReceiver"));
    const jmethodID method =
        receiver ? env->GetStaticMethodID(receiver.get(), name, signature) : nullptr;
    if (method)
        env->CallStaticVoidMethod(receiver.get(), method, args...);
    // Reached even when the class or method was not found, since a failed lookup leaves a Java
    // exception pending too. QFAIL records the failure and returns from this function only; the
    // calling test goes on.
    const QString exception = takeJavaException(env);
    if (!exception.isNull())
        QFAIL(qPrintable(QLatin1String("MessageReceiver.") + QLatin1String(name) + QLatin1String(": ") + exception));
}

} // namespace

void JavaReceiver::newEndpoint(const QString &token, const QString &endpoint)
{
    JNIEnv *env = JavaVirtualMachine::env();
    callReceiver("newEndpoint", "(Ljava/lang/String;Ljava/lang/String;)V",
                 toJavaString(env, token).get(), toJavaString(env, endpoint).get());
}

void JavaReceiver::registrationFailed(const QString &token, const QString &reason)
{
    JNIEnv *env = JavaVirtualMachine::env();
    callReceiver("registrationFailed", "(Ljava/lang/String;Ljava/lang/String;)V",
                 toJavaString(env, token).get(), toJavaString(env, reason).get());
}

void JavaReceiver::unregistered(const QString &token)
{
    JNIEnv *env = JavaVirtualMachine::env();
    callReceiver("unregistered", "(Ljava/lang/String;)V", toJavaString(env, token).get());
}

void JavaReceiver::message(const QString &token, const std::optional<QByteArray> &message,
                           const QString &messageId)
{
    JNIEnv *env = JavaVirtualMachine::env();
    JavaLocalRef<jbyteArray> bytes;
    // Without a message the reference stays null, while an empty QByteArray becomes an array of
    // length 0, so a test can send either.
    if (message) {
        bytes = JavaLocalRef<jbyteArray>(env, env->NewByteArray(message->size()));
        env->SetByteArrayRegion(bytes.get(), 0, message->size(),
                                reinterpret_cast<const jbyte *>(message->constData()));
    }
    callReceiver("message", "(Ljava/lang/String;[BLjava/lang/String;)V",
                 toJavaString(env, token).get(), bytes.get(), toJavaString(env, messageId).get());
}

QString registerAndAnswer(Connector &connector, const QString &endpoint, const QString &description)
{
    // Registering comes first because lastToken() is read for the token just sent; an endpoint for
    // some other token would only draw a warning and leave the connector's state as it was.
    connector.registerClient(description);
    const QString token = DistributorControl::lastToken();
    JavaReceiver::newEndpoint(token, endpoint);
    return token;
}

} // namespace Corvane::Testing
