// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "webpushsubscription_p.h"

#include "messageencryption_p.h"
#include "subscriptionjson_p.h"

#include <QtCore/QJsonDocument>

namespace Corvane {

namespace {

// Holds a push subscription, which is checked when it is made and then only read. The constructors
// and the JSON readers lead to a private object that carries either the checked values or the
// reason they were refused; nothing is thrown. A subscription may lack a private object, hold an
// error, or be valid with or without keys. The other methods tell these states apart through d,
// the error text and the loaded receiver key.
WebPushSubscriptionPrivate *invalid(const QString &reason)
{
    auto *d = new WebPushSubscriptionPrivate;
    d->errorString = reason;
    return d;
}

} // namespace

WebPushSubscription WebPushSubscriptionPrivate::fromFields(bool read, const SubscriptionJson::Fields &fields,
                                                           const QString &reason)
{
    // Only when both keys are missing is this a subscription without keys. If just one is there,
    // the full constructor checks the pair and decides.
    if (read && fields.p256dh.isEmpty() && fields.auth.isEmpty())
        return WebPushSubscription(fields.endpoint);
    if (read)
        return WebPushSubscription(fields.endpoint, fields.p256dh, fields.auth);
    WebPushSubscription subscription;
    subscription.d = invalid(reason);
    return subscription;
}

// Leaves d null, which is why the getters below test it. Such a subscription is invalid, and its
// error says it is empty.
WebPushSubscription::WebPushSubscription() = default;

WebPushSubscription::WebPushSubscription(const QString &endpoint, const QByteArray &p256dh, const QByteArray &auth)
{
    // All three checks run, and the first reason in the order endpoint, p256dh, auth is kept. The
    // refused values are not stored, so endpoint() is then empty.
    for (const QString &reason : {SubscriptionJson::endpointError(endpoint), SubscriptionJson::publicKeyError(p256dh),
                                  SubscriptionJson::authSecretError(auth)}) {
        if (!reason.isEmpty()) {
            d = invalid(reason);
            return;
        }
    }
    d = new WebPushSubscriptionPrivate;
    d->endpoint = endpoint;
    d->p256dh = p256dh;
    d->auth = auth;
    // Loaded once here, so that sending many messages does not parse the key each time. If it
    // fails, the fields stay readable but the error makes the subscription invalid.
    d->receiverKey = MessageEncryption::loadPublicKey(p256dh);
    if (!d->receiverKey)
        d->errorString = QStringLiteral("p256dh could not be loaded");
}

WebPushSubscription::WebPushSubscription(const QString &endpoint)
{
    const QString reason = SubscriptionJson::endpointError(endpoint);
    if (!reason.isEmpty()) {
        d = invalid(reason);
        return;
    }
    // receiverKey stays unset, so hasKeys() is false and the sender lets only empty messages
    // through.
    d = new WebPushSubscriptionPrivate;
    d->endpoint = endpoint;
}

WebPushSubscription::~WebPushSubscription() = default;
WebPushSubscription::WebPushSubscription(const WebPushSubscription &other) = default;
WebPushSubscription &WebPushSubscription::operator=(const WebPushSubscription &other) = default;
WebPushSubscription::WebPushSubscription(WebPushSubscription &&other) noexcept = default;
WebPushSubscription &WebPushSubscription::operator=(WebPushSubscription &&other) noexcept = default;

WebPushSubscription WebPushSubscription::fromJson(const QByteArray &json)
{
    SubscriptionJson::Fields fields;
    QString reason;
    const bool read = SubscriptionJson::read(json, &fields, &reason);
    return WebPushSubscriptionPrivate::fromFields(read, fields, reason);
}

WebPushSubscription WebPushSubscription::fromJsonObject(const QJsonObject &object)
{
    SubscriptionJson::Fields fields;
    QString reason;
    const bool read = SubscriptionJson::read(object, &fields, &reason);
    return WebPushSubscriptionPrivate::fromFields(read, fields, reason);
}

bool WebPushSubscription::isValid() const
{
    return d && d->errorString.isEmpty();
}

bool WebPushSubscription::hasKeys() const
{
    // isValid() comes first because it also rules out a null d.
    return isValid() && d->receiverKey;
}

QString WebPushSubscription::errorString() const
{
    if (!d)
        return QStringLiteral("the subscription is empty");
    return d->errorString;
}

QString WebPushSubscription::endpoint() const
{
    return d ? d->endpoint : QString();
}

QByteArray WebPushSubscription::p256dh() const
{
    return d ? d->p256dh : QByteArray();
}

QByteArray WebPushSubscription::auth() const
{
    return d ? d->auth : QByteArray();
}

QByteArray WebPushSubscription::toJson() const
{
    // An invalid subscription gives no bytes at all, not an empty JSON object.
    return isValid() ? QJsonDocument(toJsonObject()).toJson(QJsonDocument::Compact) : QByteArray();
}

QJsonObject WebPushSubscription::toJsonObject() const
{
    if (!isValid())
        return {};
    // Without the key fields, so reading this object back leads to a subscription without keys
    // again.
    if (!hasKeys())
        return QJsonObject{{QStringLiteral("endpoint"), d->endpoint}};
    return SubscriptionJson::write(d->endpoint, d->p256dh, d->auth);
}

bool WebPushSubscription::operator==(const WebPushSubscription &other) const
{
    // Works through the getters, so a null d is allowed. The error text is not compared: two
    // subscriptions refused for different endpoint errors are equal, as their fields are all
    // empty.
    return endpoint() == other.endpoint() && p256dh() == other.p256dh() && auth() == other.auth();
}

} // namespace Corvane
