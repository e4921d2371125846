// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "connector_p.h"
#include "logging_p.h"
#include "liveconnectors_p.h"

#include <QtCore/QFile>
#include <QtCore/QMetaEnum>
#include <QtCore/QUuid>

namespace Corvane {

const char *stateName(Connector::State state)
{
    return QMetaEnum::fromType<Connector::State>().valueToKey(state);
}

ConnectorPrivate::ConnectorPrivate(Connector *connector)
    : QObject(connector)
    , connector(connector)
    , distributor(createDistributor(this))
{
    addLiveConnector(this);
}

ConnectorPrivate::~ConnectorPrivate()
{
    // First, so that no callback reaches an object that is going away.
    removeLiveConnector(this);
    for (LifeGuard *guard = lifeGuard; guard; guard = guard->m_outer)
        guard->m_d = nullptr;
}

LifeGuard::LifeGuard(ConnectorPrivate *d)
    : m_d(d)
    , m_outer(d->lifeGuard)
{
    d->lifeGuard = this;
}

LifeGuard::~LifeGuard()
{
    if (m_d)
        m_d->lifeGuard = m_outer;
}

void ConnectorPrivate::enqueueCommand(CommandKind command)
{
    if (!commandQueue.isEmpty()) {
        const CommandKind last = commandQueue.last();
        if (command == last)
            return;
        if ((command == UnregisterCommand && last == RegisterCommand)
            || (command == RegisterCommand && last == UnregisterCommand)) {
            // Opposite requests that have not started cancel each other.
            commandQueue.removeLast();
            return;
        }
    } else if (command == currentCommand) {
        return;
    }
    commandQueue.enqueue(command);
    runNextCommand();
}

void ConnectorPrivate::runNextCommand()
{
    while (currentCommand == NoCommand && hasDistributor() && !commandQueue.isEmpty()) {
        if (commandQueue.head() == RegisterCommand && vapidRequired && vapidPublicKey.isEmpty())
            return; // held back until a key is set or no longer required

        currentCommand = commandQueue.dequeue();
        switch (currentCommand) {
        case UnregisterCommand:
            if (state == Connector::Unregistered) {
                currentCommand = NoCommand;
            } else {
                qCDebug(logCategory, "Unregistering");
                distributor->startUnregistration(token);
            }
            break;
        case RegisterCommand:
            if (state == Connector::Registered) {
                currentCommand = NoCommand;
            } else {
                if (!changeState(Connector::Registering))
                    return;
                if (token.isEmpty())
                    token = QUuid::createUuid().toString();
                qCDebug(logCategory, "Registering");
                distributor->startRegistration(token, description, vapidPublicKey);
            }
            break;
        case NoCommand:
            break;
        }
    }
}

bool ConnectorPrivate::changeState(Connector::State newState)
{
    qCDebug(logCategory) << stateName(newState);
    if (newState == state)
        return true;
    state = newState;
    const LifeGuard guard(this);
    Q_EMIT connector->stateChanged(state);
    return guard.alive();
}

bool ConnectorPrivate::announceEndpoint()
{
    const LifeGuard guard(this);
    Q_EMIT connector->endpointChanged(endpoint);
    return guard.alive();
}

void ConnectorPrivate::applyDistributor(const QString &name)
{
    if (name.isEmpty()) {
        qCWarning(logCategory, "No UnifiedPush distributor found.");
        changeState(Connector::NoDistributor);
        return;
    }
    distributor->attach(name);
    qCDebug(logCategory) << "Selected distributor" << name;
    if (!changeState(Connector::Unregistered))
        return;
    if (!token.isEmpty())
        connector->registerClient(description);
}

void ConnectorPrivate::distributorReturned()
{
    if (token.isEmpty() || !hasDistributor())
        return;
    // An unregistration sent while it was away went nowhere: send it again,
    // or it would hold the queue for good.
    if (currentCommand == UnregisterCommand) {
        qCDebug(logCategory, "Unregistering again with the returned distributor");
        distributor->startUnregistration(token);
        return;
    }
    // Only a registration the distributor confirmed is renewed; one that is
    // out gets its answer (or its failure) on its own. The state stays as it
    // is: the registration holds until the distributor says otherwise.
    if (state != Connector::Registered || currentCommand != NoCommand)
        return;
    qCDebug(logCategory, "Registering again with the returned distributor");
    currentCommand = RegisterCommand;
    distributor->startRegistration(token, description, vapidPublicKey);
}

void ConnectorPrivate::ensureEncryptionKeys()
{
    if (contentEncryption.hasKeys())
        return;
    contentEncryption = ContentEncryption::generateKeys();
    storePersistedState();
}

// A connector without a token has nothing out with the distributor, so no
// answer can be its own.
static bool isOwnToken(const QString &incomingToken, const QString &token)
{
    return !token.isEmpty() && incomingToken == token;
}

void ConnectorPrivate::handleNewEndpoint(const QString &incomingToken, const QString &newEndpoint)
{
    qCDebug(logCategory) << incomingToken << newEndpoint;
    if (!isOwnToken(incomingToken, token)) {
        qCWarning(logCategory, "Got new endpoint for a different token??");
        return;
    }

    QString rewritten = newEndpoint;
    rewritten.replace(QLatin1String("/UP?"), QLatin1String("/message?"), Qt::CaseSensitive);
    if (rewritten != endpoint) {
        endpoint = rewritten;
        if (!announceEndpoint())
            return;
    }
    storePersistedState();
    if (!changeState(Connector::Registered))
        return;

    if (currentCommand == RegisterCommand)
        currentCommand = NoCommand;
    runNextCommand();
}

void ConnectorPrivate::handleRegistrationFailed(const QString &incomingToken, const QString &reason)
{
    qCDebug(logCategory) << incomingToken << reason;
    if (!isOwnToken(incomingToken, token))
        return;
    // Taken before the signal: a slot may start a registration of its own,
    // which this answer does not end.
    const bool endsRegistration = currentCommand == RegisterCommand;
    if (!changeState(Connector::Error))
        return;

    if (endsRegistration)
        currentCommand = NoCommand;
    runNextCommand();
}

void ConnectorPrivate::handleUnregistered(const QString &incomingToken)
{
    qCDebug(logCategory) << incomingToken;

    // This answer ends only what was out when it came; a slot reached from
    // endpointChanged may start a command of its own, which stays out.
    const CommandKind outOnEntry = currentCommand;
    const bool forEveryone = incomingToken.isEmpty();
    const bool ownToken = isOwnToken(incomingToken, token);
    if (forEveryone || (ownToken && outOnEntry == UnregisterCommand)) {
        token.clear();
        endpoint.clear();
        // Taken first: the registration is over, and its file goes, whatever
        // a slot does to the connector.
        const QString path = stateFilePath();
        const LifeGuard guard(this);
        Q_EMIT connector->endpointChanged(endpoint);
        const bool removed = QFile::remove(path);
        qCDebug(logCategory) << "Removing" << path << removed;
        if (!guard.alive())
            return;
        if (currentCommand == outOnEntry) {
            if (!changeState(Connector::Unregistered))
                return;
            // The token is gone, so a registration that is out could never be
            // answered for it and would hold the queue for good.
            if (currentCommand == RegisterCommand)
                currentCommand = NoCommand;
        }
    } else if (ownToken) {
        // The distributor ended the registration; keep the token to register again.
        endpoint.clear();
        if (!announceEndpoint())
            return;
        if (currentCommand == outOnEntry && !changeState(Connector::Unregistered))
            return;
        storePersistedState();
    }

    // Only an answer that concerns this connector ends its unregistration:
    // another connector's answer says nothing about this one's.
    if ((forEveryone || ownToken) && outOnEntry == UnregisterCommand
        && currentCommand == UnregisterCommand)
        currentCommand = NoCommand;
    runNextCommand();
}

void ConnectorPrivate::handleMessage(const QString &incomingToken, const QByteArray &message,
                                     const QString &messageId)
{
    if (!isOwnToken(incomingToken, token))
        return;
    // A connector that a slot destroyed has no distributor left to
    // acknowledge to; the message was delivered all the same.
    if (!deliverMessage(incomingToken, message, messageId))
        return;
    if (!messageId.isEmpty())
        distributor->acknowledgeMessage(incomingToken, messageId);
}

} // namespace Corvane
