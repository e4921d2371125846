// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "connector_p.h"
#include "distributorcatalog_p.h"
#include "logging_p.h"
#include "protocolrules_p.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QTimerEvent>
#include <QtCore/QUuid>

namespace Corvane {

const char *stateName(Connector::State state)
{
    return QMetaEnum::fromType<Connector::State>().valueToKey(state);
}

ConnectorPrivate::ConnectorPrivate(Connector *connector)
    : QObject(connector)
    , connector(connector)
    , distributor(createDistributorLink())
    , registryEntry(ConnectorRegistry::add(this))
{
}

ConnectorPrivate::~ConnectorPrivate()
{
    // First, so that no answer reaches an object that is going away.
    ConnectorRegistry::remove(registryEntry, token, serviceName);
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

bool ConnectorPrivate::setToken(const QString &newToken)
{
    if (newToken == token)
        return true;
    distributorHoldsToken = false;
    if (!ConnectorRegistry::changeToken(this, token, newToken)) {
        // Only a copied or hand-edited state file gives two services one token.
        qCWarning(logCategory).noquote()
            << "The stored registration of" << serviceName
            << "has the token of another live connector; it registers afresh";
        ConnectorRegistry::changeToken(this, token, QString());
        token.clear();
        return false;
    }
    token = newToken;
    return true;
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
            if (token.isEmpty()) {
                currentCommand = NoCommand; // nothing is registered
            } else if (!distributorHoldsToken) {
                // The distributor never confirmed this token, or refused or
                // ended its registration: it holds nothing to unregister, and
                // would not answer.
                qCDebug(logCategory, "Unregistering locally");
                finishUnregistration();
                return;
            } else {
                qCDebug(logCategory, "Unregistering");
                sendUnregistration();
                return;
            }
            break;
        case RegisterCommand:
            if (state == Connector::Registered) {
                currentCommand = NoCommand;
            } else {
                if (!changeState(Connector::Registering))
                    return;
                if (token.isEmpty())
                    setToken(QUuid::createUuid().toString());
                qCDebug(logCategory, "Registering");
                sendRegistration();
                return;
            }
            break;
        case NoCommand:
            break;
        }
    }
}

void ConnectorPrivate::sendRegistration()
{
    // The protocols allow 100 bytes; a longer description would only make
    // the distributor refuse the registration.
    QString sent = ProtocolRules::cutToUtf8Bytes(description, ProtocolRules::maxDescriptionBytes);
    if (sent.size() != description.size())
        qCDebug(logCategory) << "Description cut to" << ProtocolRules::maxDescriptionBytes << "bytes";
    registrationDistributor = attachedDistributor;
    // Started first: a road may answer before the call returns.
    answerTimer.start(Connector::distributorTimeout(), this);
    distributor->startRegistration(token, sent, vapidPublicKey);
}

void ConnectorPrivate::sendUnregistration()
{
    answerTimer.start(Connector::distributorTimeout(), this);
    distributor->startUnregistration(token);
}

void ConnectorPrivate::endCommand(CommandKind command)
{
    if (currentCommand == command) {
        currentCommand = NoCommand;
        answerTimer.stop();
    }
    runNextCommand();
}

