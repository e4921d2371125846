// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "connector_p.h"
#include "logging_p.h"
#include "subscriptionjson_p.h"

#include <QtCore/QJsonDocument>

namespace Corvane {

namespace {
int distributorTimeoutMs = 25000; // libdbus's default for a reply
}

Connector::Connector(const QString &serviceName, QObject *parent)
    : QObject(parent)
    , d(new ConnectorPrivate(this))
{
    d->serviceName = serviceName;
    d->distributor->setServiceName(serviceName);
    if (serviceName.isEmpty()) {
        qCWarning(logCategory, "empty D-Bus service name!");
        return;
    }
    if (!ConnectorRegistry::claimService(d, serviceName)) {
        // Both would make their own token and keys and write one file, and
        // one of the two subscriptions handed out would be gone after a restart.
        d->serviceTaken = true;
        qCWarning(logCategory).noquote()
            << "A connector for the service" << serviceName
            << "is live already in this process; this one does nothing";
        d->changeState(Error);
        return;
    }
    d->loadPersistedState();
    // A stored endpoint is the distributor's confirmation of the stored token.
    d->distributorHoldsToken = !d->token.isEmpty() && !d->endpoint.isEmpty();
    d->applyDistributor(d->distributor->selectedDistributor());
}

// The private object is a QObject child and goes with the QObject base.
Connector::~Connector() = default;

QString Connector::endpoint() const
{
    return d->endpoint;
}

Connector::State Connector::state() const
{
    return d->state;
}

QString Connector::vapidPublicKey() const
{
    return d->vapidPublicKey;
}

void Connector::setVapidPublicKey(const QString &vapidPublicKey)
{
    if (vapidPublicKey == d->vapidPublicKey)
        return;
    d->vapidPublicKey = vapidPublicKey;
    {
        const LifeGuard guard(d);
        Q_EMIT vapidPublicKeyChanged();
        if (!guard.alive())
            return;
    }

    if (d->token.isEmpty()) {
        // Nothing is registered: a register held back for want of a key may go now.
        d->runNextCommand();
        return;
    }
    // Re-register under the new key. The separator keeps the register from
    // cancelling an unregister that is still queued.
    d->enqueueCommand(UnregisterCommand);
    d->enqueueCommand(NoCommand);
    d->enqueueCommand(RegisterCommand);
}

bool Connector::vapidPublicKeyRequired() const
{
    return d->vapidRequired;
}

void Connector::setVapidPublicKeyRequired(bool required)
{
    if (required == d->vapidRequired)
        return;
    d->vapidRequired = required;
    const LifeGuard guard(d);
    Q_EMIT vapidPublicKeyRequiredChanged();
    if (guard.alive())
        d->runNextCommand();
}

void Connector::registerClient(const QString &description)
{
    qCDebug(logCategory) << stateName(d->state);
    d->description = description;
    d->enqueueCommand(RegisterCommand);
}

void Connector::unregisterClient()
{
    qCDebug(logCategory) << stateName(d->state);
    d->enqueueCommand(UnregisterCommand);
}

QByteArray Connector::contentEncryptionPublicKey() const
{
    d->ensureEncryptionKeys();
    return d->contentEncryption.publicKey();
}

QByteArray Connector::contentEncryptionAuthSecret() const
{
    d->ensureEncryptionKeys();
    return d->contentEncryption.authSecret();
}

QString Connector::registrationFailureReason() const
{
    return d->registrationFailureReason;
}

QByteArray Connector::subscriptionJson() const
{
    if (d->endpoint.isEmpty())
        return {};
    const QJsonObject subscription = SubscriptionJson::write(d->endpoint, contentEncryptionPublicKey(),
                                                             contentEncryptionAuthSecret());
    return QJsonDocument(subscription).toJson(QJsonDocument::Compact);
}

void Connector::removeState()
{
    if (d->serviceTaken)
        return; // the file is the live connector's
    d->removePersistedState();
}

void Connector::setDistributorTimeout(int milliseconds)
{
    if (milliseconds <= 0) {
        qCWarning(logCategory) << "Ignored a distributor timeout of" << milliseconds
                               << "ms: it must be positive";
        return;
    }
    distributorTimeoutMs = milliseconds;
}

int Connector::distributorTimeout()
{
    return distributorTimeoutMs;
}

} // namespace Corvane
