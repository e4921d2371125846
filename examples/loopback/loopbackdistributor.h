// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANELOOPBACK_LOOPBACKDISTRIBUTOR_H
#define CORVANELOOPBACK_LOOPBACKDISTRIBUTOR_H

#include "connectorroad.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

namespace Corvane::Loopback {
class DistributorCore;
}

namespace CorvaneLoopback {

// The distributor the Java side relays to, standing in for a distributor app
// and its push server: the loopback distributor's core (the same store,
// limits and endpoints as corvane-loopback-distributor) on the Android road.
// Its calls to the application go through MessageReceiver, the natives
// libcorvane bound; the library's acknowledgements come back through the
// Java side's natives. It runs on the application's thread; answers to the
// Java side's calls come later, from the event loop, as a distributor app's
// would.
class LoopbackDistributor : public QObject, private Corvane::Loopback::ConnectorRoad
{
    Q_OBJECT

public:
    // `storePath` is the database, `legacyPath` the JSON file an earlier
    // version kept the registrations in; `application` is the bus name that
    // stands for the one application on this road.
    LoopbackDistributor(const QString &storePath, const QString &legacyPath, const QString &application,
                        QObject *parent = nullptr);
    ~LoopbackDistributor() override;

    // Opens the store and listens on 127.0.0.1:port (0: any free port). On
    // failure (a damaged store among them) *error is one line.
    bool listen(quint16 port, QString *error);
    // No new messages; stopped() once every message taken is stored and handed over.
    void stopAccepting();

    // The Java side's calls, from the natives of LoopbackNatives.
    void registerToken(const QString &token, const QString &vapidPublicKey);
    void unregisterToken(const QString &token);
    void acknowledge(const QString &token, const QString &messageId);

Q_SIGNALS:
    void stopped();

private:
    void newEndpoint(const Corvane::Loopback::Registration &registration, const QString &endpoint) override;
    void unregistered(const Corvane::Loopback::Registration &registration) override;
    Sent message(const Corvane::Loopback::Registration &registration,
                 const Corvane::Loopback::KeptMessage &message) override;
    void registrationFailed(const QString &token, const QString &reason);

    QString m_storePath;
    QString m_legacyPath;
    QString m_application;
    std::unique_ptr<Corvane::Loopback::DistributorCore> m_core;

    Q_DISABLE_COPY(LoopbackDistributor)
};

} // namespace CorvaneLoopback

#endif
