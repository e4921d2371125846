// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane libraries. It
// may change from version to version without notice.

#ifndef CORVANE_SUBSCRIPTIONJSON_P_H
#define CORVANE_SUBSCRIPTIONJSON_P_H

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

namespace Corvane::SubscriptionJson {

// The sizes of the subscription's keys (RFC 8291 §2): an uncompressed P-256
// point and the authentication secret.
constexpr qsizetype publicKeyBytes = 65;
constexpr qsizetype authSecretBytes = 16;
// Longer than any push service's endpoint; bounds what a reader keeps.
constexpr qsizetype maxEndpointBytes = 4096;

struct Fields
{
    QString endpoint;
    QByteArray p256dh;
    QByteArray auth;
};

// {"endpoint":…,"keys":{"auth":…,"p256dh":…}}, the keys base64url without
// padding, as a browser's PushSubscription.toJSON() gives them.
QJsonObject write(const QString &endpoint, const QByteArray &p256dh, const QByteArray &auth);

// Each returns an empty text for a good value, else why it is not one.
// An http or https URL with a host, no user info, at most maxEndpointBytes.
QString endpointError(const QString &endpoint);
// 65 bytes, an uncompressed point on P-256.
QString publicKeyError(QByteArrayView p256dh);
// 16 bytes.
QString authSecretError(QByteArrayView auth);

// Reads that shape, also with a browser's "expirationTime" and members it
// does not know; every field is checked as above. "keys" may be missing or
// null: then p256dh and auth are left empty. False with the reason in error
// when anything is missing, mistyped or wrong.
bool read(const QJsonObject &object, Fields *fields, QString *error);
// The same from JSON text.
bool read(QByteArrayView json, Fields *fields, QString *error);

} // namespace Corvane::SubscriptionJson

#endif
