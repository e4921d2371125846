// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_VAPIDKEYPAIR_H
#define CORVANE_VAPIDKEYPAIR_H

#include <Corvane/corvanewebpush_export.h>

#include <QtCore/QByteArray>
#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QString>

namespace Corvane {

class VapidKeyPairPrivate;

/*!
    \class Corvane::VapidKeyPair
    \brief An application server's VAPID key pair (RFC 8292): a P-256 key
    that signs the JWT of each push request.

    The public key is what an application registers with (publicKey(), 87
    characters of base64url); the private key is kept by the application
    server, as PEM (toPem()) or as the 32-byte base64url form that the npm
    web-push package prints (privateKey()). A key pair is a value: copies
    share the same key.
*/
class CORVANEWEBPUSH_EXPORT VapidKeyPair
{
public:
    //! A null key pair; isNull() is true.
    VapidKeyPair();
    ~VapidKeyPair();
    VapidKeyPair(const VapidKeyPair &other);
    VapidKeyPair &operator=(const VapidKeyPair &other);
    VapidKeyPair(VapidKeyPair &&other) noexcept;
    VapidKeyPair &operator=(VapidKeyPair &&other) noexcept;

    //! A fresh random key pair; null only if OpenSSL fails.
    static VapidKeyPair generate();
    /*! Reads an unencrypted P-256 private key in PEM, as PKCS #8 ("PRIVATE
        KEY") or SEC 1 ("EC PRIVATE KEY"). A null key pair, with the reason
        in \a errorString when given, for anything else. */
    static VapidKeyPair fromPem(const QByteArray &pem, QString *errorString = nullptr);
    /*! Reads the private key as the npm web-push package prints it: the
        32-byte scalar in base64url. A null key pair, with the reason in
        \a errorString when given, for anything else. */
    static VapidKeyPair fromPrivateKey(const QByteArray &base64Url, QString *errorString = nullptr);

    //! Whether this holds no key.
    bool isNull() const;

    //! The private key as unencrypted PKCS #8 PEM; empty when null. Keep it secret.
    QByteArray toPem() const;
    //! The private key as 32 bytes of base64url (43 characters); empty when null. Keep it secret.
    QByteArray privateKey() const;
    /*! The public key, the 65-byte uncompressed point in base64url without
        padding (87 characters): the key an application registers with. */
    QString publicKey() const;
    //! The public key as its 65 bytes.
    QByteArray publicKeyBytes() const;

    //! Whether both hold the same key (two null key pairs are equal).
    bool operator==(const VapidKeyPair &other) const;
    bool operator!=(const VapidKeyPair &other) const { return !(*this == other); }

private:
    friend class VapidKeyPairPrivate;
    explicit VapidKeyPair(VapidKeyPairPrivate *d);
    QExplicitlySharedDataPointer<VapidKeyPairPrivate> d;
};

} // namespace Corvane

#endif
