// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library. It may
// change from version to version without notice.

#ifndef CORVANE_CONNECTOR_P_H
#define CORVANE_CONNECTOR_P_H

#include <Corvane/connector.h>
#include <Corvane/contentencryption.h>

#include "connectorregistry_p.h"
#include "distributorevents_p.h"
#include "distributorlink_p.h"
#include "recentstrings_p.h"

#include <QtCore/QBasicTimer>
#include <QtCore/QObject>
#include <QtCore/QQueue>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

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

    // Whether this connector may act: false for an empty service name, and
    // for a second live connector of a service name already in use.
    bool isActive() const { return !serviceName.isEmpty() && !serviceTaken; }

    void enqueueCommand(CommandKind command);
    void runNextCommand();
    // These emit; each returns false when a slot destroyed the connector.
    bool changeState(Connector::State newState);
    // Emits endpointChanged with the endpoint when it changed.
    bool announceEndpoint(bool changed);
    void applyDistributor(const QString &name);
    void ensureEncryptionKeys();
    // Takes token as the connector's own, filed under it for the
    // distributor's answers; false when another live connector holds it.
    bool setToken(const QString &newToken);

    // The distributor's answers for this connector's token.
    void handleNewEndpoint(const QString &newEndpoint);
    void handleRegistrationFailed(const QString &reason);
    // everyRegistration: an answer without a token, which ends them all.
    void handleUnregistered(bool everyRegistration);
    MessageOutcome handleMessage(const QByteArray &message, const QString &messageId);
    enum class Delivery { Delivered, Dropped, ConnectorGone };
    // Emits messageReceived unless the message must be dropped.
    Delivery deliverMessage(const QByteArray &message, const QString &messageId);

    // The distributor appeared again after it had gone away: a registration
    // is renewed under its token, so that the current endpoint is learnt,
    // and a request that was out is sent again.
    void distributorReturned();
    // The distributor to use is now name (empty: none). A connector that is
    // registered, registering or refused tells the old one (not waiting for
    // it) and registers with the new one under a new token, or once one
    // appears; its keys stay. Made: the user chose name, which may be the
    // one in use.
    enum class DistributorChoice { Kept, Made };
    void moveToDistributor(const QString &name, DistributorChoice choice);

    // State file.
    QString stateFilePath() const;
    void loadPersistedState();
    // Writes the file when its text would change; while the connector's
    // entries and the file are those last read or written, the file is not
    // even read.
    void storePersistedState();
    // Removes the file; one that cannot be removed is warned about.
    void removePersistedState();

    // Distributor bridge.
    bool hasDistributor() const { return distributor->isAttached(); }

    Connector *connector = nullptr;
    QString serviceName;
    QString token;
    QString endpoint;
    QString description;
    QString vapidPublicKey;
    bool vapidRequired = false;
    // The distributor the link is attached to; empty when there is none.
    QString attachedDistributor;
    // The distributor the registration belongs to, as stored; empty when
    // unknown (a file of an earlier version: the one in use).
    QString registrationDistributor;
    bool serviceTaken = false; // another live connector has the service name
    // Whether the distributor confirmed the token with an endpoint and has not
    // ended or refused its registration since: only then is there something
    // for it to unregister, and an answer to wait for.
    bool distributorHoldsToken = false;
    Connector::State state = Connector::Unregistered;
    QString registrationFailureReason;
    CommandKind currentCommand = NoCommand;
    QQueue<CommandKind> commandQueue;
    ContentEncryption contentEncryption;
    // The ids of the last messages taken, so that one the distributor sends
    // again (an acknowledgement it missed, a message kept for an application
    // it was starting) is delivered once. In memory: storing ids would cost a
    // file write per message.
    RecentStrings recentMessageIds{256};
    // The state file as last read or written: its version
    // (PrivateFile::versionAt()), the settings it holds and its text; empty
    // while unknown.
    struct StoredState
    {
        QByteArray version;
        QVariantMap settings;
        QByteArray text;
    } fileState;
    int stateFileReads = 0; // for the tests
    // Never null: made for the road this process uses.
    const std::unique_ptr<DistributorLink> distributor;
    LifeGuard *lifeGuard = nullptr; // the innermost guard, if a signal is out

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Sends the command now current to the distributor and starts the
    // clock on its answer.
    void sendRegistration();
    void sendUnregistration();
    // The command out ended; the queue moves on.
    void endCommand(CommandKind command);
    // Ends the registration on this side: token, endpoint and file go. For
    // an unregistration the distributor confirmed, and for one it cannot
    // answer (it never gave this token an endpoint, or did not answer in time).
    void finishUnregistration();

    const ConnectorRegistry::Entry registryEntry;
    QBasicTimer answerTimer;
};

// The enumerator name of a state, as the debug lines print it.
const char *stateName(Connector::State state);

} // namespace Corvane

#endif
