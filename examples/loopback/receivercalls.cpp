// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "receivercalls.h"

#include "javaexception.h"
#include "javaref.h"
#include "javastring.h"
#include "javavm.h"

using Corvane::Testing::JavaLocalRef;
using Corvane::Testing::toJavaString;

namespace CorvaneLoopback::ReceiverCalls {

namespace {

// The loopback distributor package of the simulated device, which sends each
// answer as a broadcast to the application that registered the token.
constexpr const char *loopbackDeviceClass = "org/quarn/corvane/loopback/LoopbackDevice";

// Looks the method up and lets makeAndCall convert the arguments and call
// it; whatever Java threw on the way is taken as the error.
template <typename MakeAndCall>
bool call(const char *name, const char *signature, QString *error, MakeAndCall &&makeAndCall)
{
    JNIEnv *env = Corvane::Testing::JavaVirtualMachine::env();
    // Without an environment there is no Java exception to take the text from, so the error is set
    // here.
    if (!env) {
        *error = QStringLiteral("No Java VM");
        return false;
    }
    const JavaLocalRef<jclass> device(env, env->FindClass(loopbackDeviceClass));
    // A failed lookup returns null and leaves a Java exception pending. Each later step is skipped
    // then, because JNI allows few calls while an exception is pending.
    const jmethodID method = device ? env->GetStaticMethodID(device.get(), name, signature) : nullptr;
    if (method)
        makeAndCall(env, device.get(), method);
    *error = Corvane::Testing::takeJavaException(env);
    // Success is judged by the exception alone, as makeAndCall returns nothing. A lambda that
    // gives up early counts as failed only if an exception is pending.
    return error->isNull();
}

} // namespace

bool newEndpoint(const QString &token, const QString &endpoint, QString *error)
{
    // The signature must match the Java method exactly: two strings in, nothing out. The lambda
    // runs before call() returns, so capturing by reference is enough.
    return call("newEndpoint", "(Ljava/lang/String;Ljava/lang/String;)V", error,
                [&](JNIEnv *env, jclass device, jmethodID method) {
                    const JavaLocalRef<jstring> javaToken = toJavaString(env, token);
                    const JavaLocalRef<jstring> javaEndpoint = toJavaString(env, endpoint);
                    // A null string means its conversion failed; the Java method is then not
                    // called at all, rather than called with null.
                    if (javaToken && javaEndpoint)
                        env->CallStaticVoidMethod(device, method, javaToken.get(), javaEndpoint.get());
                });
}

bool registrationFailed(const QString &token, const QString &reason, QString *error)
{
    // The reason crosses as plain text, such as VAPID_REQUIRED from
    // LoopbackDistributor::registerToken().
    return call("registrationFailed", "(Ljava/lang/String;Ljava/lang/String;)V", error,
                [&](JNIEnv *env, jclass device, jmethodID method) {
                    const JavaLocalRef<jstring> javaToken = toJavaString(env, token);
                    const JavaLocalRef<jstring> javaReason = toJavaString(env, reason);
                    if (javaToken && javaReason)
                        env->CallStaticVoidMethod(device, method, javaToken.get(), javaReason.get());
                });
}

bool unregistered(const QString &token, QString *error)
{
    // One string only, so the signature differs from the two calls above.
    return call("unregistered", "(Ljava/lang/String;)V", error,
                [&](JNIEnv *env, jclass device, jmethodID method) {
                    const JavaLocalRef<jstring> javaToken = toJavaString(env, token);
                    if (javaToken)
                        env->CallStaticVoidMethod(device, method, javaToken.get());
                });
}

bool message(const QString &token, const QByteArray &body, const QString &messageId, QString *error)
{
    // [B is a Java byte array: the body crosses as raw bytes, so zero bytes and bytes that are not
    // valid text arrive unchanged.
    return call("message", "(Ljava/lang/String;[BLjava/lang/String;)V", error,
                [&](JNIEnv *env, jclass device, jmethodID method) {
                    const JavaLocalRef<jstring> javaToken = toJavaString(env, token);
                    const JavaLocalRef<jstring> javaId = toJavaString(env, messageId);
                    // An empty body gives an array of length 0, not null, so the test below stops
                    // only on a failed allocation or conversion.
                    const JavaLocalRef<jbyteArray> bytes(env, env->NewByteArray(jsize(body.size())));
                    if (!javaToken || !javaId || !bytes)
                        return;
                    env->SetByteArrayRegion(bytes.get(), 0, jsize(body.size()),
                                            reinterpret_cast<const jbyte *>(body.constData()));
                    // SetByteArrayRegion returns nothing, so a failed copy shows only as a pending
                    // exception, with which no Java method may be called.
                    if (!env->ExceptionCheck())
                        env->CallStaticVoidMethod(device, method, javaToken.get(), bytes.get(), javaId.get());
                });
}

} // namespace CorvaneLoopback::ReceiverCalls
