// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_DISTRIBUTORCORE_H
#define CORVANE_LOOPBACK_DISTRIBUTORCORE_H

#include "connectorroad.h"
#include "distributorlimits.h"
#include "registerarguments.h"
#include "registrationstore.h"

#include <pushserver.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QTimer>

#include <memory>
#include <optional>

namespace Corvane::Loopback {

// The loopback distributor, whatever road its applications come by: the
// registrations, their endpoints on the push server, the messages not yet
// taken, the store that keeps them across restarts, and the limits on what
// one application or one bus connection can make it hold. The road (D-Bus
// or the JVM) turns application calls into the calls below and the core's
// calls to applications into its own (ConnectorRoad).
//
// A push is answered 201 only once its message is stored; pushes that
// arrive together (and the acknowledgements that came with them) share one
// commit, made when the event loop has taken every request there is. A change that cannot be stored fails
// what it belongs to: a push gets 507 (full disk) or 500, a registration
// INTERNAL_ERROR, and an unregistration is confirmed only once stored
// (it is retried until it is).
class DistributorCore : public QObject
{
    Q_OBJECT

public:
    enum class RegisterOutcome { Succeeded, VapidRequired, LimitReached, InternalError };

    struct Options
    {
        bool requireVapid = false;
        // The port is stored, and every endpoint survives a restart; without
        // it each start takes the port it is given (0: any free one).
        bool keepsPort = true;
        // What a log line at a limit tells the user to run; empty for none.
        QString forgetCommand;
    };

    // Who asks, as the road knows it; both empty on the JVM road. Neither is
    // stored: connections end with the bus, processes with the machine.
    struct Caller
    {
        QString connection; // the bus connection's unique name
        QString process;    // the process that owns it, however many connections it opens
    };

    // A push to a registration whose backlog is full waits this long for the
    // application to take some (well under a sender's timeout) before its
    // 429; at most this many wait per registration, and in all.
    static constexpr int backlogWaitMs = 1000;
    static constexpr int maxWaitingPerRegistration = 64;
    static constexpr int maxWaiting = 512;
    // A registration whose application neither registered it nor took one of
    // its messages for this long is forgotten, and the application told so.
    static constexpr qint64 registrationLifetimeMs = 30LL * 24 * 3600 * 1000;

    DistributorCore(std::unique_ptr<RegistrationStore> store, StoredState state, Options options,
                    ConnectorRoad *road, QObject *parent = nullptr);
    ~DistributorCore() override;

    // Takes the stored port unless `port` (nonzero) says otherwise; on
    // failure `error` is one line. Expired registrations and messages go then.
    bool listen(quint16 port, QString *error);
    quint16 port() const { return m_server.port(); }
    QString storePath() const { return m_store->path(); }
    int registrationCount() const { return int(m_entries.size()); }

    // The registration, unless it is unknown or being unregistered.
    const Registration *registration(const QString &token) const;
    // Stores a new registration or updates a known one. Nothing is sent yet:
    // the caller answers the Register call first, then announce().
    RegisterOutcome registerConnector(const RegisterArguments &arguments, int protocolVersion,
                                      const Caller &caller = {});
    // NewEndpoint for the registration, then every kept message whose Message
    // call is not out already.
    void announce(const QString &token);
    // Forgets the registration and, once that is stored, calls Unregistered.
    void unregisterConnector(const QString &token);

    // The application has the message: it is no longer kept.
    void acknowledge(const QString &token, const QString &id);
    // The Message call for it ended, acknowledged or not.
    void messageCallEnded(const QString &token, const QString &id);

    // Stops taking pushes, waits (bounded) for the answers to the Message
    // calls out; finished() follows.
    void finish();

Q_SIGNALS:
    void finished();

private:
    struct Entry
    {
        Registration registration;
        qint64 keptBytes = 0;
        // Pushes for it that wait for their commit.
        qint64 pendingBytes = 0;
        int pendingCount = 0;
        // The bus connection (and its process) that made or last renewed it.
        Caller caller;
        // Ids whose Message call is out: not sent again until it ends.
        QSet<QString> callsOut;
        // Its application unregistered it, and that is not stored yet.
        bool unregistering = false;
    };
    struct PendingPush
    {
        QString token;
        KeptMessage message;
        qint64 ttl = 0;
        PushServer::Answer answer;
    };

    // A push that waits for room in its registration's backlog.
    struct WaitingPush
    {
        PushMessage message;
        PushServer::Answer answer;
        QDeadlineTimer deadline;
    };

    // waitUntil: until when it may wait for room; none for a push that just
    // came, which gets backlogWaitMs.
    void handOver(const PushMessage &message, const PushServer::Answer &answer,
                  std::optional<QDeadlineTimer> waitUntil = std::nullopt);
    // Whether the push waits for room, in order behind those waiting already.
    bool waitForRoom(const QString &token, const PushMessage &message, const PushServer::Answer &answer,
                     const QDeadlineTimer &deadline);
    // Hands the waiting pushes of the registration over again, in order.
    void retryWaiting(const QString &token);
    void retryAllWaiting();
    void startCommit();
    void commitEnded(bool committed, bool full, const QString &error);
    void send(Entry &entry, const KeptMessage &message);
    void dropExpired(Entry &entry);
    void sweep();
    void retryUnregistrations();
    bool tryUnregister(const QString &token);
    void forgetEntry(const QString &token);
    void countIn(const Entry &entry, int sign);
    void addBytes(Entry &entry, qint64 kept, qint64 pending);
    Entry *liveEntry(const QString &token);
    void maybeEndFinish();
    QString endpoint(const Registration &registration) const;

    QHash<QString, QList<WaitingPush>> m_waiting; // by token
    int m_waitingCount = 0;
    QTimer m_waitTimer;
    std::unique_ptr<RegistrationStore> m_store;
    Options m_options;
    ConnectorRoad *m_road;
    quint16 m_storedPort = 0;
    QHash<QString, Entry> m_entries; // by the connector's token
    QHash<QString, QString> m_tokenBySecret;
    QHash<QString, int> m_countByService;
    QHash<QString, int> m_countByConnection;
    QHash<QString, int> m_countByProcess;
    // Kept and waiting for their commit, by the process that registered.
    QHash<QString, qint64> m_bytesByProcess;
    qint64 m_keptBytes = 0;
    int m_callsOut = 0;
    QList<PendingPush> m_pendingPushes;
    QList<TakenMessage> m_pendingTakes;
    qint64 m_pendingBytes = 0;
    // The commit being made, and the pushes it answers.
    bool m_committing = false;
    QList<PendingPush> m_committingPushes;
    QTimer m_commitTimer;
    QTimer m_sweepTimer;
    QTimer m_unregisterRetry;
    int m_unregisterRetryMs = 0;
    bool m_finishing = false;
    bool m_serverStopped = false;
    bool m_graceOver = false;
    bool m_finished = false;
    PushServer m_server;
};

} // namespace Corvane::Loopback

#endif
