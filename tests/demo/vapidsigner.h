// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTS_VAPIDSIGNER_H
#define CORVANE_TESTS_VAPIDSIGNER_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <memory>

namespace Corvane::Testing {

// An application server's VAPID key pair (RFC 8292) that signs ES256 JWTs.
class VapidSigner
{
public:
    // A fresh P-256 key pair; isValid() is false if OpenSSL failed.
    VapidSigner();
    ~VapidSigner();
    VapidSigner(VapidSigner &&) noexcept;
    VapidSigner &operator=(VapidSigner &&) noexcept;

    bool isValid() const;
    // The 65-byte uncompressed point, base64url without padding: the k of
    // the Authorization header and the key an application registers with.
    QString publicKey() const;
    // header.claims.signature, the signature raw R || S (RFC 7515 §3.4);
    // empty on failure.
    QByteArray jwt(const QJsonObject &claims) const;
    // "vapid t=<jwt>, k=<key>" with the given key in k.
    QByteArray authorization(const QJsonObject &claims, const QString &key) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
};

} // namespace Corvane::Testing

#endif
