// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "jnidistributorchoice_p.h"
#include "jnienvironment_p.h"
#include "jniobject_p.h"
#include "distributorevents_p.h"
#include "logging_p.h"

#include <Corvane/corvane_export.h>

#include <atomic>
#include <iterator>
#include <mutex>
#include <utility>

namespace Corvane {

namespace {

std::atomic<bool> nativesRegistered{false};

// The Java side's relay, which holds each broadcast open until the core
// reports the event handled: Relay.ticket() names the event being handed
// over on the calling thread, Relay.handled(ticket, taken) ends it. A Java
// side of the contract classes alone has no relay: its events get no report.
// Looked up once, before the natives are bound; handled is set last, so a
// native that sees it sees the rest.
struct RelayReports
{
    jclass relay = nullptr; // global reference
    jmethodID ticket = nullptr;
    std::atomic<jmethodID> handled{nullptr};
};
RelayReports relayReports;
std::once_flag relayLookUp;

void lookUpRelay(JNIEnv *env)
{
    const Jni::LocalRef<jclass> relay = Jni::findClass(env, "org/quarn/corvane/Relay");
    if (!relay)
        return;
    const jmethodID ticket = env->GetStaticMethodID(relay.get(), "ticket", "()J");
    const jmethodID handled = ticket ? env->GetStaticMethodID(relay.get(), "handled", "(JZ)V") : nullptr;
    if (!handled) {
        env->ExceptionClear();
        return;
    }
    relayReports.relay = static_cast<jclass>(env->NewGlobalRef(relay.get()));
    relayReports.ticket = ticket;
    relayReports.handled.store(handled, std::memory_order_release);
}

// The report for the event the Java side is handing over on this thread;
// empty when there is no relay or no ticket. Taken only where the event is
// then passed on, so that the report comes exactly once.
DistributorEvents::Handled takeReport(JNIEnv *env)
{
    const jmethodID handled = relayReports.handled.load(std::memory_order_acquire);
    if (!handled)
        return {};
    const jlong ticket = env->CallStaticLongMethod(relayReports.relay, relayReports.ticket);
    if (Jni::checkAndClearExceptions(env) || ticket == 0)
        return {};
    return [ticket, handled](bool taken) {
        JNIEnv *callEnv = Jni::environment();
        if (!callEnv)
            return;
        callEnv->CallStaticVoidMethod(relayReports.relay, handled, ticket, taken ? JNI_TRUE : JNI_FALSE);
        Jni::checkAndClearExceptions(callEnv);
    };
}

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
    DistributorEvents::newEndpoint(jstringToQString(env, token), url, takeReport(env));
}

void JNICALL registrationFailed(JNIEnv *env, jclass /*clazz*/, jstring token, jstring reason)
{
    if (DistributorEvents::anyoneListens())
        DistributorEvents::registrationFailed(jstringToQString(env, token),
                                              jstringToQString(env, reason), takeReport(env));
}

void JNICALL unregistered(JNIEnv *env, jclass /*clazz*/, jstring token)
{
    if (DistributorEvents::anyoneListens())
        DistributorEvents::unregistered(jstringToQString(env, token), takeReport(env));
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
                               jstringToQString(env, messageId), takeReport(env));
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

// Binds the receiver's natives and what goes with them, once.
bool bindNatives(JNIEnv *env, jclass receiver)
{
    Jni::setClassLoaderFrom(env, receiver);
    // Before the natives can be called, so that each of them finds it.
    std::call_once(relayLookUp, lookUpRelay, env);
    if (env->RegisterNatives(receiver, nativeMethods, jint(std::size(nativeMethods))) < 0) {
        env->ExceptionClear();
        return false;
    }
    // Separately: an application without the class loads as before.
    Jni::registerDistributorChoiceNative(env);
    // The Java side need not load the library for its natives any more.
    if (const Jni::LocalRef<jclass> library = Jni::findClass(env, "org/quarn/corvane/NativeLibrary")) {
        if (const jmethodID bound = env->GetStaticMethodID(library.get(), "bound", "()V")) {
            env->CallStaticVoidMethod(library.get(), bound);
            Jni::checkAndClearExceptions(env);
        } else {
            env->ExceptionClear();
        }
    }
    nativesRegistered = true;
    return true;
}

} // namespace

bool Jni::ensureNativesBound()
{
    if (nativesRegistered)
        return true;
    static std::mutex binding;
    const std::lock_guard<std::mutex> lock(binding);
    if (nativesRegistered)
        return true;
    JNIEnv *env = environment();
    if (!env)
        return false;
    // The application's classes are seen through the class loader of its
    // context: a thread that Java did not start sees only system classes.
    const LocalRef<jobject> context = applicationContext(env);
    if (!context)
        return false; // tried again at the next connector
    const LocalRef<jclass> contextClass(env, env->GetObjectClass(context.get()));
    setClassLoaderFrom(env, contextClass.get());
    const LocalRef<jclass> receiver = findClass(env, messageReceiverClass);
    static bool warned = false;
    if (!receiver || !bindNatives(env, receiver.get())) {
        if (!std::exchange(warned, true))
            qCWarning(logCategory, "Cannot bind the natives of org.quarn.corvane.MessageReceiver through the "
                                   "application's class loader; no distributor answer can reach the connectors.");
        return false;
    }
    return true;
}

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
    if (!bindNatives(env, receiver.get())) {
        qCWarning(logCategory, "Failed to register native functions.");
        return JNI_ERR;
    }
    return JNI_VERSION_1_4;
}
