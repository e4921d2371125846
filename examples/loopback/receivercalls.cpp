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

constexpr const char *receiverClass = "org/quarn/corvane/MessageReceiver";

// Looks the method up and lets makeAndCall convert the arguments and call
// it; whatever Java threw on the way is taken as the error.
template <typename MakeAndCall>
bool call(const char *name, const char *signature, QString *error, MakeAndCall &&makeAndCall)
{
    JNIEnv *env = Corvane::Testing::JavaVirtualMachine::env();
    if (!env) {
        *error = QStringLiteral("No Java VM");
        return false;
    }
    const JavaLocalRef<jclass> receiver(env, env->FindClass(receiverClass));
    const jmethodID method = receiver ? env->GetStaticMethodID(receiver.get(), name, signature) : nullptr;
    if (method)
        makeAndCall(env, receiver.get(), method);
    *error = Corvane::Testing::takeJavaException(env);
    return error->isNull();
}

} // namespace

bool newEndpoint(const QString &token, const QString &endpoint, QString *error)
{
    return call("newEndpoint", "(Ljava/lang/String;Ljava/lang/String;)V", error,
                [&](JNIEnv *env, jclass receiver, jmethodID method) {
                    const JavaLocalRef<jstring> javaToken = toJavaString(env, token);
                    const JavaLocalRef<jstring> javaEndpoint = toJavaString(env, endpoint);
                    if (javaToken && javaEndpoint)
                        env->CallStaticVoidMethod(receiver, method, javaToken.get(), javaEndpoint.get());
                });
}

bool registrationFailed(const QString &token, const QString &reason, QString *error)
{
    return call("registrationFailed", "(Ljava/lang/String;Ljava/lang/String;)V", error,
                [&](JNIEnv *env, jclass receiver, jmethodID method) {
                    const JavaLocalRef<jstring> javaToken = toJavaString(env, token);
                    const JavaLocalRef<jstring> javaReason = toJavaString(env, reason);
                    if (javaToken && javaReason)
                        env->CallStaticVoidMethod(receiver, method, javaToken.get(), javaReason.get());
                });
}

bool unregistered(const QString &token, QString *error)
{
    return call("unregistered", "(Ljava/lang/String;)V", error,
                [&](JNIEnv *env, jclass receiver, jmethodID method) {
                    const JavaLocalRef<jstring> javaToken = toJavaString(env, token);
                    if (javaToken)
                        env->CallStaticVoidMethod(receiver, method, javaToken.get());
                });
}

bool message(const QString &token, const QByteArray &body, const QString &messageId, QString *error)
{
    return call("message", "(Ljava/lang/String;[BLjava/lang/String;)V", error,
                [&](JNIEnv *env, jclass receiver, jmethodID method) {
                    const JavaLocalRef<jstring> javaToken = toJavaString(env, token);
                    const JavaLocalRef<jstring> javaId = toJavaString(env, messageId);
                    const JavaLocalRef<jbyteArray> bytes(env, env->NewByteArray(jsize(body.size())));
                    if (!javaToken || !javaId || !bytes)
                        return;
                    env->SetByteArrayRegion(bytes.get(), 0, jsize(body.size()),
                                            reinterpret_cast<const jbyte *>(body.constData()));
                    if (!env->ExceptionCheck())
                        env->CallStaticVoidMethod(receiver, method, javaToken.get(), bytes.get(), javaId.get());
                });
}

} // namespace CorvaneLoopback::ReceiverCalls
