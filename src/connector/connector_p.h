// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library. It may
// change from version to version without notice.

#ifndef CORVANE_CONNECTOR_P_H
#define CORVANE_CONNECTOR_P_H

#include <Corvane/connector.h>
#include <Corvane/contentencryption.h>

#include "distributor_p.h"

#include <QtCore/QObject>
#include <QtCore/QQueue>
#include <QtCore/QString>

#include <memory>

namespace Corvane {

enum CommandKind {
    NoCommand = 0,        // as a queue entry: a separator that blocks coalescing across it
    RegisterCommand = 1,
    UnregisterCommand = 2,
};

class ConnectorPrivate;

// Tells code that emits a signal whether a slot destroyed the connector
// meanwhile (deleting it directly, not with deleteLater()): the rest of a
// handler must then not touch it. Guards nest; none allocates.
class LifeGuard
{
public:
    explicit LifeGuard(ConnectorPrivate *d);
    ~LifeGuard();
    bool alive() const { return m_d != nullptr; }

private:
    friend class ConnectorPrivate;
    ConnectorPrivate *m_d;
    LifeGuard *m_outer;

    LifeGuard(const LifeGuard &) = delete;
    LifeGuard &operator=(const LifeGuard &) = delete;
};

class ConnectorPrivate : public QObject
{
    Q_OBJECT

public:
    explicit ConnectorPrivate(Connector *connector);
    ~ConnectorPrivate() override;

    void enqueueCommand(CommandKind command);
    void runNextCommand();
    // These emit; each returns false when a slot destroyed the connector.
    bool changeState(Connector::State newState);
    bool announceEndpoint();
    void applyDistributor(const QString &name);
    void ensureEncryptionKeys();

    // Answers of the distributor, offered to every live connector.
    void handleNewEndpoint(const QString &incomingToken, const QString &newEndpoint);
    void handleRegistrationFailed(const QString &incomingToken, const QString &reason);
    void handleUnregistered(const QString &incomingToken);
    void handleMessage(const QString &incomingToken, const QByteArray &message,
                       const QString &messageId);
    bool deliverMessage(const QString &incomingToken, const QByteArray &message,
                        const QString &messageId);

    // Settings file.
    QString stateFilePath() const;
    void loadPersistedState();
    void storePersistedState();

    // The distributor appeared again after it had gone away: a registration
    // is renewed under its token, so that the current endpoint is learnt,
    // and an unregistration sent meanwhile is sent again.
    void distributorReturned();

    // Distributor bridge.
    bool hasDistributor() const { return distributor->isAttached(); }

    Connector *connector = nullptr;
    QString serviceName;
    QString token;
    QString endpoint;
    QString description;
    QString vapidPublicKey;
    bool vapidRequired = false;
    Connector::State state = Connector::Unregistered;
    CommandKind currentCommand = NoCommand;
    QQueue<CommandKind> commandQueue;
    ContentEncryption contentEncryption;
    // Never null: made for the road this process uses.
    const std::unique_ptr<Distributor> distributor;
    LifeGuard *lifeGuard = nullptr; // the innermost guard, if a signal is out
};

// The enumerator name of a state, as the debug lines print it.
const char *stateName(Connector::State state);

} // namespace Corvane

#endif
