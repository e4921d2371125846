#include "nativecallbacks_p.h"

#include "connector_p.h"
#include "jnienvironment_p.h"
#include "logging_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QThread>

#include <algorithm>
#include <functional>
#include <iterator>
#include <mutex>
#include <vector>

namespace Corvane {

namespace {

struct LiveConnector
{
    ConnectorPrivate *instance;
    quint64 serial; // tells a connector from a later one at the same address
};

// Constant-initialised: empty and without storage until the first connector.
QList<LiveConnector> liveConnectors;
quint64 nextSerial = 0;
quint64 liveConnectorsChanges = 0;

bool nativesRegistered = false;

// Offers an event to every connector that is live on entry, in list order.
// Handlers may create or destroy connectors: a destroyed one is skipped, and
// one created meanwhile does not get this event.
template <typename Handler>
void forEachLiveConnector(Handler &&handler)
{
    const QList<LiveConnector> snapshot = liveConnectors; // shares, copies nothing
    const quint64 changesOnEntry = liveConnectorsChanges;
    for (const LiveConnector &entry : snapshot) {
        if (liveConnectorsChanges != changesOnEntry) {
            const auto stillLive = std::find_if(
                liveConnectors.cbegin(), liveConnectors.cend(), [&](const LiveConnector &live) {
                    return live.instance == entry.instance && live.serial == entry.serial;
                });
            if (stillLive == liveConnectors.cend())
                continue;
        }
        handler(entry.instance);
    }
}

// The connectors and the natives must not run at the same time. An event that
// arrives on another thread than the application's is queued to it, with
// copies of its arguments; the Java side may thus call from any thread.
bool onApplicationThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

// Fan-outs made on other threads wait here for the application's thread.
// The hand-over is one lock of the library's own rather than data captured
// in a posted Qt call, so that the ordering is plain to tools that check it
// (ThreadSanitizer does not see the locks of an uninstrumented Qt).
struct QueuedFanOuts
{
    std::mutex mutex;
    std::vector<std::function<void()>> fanOuts;
};

// Never destroyed: Java threads may still call in while the process exits.
QueuedFanOuts &queued()
{
    static QueuedFanOuts *const instance = new QueuedFanOuts;
    return *instance;
}

void runQueuedFanOuts()
{
    std::vector<std::function<void()>> fanOuts;
    {
        const std::lock_guard<std::mutex> lock(queued().mutex);
        fanOuts.swap(queued().fanOuts);
    }
    for (const std::function<void()> &fanOut : fanOuts)
        fanOut();
}

// Runs an event's fan-out now, or queues it to the application's thread.
template <typename FanOut>
void dispatch(FanOut &&fanOut)
{
    if (onApplicationThread()) {
        fanOut();
        return;
    }
    bool first;
    {
        const std::lock_guard<std::mutex> lock(queued().mutex);
        first = queued().fanOuts.empty();
        queued().fanOuts.emplace_back(std::forward<FanOut>(fanOut));
    }
    // One posted call drains everything queued before it runs.
    if (first)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &runQueuedFanOuts,
                                  Qt::QueuedConnection);
}

// Nothing to convert when no connector can hear the event. The strings are
// converted once per event and shared by every connector: they cannot tell.
bool nobodyListens()
{
    // The thread first: the list belongs to the application thread.
    return onApplicationThread() && liveConnectors.isEmpty();
}

void JNICALL newEndpoint(JNIEnv *env, jclass /*clazz*/, jstring token, jstring endpoint)
{
    if (nobodyListens())
        return;
    dispatch([token = jstringToQString(env, token), endpoint = jstringToQString(env, endpoint)] {
        forEachLiveConnector([&](ConnectorPrivate *d) { d->handleNewEndpoint(token, endpoint); });
    });
}

void JNICALL registrationFailed(JNIEnv *env, jclass /*clazz*/, jstring token, jstring reason)
{
    if (nobodyListens())
        return;
    dispatch([token = jstringToQString(env, token), reason = jstringToQString(env, reason)] {
        forEachLiveConnector(
            [&](ConnectorPrivate *d) { d->handleRegistrationFailed(token, reason); });
    });
}

void JNICALL unregistered(JNIEnv *env, jclass /*clazz*/, jstring token)
{
    if (nobodyListens())
        return;
    dispatch([token = jstringToQString(env, token)] {
        forEachLiveConnector([&](ConnectorPrivate *d) { d->handleUnregistered(token); });
    });
}

void JNICALL message(JNIEnv *env, jclass /*clazz*/, jstring token, jbyteArray bytes,
                     jstring messageId)
{
    const Jni::ByteArrayElements elements(env, bytes);
    if (!elements.isValid()) {
        qCWarning(logCategory, "Could not read the bytes of a push message; it is dropped.");
        return;
    }
    if (nobodyListens())
        return;
    // On the application's thread one array over the Java elements serves
    // every connector, without a copy; a queued event needs bytes of its own.
    const bool now = onApplicationThread();
    dispatch([token = jstringToQString(env, token),
              message = now ? QByteArray::fromRawData(elements.data(), elements.length())
                            : QByteArray(elements.data(), elements.length()),
              messageId = jstringToQString(env, messageId)] {
        forEachLiveConnector(
            [&](ConnectorPrivate *d) { d->handleMessage(token, message, messageId); });
    });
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

void addLiveConnector(ConnectorPrivate *connector)
{
    liveConnectors.append({connector, nextSerial++});
    ++liveConnectorsChanges;
}

void removeLiveConnector(ConnectorPrivate *connector)
{
    liveConnectors.removeIf(
        [connector](const LiveConnector &live) { return live.instance == connector; });
    ++liveConnectorsChanges;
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
    if (env->RegisterNatives(receiver.get(), nativeMethods, jint(std::size(nativeMethods))) < 0) {
        env->ExceptionClear();
        qCWarning(logCategory, "Failed to register native functions.");
        return JNI_ERR;
    }
    Jni::setClassLoaderFrom(env, receiver.get());
    nativesRegistered = true;
    return JNI_VERSION_1_4;
}
