// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_VAPIDTOKEN_P_H
#define CORVANE_VAPIDTOKEN_P_H

#include "vapidkeypair.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

namespace Corvane::Vapid {

// RFC 8292 §2: a push service takes no JWT that expires more than 24 hours ahead.
constexpr qint64 maxLifetimeSeconds = 24 * 60 * 60;
constexpr qint64 minLifetimeSeconds = 60;

// The origin of the endpoint (RFC 6454 §6.2): scheme, host and the port
// when it is not the scheme's default. The JWT's "aud".
QString audience(const QUrl &endpoint);
// A mailto: URL with an address or an https: URL with a host (RFC 8292 §2.1).
bool isSubject(const QString &subject);
// header.claims.signature with ES256 (RFC 7515, RFC 7518 §3.4); empty on failure.
QByteArray signJwt(const VapidKeyPair &keys, const QString &audience, qint64 expiry, const QString &subject);
// The same for any claims, as tests of a push service need them.
QByteArray signClaims(const VapidKeyPair &keys, const QJsonObject &claims);

// One JWT per audience, reused until less than a quarter of its lifetime
// (at most an hour) is left, so a burst of messages to one push service
// signs once. Bounded: expired entries go first, then all of them.
class TokenCache
{
public:
    // "vapid t=<jwt>, k=<public key>" (RFC 8292 §3) for the audience; empty on failure.
    QByteArray authorization(const VapidKeyPair &keys, const QString &subject, const QString &audience,
                             qint64 nowSeconds, qint64 lifetimeSeconds);
    void clear() { m_tokens.clear(); }

private:
    struct Token
    {
        QByteArray header;
        qint64 expiry = 0;
        qint64 renewal = 0;
    };
    static constexpr qsizetype maxEntries = 1024;
    QHash<QString, Token> m_tokens;
};

} // namespace Corvane::Vapid

#endif
