// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_CONTENTENCRYPTION_H
#define CORVANE_CONTENTENCRYPTION_H

#include <Corvane/corvane_export.h>

#include <QtCore/QByteArray>

#include <memory>

namespace Corvane {

struct KeyMaterial;
struct KeyMaterialAccess;

/*!
    \class Corvane::ContentEncryption
    \brief The receiving side's Web Push key material (RFC 8291): a P-256 key
    pair and a 16-byte authentication secret, and decryption of "aes128gcm"
    push messages sent for them.

    The class is move-only: an object either holds key material or holds none.
*/
class CORVANE_EXPORT ContentEncryption
{
public:
    //! Constructs an object without key material.
    ContentEncryption();
    /*! Constructs an object holding copies of \a publicKey (uncompressed point),
        \a privateKey (big-endian scalar) and \a authSecret, whatever their sizes. */
    ContentEncryption(const QByteArray &publicKey, const QByteArray &privateKey,
                      const QByteArray &authSecret);
    //! Takes over the key material of \a other, which is left without any.
    ContentEncryption(ContentEncryption &&other) noexcept;
    //! Releases this object's material and takes over that of \a other.
    ContentEncryption &operator=(ContentEncryption &&other) noexcept;
    //! Releases the key material.
    ~ContentEncryption();

    //! The 65-byte uncompressed P-256 public key; empty without material.
    QByteArray publicKey() const;
    //! The private scalar, 1 to 32 bytes without leading zeros; empty without material.
    QByteArray privateKey() const;
    //! The 16-byte authentication secret; empty without material.
    QByteArray authSecret() const;

    //! Whether the object holds material of the sizes decryption needs.
    bool hasKeys() const;

    //! Generates a fresh key pair and auth secret.
    static ContentEncryption generateKeys();

    /*! Decrypts an "aes128gcm" Web Push message with a single record of record
        size 4096 (RFC 8188, RFC 8291). Returns the content, or an empty array
        when the message cannot be decrypted; a valid message with empty
        content gives an empty array too. */
    QByteArray decrypt(const QByteArray &message) const;

private:
    friend struct KeyMaterialAccess; // the library's own message delivery
    std::unique_ptr<KeyMaterial> d;

    ContentEncryption(const ContentEncryption &) = delete;
    ContentEncryption &operator=(const ContentEncryption &) = delete;
};

} // namespace Corvane

#endif
