// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library. It may
// change from version to version without notice, or even be removed.

#ifndef CORVANE_CONTENTENCRYPTION_P_H
#define CORVANE_CONTENTENCRYPTION_P_H

#include <Corvane/contentencryption.h>

#include "opensslptr_p.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <atomic>

namespace Corvane {

// The private record of ContentEncryption, stored exactly as given or generated.
struct KeyMaterial
{
    QByteArray publicKey;  // uncompressed P-256 point, 65 bytes (ua_public)
    QByteArray privateKey; // big-endian scalar without leading zeros, 1 to 32 bytes
    QByteArray authSecret; // 16 bytes (auth_secret)

    // What decryption needs of the own key, built once: loading the pair from
    // bytes, and building the curve, cost about half of a key agreement, and
    // the bytes never change.
    struct Agreement
    {
        EvpPkeyPtr keyPair;  // the pair as OpenSSL loaded it from the bytes
        EcGroupPtr group;    // P-256
        BignumPtr scalar;    // the private scalar, constant-time
        // Fetched once: looking algorithms up costs more than running them
        // on the short inputs of a message.
        EvpMdPtr sha256;
        EvpCipherPtr gcm;    // AES-128-GCM
    };
    // Null, the OpenSSL error left queued, when the pair does not load; each
    // call then tries again, so every message gets its report.
    const Agreement *agreement() const;

    struct AgreementCache
    {
        std::atomic<Agreement *> agreement{nullptr};
        ~AgreementCache();
    };
    mutable AgreementCache cache; // only through agreement()
};

// Reaches the record of a ContentEncryption for the library's own code.
struct KeyMaterialAccess
{
    static const KeyMaterial *of(const ContentEncryption &keys) { return keys.d.get(); }
};

// Both take a BN_CTX for their temporaries, one per message.
// The sender's point on the curve of agreement; null, its OpenSSL error left
// queued, when the bytes do not encode a point of it.
EcPointPtr decodePoint(const KeyMaterial::Agreement &agreement, QByteArrayView publicBytes,
                       BN_CTX *context);

// ECDH of the own scalar and the sender's point (RFC 8291 §3.1): the X
// coordinate of the shared point, 32 bytes, or an empty array with the
// OpenSSL error left queued.
QByteArray agreeSecret(const KeyMaterial::Agreement &agreement, const EC_POINT *senderPoint,
                       BN_CTX *context);

// count bytes from OpenSSL's generator, or an empty array when it fails.
QByteArray randomBytes(int count);

constexpr int Sha256Size = 32;

// HMAC-SHA-256 (RFC 2104) under a new key for each call, on two digest
// contexts and the agreement's fetched SHA-256. OpenSSL's HMAC, one-shot or
// as an EVP_MAC, looks the digest up and sets up three digest contexts
// again for every key, which costs more than the hashing of a message's
// short inputs.
class HmacSha256
{
public:
    explicit HmacSha256(const KeyMaterial::Agreement &agreement);
    bool operator()(QByteArrayView key, QByteArrayView data, unsigned char *out) const;

private:
    const EVP_MD *m_digest;
    EvpMdCtxPtr m_inner;
    EvpMdCtxPtr m_outer;
};

} // namespace Corvane

#endif
