// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the push server's API: VAPID (RFC 8292), the check of the
// "Authorization: vapid t=JWT, k=KEY" field of a push request.

#ifndef CORVANE_LOOPBACK_VAPID_P_H
#define CORVANE_LOOPBACK_VAPID_P_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace Corvane::Loopback {

// Base64url with or without padding; null when it is not base64url.
QByteArray decodeBase64Url(const QByteArray &text);

// The point when it is a 65-byte uncompressed point on P-256, else empty.
QByteArray checkedVapidPoint(const QByteArray &point);

struct VapidVerdict
{
    int status = 0; // 0: the request is signed as it must be; else 401 or 403
    QString reason;
};

// 401 for missing or unreadable credentials, 403 for readable ones that are
// not good for this subscription: another key, a signature that does not
// verify, an exp in the past or more than 24 h ahead, an aud that is not
// audience. nowSeconds is the Unix time.
VapidVerdict checkVapid(const QByteArray &authorization, const QByteArray &registeredPoint,
                        const QString &audience, qint64 nowSeconds);

} // namespace Corvane::Loopback

#endif
