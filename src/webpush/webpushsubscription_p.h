// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_WEBPUSHSUBSCRIPTION_P_H
#define CORVANE_WEBPUSHSUBSCRIPTION_P_H

#include "webpushsubscription.h"

#include "opensslptr_p.h"
#include "subscriptionjson_p.h"

#include <QtCore/QSharedData>

namespace Corvane {

// Never changed once made: the receiver's key is imported once, at the check,
// and every message to this subscription agrees with that key object.
class WebPushSubscriptionPrivate : public QSharedData
{
public:
    static const EVP_PKEY *keyOf(const WebPushSubscription &subscription)
    {
        return subscription.d ? subscription.d->receiverKey.get() : nullptr;
    }

    static WebPushSubscription fromFields(bool read, const SubscriptionJson::Fields &fields, const QString &reason);

    QString endpoint;
    QByteArray p256dh;
    QByteArray auth;
    EvpPkeyPtr receiverKey;
    QString errorString;
};

} // namespace Corvane

#endif
