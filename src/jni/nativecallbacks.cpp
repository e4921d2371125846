// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "jnidistributorchoice_p.h"
#include "jnienvironment_p.h"
#include "jniobject_p.h"
#include "distributorevents_p.h"
#include "logging_p.h"

#include <Corvane/corvane_export.h>

#include <iterator>

namespace Corvane {

namespace {

bool nativesRegistered = false;

// The natives only convert: the core hands each answer to the connector
// that holds its token. Nothing is converted when no connector can hear it.
void JNICALL newEndpoint(JNIEnv *env, jclass /*clazz*/, jstring token, jstring endpoint)
{
    if (!DistributorEvents::anyoneListens())
        return;
    // Android distributors hand out endpoints in the "/UP?" form, which
    // their push servers also serve as "/message?", the form Web Push
    // senders expect.
    QString url = jstringToQString(env, endpoint);
    url.replace(QLatin1String("/UP?"), QLatin1String("/message?"), Qt::CaseSensitive);
    DistributorEvents::newEndpoint(jstringToQString(env, token), url);
}

void JNICALL registrationFailed(JNIEnv *env, jclass /*clazz*/, jstring token, jstring reason)
{
    if (DistributorEvents::anyoneListens())
        DistributorEvents::registrationFailed(jstringToQString(env, token),
                                              jstringToQString(env, reason));
}

void JNICALL unregistered(JNIEnv *env, jclass /*clazz*/, jstring token)
{
    if (DistributorEvents::anyoneListens())
        DistributorEvents::unregistered(jstringToQString(env, token));
}

void JNICALL message(JNIEnv *env, jclass /*clazz*/, jstring token, jbyteArray bytes,
                     jstring messageId)
{
    const Jni::ByteArrayElements elements(env, bytes);
    if (!elements.isValid()) {
        qCWarning(logCategory, "Could not read the bytes of a push message; it is dropped.");
        return;
    }
    if (!DistributorEvents::anyoneListens())
        return;
    // An array over the Java elements, without a copy; the acknowledgement
    // goes out through the connector's Java Distributor.
    DistributorEvents::message(jstringToQString(env, token),
                               QByteArray::fromRawData(elements.data(), elements.length()),
                               jstringToQString(env, messageId));
}

constexpr const char *messageReceiverClass = "org/quarn/corvane/MessageReceiver";

const JNINativeMethod nativeMethods[] = {
    {const_cast<char *>("newEndpoint"),
     const_cast<char *>("(Ljava/lang/String;Ljava/lang/String;)V"),
     reinterpret_cast<void *>(newEndpoint)},
    {const_cast<char *>("registrationFailed"),
     const_cast<char *>("(Ljava/lang/String;Ljava/lang/String;)V"),
     reinterpret_cast<void *>(registrationFailed)},
    {const_cast<char *>("unregistered"),
     const_cast<char *>("(Ljava/lang/String;)V"),
     reinterpret_cast<void *>(unregistered)},
    {const_cast<char *>("message"),
     const_cast<char *>("(Ljava/lang/String;[BLjava/lang/String;)V"),
     reinterpret_cast<void *>(message)},
};

} // namespace

} // namespace Corvane

extern "C" CORVANE_EXPORT jint JNI_OnLoad(JavaVM *vm, void * /*reserved*/)
{
    using namespace Corvane;
    // Set only once registration succeeded: a load after a failed one tries again.
    if (nativesRegistered)
        return JNI_VERSION_1_4;

    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_4) != JNI_OK) {
        qCWarning(logCategory, "Failed to get JNI environment.");
        return JNI_ERR;
    }
    Jni::setJavaVM(vm);

    const Jni::LocalRef<jclass> receiver(env, env->FindClass(messageReceiverClass));
    if (!receiver) {
        env->ExceptionClear();
        qCWarning(logCategory, "Failed to register native functions.");
        return JNI_ERR;
    }
    if (env->RegisterNatives(receiver.get(), nativeMethods, jint(std::size(nativeMethods))) < 0) {
        env->ExceptionClear();
        qCWarning(logCategory, "Failed to register native functions.");
        return JNI_ERR;
    }
    Jni::setClassLoaderFrom(env, receiver.get());
    // Separately: an application without the class loads as before.
    Jni::registerDistributorChoiceNative(env);
    nativesRegistered = true;
    return JNI_VERSION_1_4;
}
