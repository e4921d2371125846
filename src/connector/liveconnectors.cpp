// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "liveconnectors_p.h"

#include "connector_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QThread>

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>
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

// Offers an event to every connector that is live on entry, in list order.
// Handlers may create or destroy connectors: a destroyed one is skipped, and
// one created meanwhile does not get this event. A template, not a
// std::function: the per-message road allocates nothing for it.
template <typename Handler>
void forEachLiveConnector(const Handler &handler)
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

// The connectors and the events must not run at the same time. An event that
// arrives on another thread than the application's is queued to it, with
// copies of its arguments; a road may thus call from any thread.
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

namespace DistributorEvents {

bool anyoneListens()
{
    // The thread first: the list belongs to the application thread.
    return !onApplicationThread() || !liveConnectors.isEmpty();
}

void newEndpoint(const QString &token, const QString &endpoint)
{
    dispatch([token, endpoint] {
        forEachLiveConnector([&](ConnectorPrivate *d) { d->handleNewEndpoint(token, endpoint); });
    });
}

void registrationFailed(const QString &token, const QString &reason)
{
    dispatch([token, reason] {
        forEachLiveConnector(
            [&](ConnectorPrivate *d) { d->handleRegistrationFailed(token, reason); });
    });
}

void unregistered(const QString &token)
{
    dispatch([token] {
        forEachLiveConnector([&](ConnectorPrivate *d) { d->handleUnregistered(token); });
    });
}

void message(const QString &token, const QByteArray &message, const QString &messageId)
{
    // A queued event outlives the caller's buffer, so it needs bytes of its own.
    const bool now = onApplicationThread();
    dispatch([token, message = now ? message : QByteArray(message.constData(), message.size()),
              messageId] {
        forEachLiveConnector(
            [&](ConnectorPrivate *d) { d->handleMessage(token, message, messageId); });
    });
}

} // namespace DistributorEvents
} // namespace Corvane
