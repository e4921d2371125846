// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "distributorevents_p.h"

#include "connector_p.h"
#include "connectorregistry_p.h"
#include "distributors_p.h"
#include "logging_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaMethod>
#include <QtCore/QThread>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace Corvane {

namespace {

bool onApplicationThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

void runQueuedEvents();

// Runs what other threads queued, on the application's thread. It is
// called through its meta-method: the call event Qt makes for that is read by Qt's own code
// only, whereas a posted functor would be made on the queuing thread and
// read here, ordered only by Qt's locks, which ThreadSanitizer cannot see.
class QueuedEventRunner : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void run() { runQueuedEvents(); }
};

// Events made on other threads wait here for the application's thread. The
// hand-over is one lock of the library's own rather than data captured in a
// posted Qt call, so that the ordering is plain to tools that check it.
struct QueuedEvents
{
    std::mutex mutex;
    std::vector<std::function<void()>> events;
    QueuedEventRunner *runner = nullptr;
    QMetaMethod run; // the runner's, looked up once
};

// Never destroyed: Java threads may still call in while the process exits.
QueuedEvents &queued()
{
    static QueuedEvents *const instance = new QueuedEvents;
    return *instance;
}

void runQueuedEvents()
{
    std::vector<std::function<void()>> events;
    {
        const std::lock_guard<std::mutex> lock(queued().mutex);
        events.swap(queued().events);
    }
    for (const std::function<void()> &event : events)
        event();
}

// Queues an event made on another thread to the application's thread.
void queueToApplicationThread(std::function<void()> event)
{
    QueuedEventRunner *runner = nullptr;
    QMetaMethod run;
    {
        const std::lock_guard<std::mutex> lock(queued().mutex);
        const bool first = queued().events.empty();
        queued().events.push_back(std::move(event));
        if (!queued().runner) {
            // Made by the first thread that queues, and handed to the
            // application's thread; like the queue, it lives as long as the
            // process.
            queued().runner = new QueuedEventRunner;
            queued().runner->moveToThread(QCoreApplication::instance()->thread());
            queued().run = QueuedEventRunner::staticMetaObject.method(
                    QueuedEventRunner::staticMetaObject.indexOfSlot("run()"));
        }
        // One posted call drains everything queued before it runs.
        if (first) {
            runner = queued().runner;
            run = queued().run;
        }
    }
    if (runner)
        run.invoke(runner, Qt::QueuedConnection);
}

// The connector an answer is for. None holds the token: one warning that
// says what kind of answer it was, never the token or what it carried. A
// token a connector left behind when it moved to another distributor gets
// the old distributor's late answers: those are expected, and only noted.
ConnectorPrivate *recipient(const QString &token, const char *unknownTokenWarning)
{
    ConnectorPrivate *connector = ConnectorRegistry::holderOf(token);
    if (!connector) {
        if (ConnectorRegistry::isRetired(token))
            qCDebug(logCategory, "An answer of a distributor the connector left: ignored");
        else
            qCWarning(logCategory, "%s", unknownTokenWarning);
    }
    return connector;
}

// Tells the road the event was handled; the connector may be gone by then.
void report(const DistributorEvents::Handled &handled, bool taken)
{
    if (handled)
        handled(taken);
}

} // namespace

namespace DistributorEvents {

bool anyoneListens()
{
    // The thread first: the registry belongs to the application's thread.
    return !onApplicationThread() || !ConnectorRegistry::isEmpty();
}

void newEndpoint(const QString &token, const QString &endpoint, Handled handled)
{
    if (!onApplicationThread())
        return queueToApplicationThread([token, endpoint, handled = std::move(handled)]() mutable {
            newEndpoint(token, endpoint, std::move(handled));
        });
    ConnectorPrivate *connector = recipient(token, "Got new endpoint for a different token??");
    if (connector)
        connector->handleNewEndpoint(endpoint);
    report(handled, connector != nullptr);
}

void registrationFailed(const QString &token, const QString &reason, Handled handled)
{
    if (!onApplicationThread())
        return queueToApplicationThread([token, reason, handled = std::move(handled)]() mutable {
            registrationFailed(token, reason, std::move(handled));
        });
    ConnectorPrivate *connector = recipient(token, "Got a registration failure for a different token??");
    if (connector)
        connector->handleRegistrationFailed(reason);
    report(handled, connector != nullptr);
}

void unregistered(const QString &token, Handled handled)
{
    if (!onApplicationThread())
        return queueToApplicationThread([token, handled = std::move(handled)]() mutable {
            unregistered(token, std::move(handled));
        });
    if (token.isEmpty()) {
        // The protocol's way of ending every registration at once.
        forEachLiveConnector([](ConnectorPrivate *d) { d->handleUnregistered(true); });
        report(handled, true);
        return;
    }
    ConnectorPrivate *connector = recipient(token, "Got an unregistration for a different token??");
    if (connector)
        connector->handleUnregistered(false);
    report(handled, connector != nullptr);
}

MessageOutcome message(const QString &token, const QByteArray &message, const QString &messageId,
                       Handled handled)
{
    if (!onApplicationThread()) {
        // A queued event outlives the caller's buffer, so it needs bytes of its own.
        queueToApplicationThread([token, bytes = QByteArray(message.constData(), message.size()), messageId,
                                  handled = std::move(handled)]() mutable {
            DistributorEvents::message(token, bytes, messageId, std::move(handled));
        });
        return {};
    }
    MessageOutcome outcome;
    ConnectorPrivate *connector = recipient(token, "Got a message for a different token??");
    if (connector)
        outcome = connector->handleMessage(message, messageId);
    report(handled, connector != nullptr);
    return outcome;
}

void distributorChanged(const QString &name)
{
    if (!onApplicationThread())
        return queueToApplicationThread([name] { distributorChanged(name); });
    forEachLiveConnector([&name](ConnectorPrivate *d) {
        d->moveToDistributor(name, ConnectorPrivate::DistributorChoice::Made);
    });
    DistributorsPrivate::announceCurrent();
}

void distributorsChanged()
{
    if (!onApplicationThread())
        return queueToApplicationThread([] { distributorsChanged(); });
    DistributorsPrivate::announceAvailable();
}

void linkEnded(const QString &name, bool linked)
{
    if (!onApplicationThread())
        return queueToApplicationThread([name, linked] { linkEnded(name, linked); });
    DistributorsPrivate::linkEnded();
    const auto choice = linked ? ConnectorPrivate::DistributorChoice::Made
                               : ConnectorPrivate::DistributorChoice::Kept;
    forEachLiveConnector([&name, choice](ConnectorPrivate *d) { d->moveToDistributor(name, choice); });
    DistributorsPrivate::announceCurrent(DistributorsPrivate::Announcement::Always);
}

void distributorReturned()
{
    if (!onApplicationThread())
        return queueToApplicationThread([] { distributorReturned(); });
    forEachLiveConnector([](ConnectorPrivate *d) { d->distributorReturned(); });
}

} // namespace DistributorEvents
} // namespace Corvane

#include "distributorevents.moc"
