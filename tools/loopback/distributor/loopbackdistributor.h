// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_LOOPBACKDISTRIBUTOR_H
#define CORVANE_LOOPBACK_LOOPBACKDISTRIBUTOR_H

#include "connectorcalls.h"
#include "protocolrules.h"
#include "registrationstore.h"

#include <pushserver.h>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>

namespace Corvane::Loopback {

// The distributor's state and its rules, between the D-Bus side
// (DistributorService) and the push endpoint (PushServer): the
// registrations, their endpoints, the messages not yet acknowledged, and the
// file that keeps them across restarts.
class LoopbackDistributor : public QObject
{
    Q_OBJECT

public:
    enum class RegisterOutcome { Succeeded, VapidRequired, LimitReached, InternalError };

    // Bounds on what one process on the bus can make this one hold: the file
    // is rewritten whole on every change, and kept messages stay in memory.
    static constexpr qsizetype maxRegistrationsPerService = 16;
    static constexpr qsizetype maxRegistrations = 256;
    static constexpr qint64 maxKeptBytes = 16 * 1024 * 1024;

    LoopbackDistributor(RegistrationStore store, StoredState state, bool requireVapid,
                        const QDBusConnection &bus, QObject *parent = nullptr);

    // Takes the stored port unless `port` (nonzero) says otherwise; on failure
    // `error` is one line.
    bool listen(quint16 port, QString *error);
    quint16 port() const { return m_server.port(); }
    int registrationCount() const { return int(m_registrations.size()); }
    qint64 keptBytes() const;

    const Registration *registration(const QString &token) const;
    // Stores a new registration or updates a known one, and saves. Nothing is
    // sent yet: the caller answers the Register call first, then announce().
    RegisterOutcome registerConnector(const RegisterArguments &arguments, int protocolVersion);
    // NewEndpoint for the registration, then every kept message again.
    void announce(const QString &token);
    // Forgets the registration, saves, and calls Unregistered.
    void unregisterConnector(const QString &token);

    // Stops taking pushes, waits (bounded) for the answers to the Message
    // calls out, saves; finished() follows.
    void finish();

Q_SIGNALS:
    void finished();

private:
    HandOver handOver(const PushMessage &message);
    void acknowledge(const QString &token, const QString &id);
    void dropExpired(Registration &registration);
    void endFinish();
    bool save();
    QString endpoint(const Registration &registration) const;

    RegistrationStore m_store;
    bool m_requireVapid = false;
    bool m_finishing = false;
    bool m_finished = false;
    quint16 m_storedPort = 0;
    QHash<QString, Registration> m_registrations; // by the connector's token
    QHash<QString, QString> m_tokenBySecret;
    PushServer m_server;
    ConnectorCalls m_calls;
};

} // namespace Corvane::Loopback

#endif
