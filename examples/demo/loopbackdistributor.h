// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANEDEMO_LOOPBACKDISTRIBUTOR_H
#define CORVANEDEMO_LOOPBACKDISTRIBUTOR_H

#include "registrationfile.h"

#include <pushserver.h>

#include <QtCore/QHash>
#include <QtCore/QObject>

namespace CorvaneDemo {

// The distributor the demo's Java side relays to, standing in for a
// distributor app and its push server: it gives each registration an
// endpoint on the loopback push server and hands every message posted there
// to libcorvane through MessageReceiver, before the sender gets its 201.
// It runs on the application's thread; answers to the Java side's calls
// come later, from the event loop, as a distributor app's would.
class LoopbackDistributor : public QObject
{
    Q_OBJECT

public:
    explicit LoopbackDistributor(const QString &registrationFile, QObject *parent = nullptr);
    ~LoopbackDistributor() override;

    // port 0: any free port. On failure *error is one line.
    bool listen(quint16 port, QString *error);
    // No new messages; stopped() once every message taken is handed over.
    void stopAccepting();

    // The Java side's calls, from the natives of LoopbackNatives.
    void registerToken(const QString &token, const QString &vapidPublicKey);
    void unregisterToken(const QString &token);

Q_SIGNALS:
    void stopped();

private:
    std::optional<Corvane::Loopback::Subscription> subscription(const QString &urlToken) const;
    Corvane::Loopback::HandOver deliver(const Corvane::Loopback::PushMessage &message);

    Corvane::Loopback::PushServer m_server;
    RegistrationFile m_file;
    QHash<QString, StoredRegistration> m_registrations; // by the connector's token
    QHash<QString, QString> m_tokens;                   // the connector's token by URL token

    Q_DISABLE_COPY(LoopbackDistributor)
};

} // namespace CorvaneDemo

#endif