void ConnectorPrivate::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != answerTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    answerTimer.stop();
    // No request waits for good: a distributor that is gone, or never
    // answers, would hold every later request of this connector.
    if (currentCommand == RegisterCommand) {
        qCWarning(logCategory).noquote()
            << "The distributor did not answer the registration of" << serviceName
            << "in time";
        distributor->abandonRegistration();
        handleRegistrationFailed(QStringLiteral("INTERNAL_ERROR"));
    } else if (currentCommand == UnregisterCommand) {
        qCWarning(logCategory).noquote()
            << "The distributor did not confirm the unregistration of" << serviceName
            << "in time; it ends here";
        finishUnregistration();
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

bool ConnectorPrivate::announceEndpoint(bool changed)
{
    if (!changed)
        return true;
    const LifeGuard guard(this);
    Q_EMIT connector->endpointChanged(endpoint);
    return guard.alive();
}

void ConnectorPrivate::applyDistributor(const QString &name)
{
    if (name.isEmpty()) {
        // A stored registration whose distributor was uninstalled is over:
        // no endpoint of it may reach the application's server. It starts
        // afresh with the next distributor. One that is only out of reach
        // (it left the bus) holds until it returns.
        if (!token.isEmpty() && !registrationDistributor.isEmpty()
            && distributorCatalog().isUninstalled(registrationDistributor)) {
            qCDebug(logCategory) << "The stored registration's distributor" << registrationDistributor
                                 << "is uninstalled";
            ConnectorRegistry::retire(token);
            setToken(QString());
            endpoint.clear();
            registrationDistributor.clear();
            storePersistedState();
            commandQueue.enqueue(RegisterCommand);
        }
        qCWarning(logCategory, "No UnifiedPush distributor found.");
        changeState(Connector::NoDistributor);
        return;
    }
    // A stored registration with another distributor (the user chose this
    // one since): that one is told when it is still there, and the
    // registration starts afresh here.
    const bool storedElsewhere =
            !token.isEmpty() && !registrationDistributor.isEmpty() && registrationDistributor != name;
    if (storedElsewhere) {
        qCDebug(logCategory) << "The stored registration belongs to" << registrationDistributor;
        if (distributorCatalog().available().contains(registrationDistributor)) {
            distributor->attach(registrationDistributor);
            if (hasDistributor())
                distributor->startUnregistration(token);
        }
        ConnectorRegistry::retire(token);
        setToken(QString());
        endpoint.clear();
    }
    distributor->attach(name);
    attachedDistributor = name;
    qCDebug(logCategory) << "Selected distributor" << name;
    if (!changeState(Connector::Unregistered))
        return;
    // What the application asked for while there was no distributor goes
    // out now; with nothing asked, a stored registration is renewed.
    if (commandQueue.isEmpty() && (!token.isEmpty() || storedElsewhere))
        connector->registerClient(description);
    else
        runNextCommand(); // a registration that waited for a distributor
}

void ConnectorPrivate::moveToDistributor(const QString &name, DistributorChoice choice)
{
    if (!isActive())
        return;
    if (name == attachedDistributor) {
        // The user chose the one in use again: a registration it failed is
        // tried once more, under the same token.
        if (choice == DistributorChoice::Made && !name.isEmpty() && state == Connector::Error
            && currentCommand == NoCommand) {
            qCDebug(logCategory) << "Registering again with" << name << "as it was chosen again";
            connector->registerClient(description);
        }
        return;
    }
    if (attachedDistributor.isEmpty()) {
        // Left without one until now: it takes this one, as at construction.
        applyDistributor(name);
        return;
    }
    qCDebug(logCategory) << "Moving from" << attachedDistributor << "to" << name;
    // A registration wanted here is wanted at the next one: one in place, on
    // its way, or refused (another distributor may take it). An
    // unregistration on its way is the application's last word.
    const bool registerAgain = (state == Connector::Registered || state == Connector::Registering
                                || state == Connector::Error)
            && currentCommand != UnregisterCommand;
    const bool hadToken = !token.isEmpty();
    if (hadToken) {
        // The old distributor's registration ends, unless an unregistration
        // is on its way already; its answer is not awaited, and what it still
        // sends for the token is ignored.
        if ((distributorHoldsToken && currentCommand != UnregisterCommand)
            || currentCommand == RegisterCommand)
            distributor->startUnregistration(token);
        ConnectorRegistry::retire(token);
        setToken(QString());
    }
    currentCommand = NoCommand;
    answerTimer.stop();
    const bool endpointChanged = !endpoint.isEmpty();
    endpoint.clear();
    attachedDistributor = name;
    if (hadToken)
        storePersistedState();
    distributor->attach(name);
    if (name.isEmpty()) {
        // Queued before anyone hears of it, so that an unregistration a slot
        // asks for cancels it: it goes out once a distributor appears.
        if (registerAgain)
            enqueueCommand(RegisterCommand);
        qCWarning(logCategory, "No UnifiedPush distributor found.");
        if (!changeState(Connector::NoDistributor))
            return;
        announceEndpoint(endpointChanged);
        return;
    }
    qCDebug(logCategory) << "Selected distributor" << name;
    if (!changeState(Connector::Unregistered) || !announceEndpoint(endpointChanged))
        return;
    if (registerAgain)
        connector->registerClient(description);
    else
        runNextCommand();
}

void ConnectorPrivate::distributorReturned()
{
    if (token.isEmpty() || !hasDistributor())
        return;
    // What was out went to the distributor that left and will not be
    // answered: send it again.
    if (currentCommand == UnregisterCommand) {
        qCDebug(logCategory, "Unregistering again with the returned distributor");
        sendUnregistration();
        return;
    }
    if (currentCommand == RegisterCommand) {
        qCDebug(logCategory, "Registering again with the returned distributor");
        sendRegistration();
        return;
    }
    // A registration it confirmed is renewed, to learn the current endpoint.
    // The state stays as it is: the registration holds until the distributor
    // says otherwise.
    if (state != Connector::Registered || currentCommand != NoCommand)
        return;
    qCDebug(logCategory, "Registering again with the returned distributor");
    currentCommand = RegisterCommand;
    sendRegistration();
}

void ConnectorPrivate::ensureEncryptionKeys()
{
    if (serviceTaken || contentEncryption.hasKeys())
        return;
    contentEncryption = ContentEncryption::generateKeys();
    storePersistedState();
}

void ConnectorPrivate::handleNewEndpoint(const QString &newEndpoint)
{
    qCDebug(logCategory) << token << newEndpoint;
    // Stored before anyone hears of it: a slot may hand the endpoint to the
    // application server, which must find it again after a crash.
    const bool changed = newEndpoint != endpoint;
    endpoint = newEndpoint;
    distributorHoldsToken = true;
    storePersistedState();
    if (!announceEndpoint(changed))
        return;
    registrationFailureReason.clear();
    if (!changeState(Connector::Registered))
        return;
    endCommand(RegisterCommand);
}

void ConnectorPrivate::handleRegistrationFailed(const QString &reason)
{
    qCDebug(logCategory) << token << reason;
    // Taken before the signal: a slot may start a registration of its own,
    // which this answer does not end.
    const bool endsRegistration = currentCommand == RegisterCommand;
    registrationFailureReason = reason;
    distributorHoldsToken = false;
    if (!changeState(Connector::Error))
        return;
    if (endsRegistration)
        endCommand(RegisterCommand);
    else
        runNextCommand();
}

void ConnectorPrivate::handleUnregistered(bool everyRegistration)
{
    // A connector that does nothing has nothing registered, and its state
    // file may be another connector's.
    if (!isActive())
        return;
    qCDebug(logCategory) << (everyRegistration ? QString() : token);
    if (everyRegistration || currentCommand == UnregisterCommand) {
        finishUnregistration();
        return;
    }

    // The distributor ended the registration; the token stays, to register
    // again. The state is Unregistered before either signal, so that a slot
    // that registers again is heard.
    const bool endpointChanged = !endpoint.isEmpty();
    endpoint.clear();
    distributorHoldsToken = false;
    storePersistedState();
    if (!changeState(Connector::Unregistered) || !announceEndpoint(endpointChanged))
        return;
    runNextCommand();
}

void ConnectorPrivate::finishUnregistration()
{
    const CommandKind outOnEntry = currentCommand;
    setToken(QString());
    const bool endpointChanged = !endpoint.isEmpty();
    endpoint.clear();
    // The file goes before anyone hears of it, whatever a slot then does.
    removePersistedState();
    // Whatever was out ends with the token, which no answer can carry now;
    // a slot of the signals below may then start a request of its own.
    if (outOnEntry != NoCommand) {
        currentCommand = NoCommand;
        answerTimer.stop();
    }
    if (!changeState(Connector::Unregistered) || !announceEndpoint(endpointChanged))
        return;
    runNextCommand();
}

MessageOutcome ConnectorPrivate::handleMessage(const QByteArray &message, const QString &messageId)
{
    const bool hasId = !messageId.isEmpty();
    // A slot may unregister: the acknowledgement goes under the token the
    // message came with.
    const QString incomingToken = token;
    if (hasId && recentMessageIds.contains(messageId)) {
        qCDebug(logCategory) << "Message" << messageId << "was delivered already";
        distributor->acknowledgeMessage(incomingToken, messageId);
        return {false, true};
    }
    const Delivery delivery = deliverMessage(message, messageId);
    // A connector that a slot destroyed has no link left to acknowledge
    // through; a road that acknowledges in its reply still may.
    if (delivery == Delivery::ConnectorGone)
        return {true, hasId};
    if (hasId) {
        recentMessageIds.insert(messageId);
        distributor->acknowledgeMessage(incomingToken, messageId);
    }
    return {delivery == Delivery::Delivered, hasId};
}

} // namespace Corvane
