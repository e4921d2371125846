// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library. It may
// change from version to version without notice, or even be removed.

#ifndef CORVANE_KEYDERIVATION_P_H
#define CORVANE_KEYDERIVATION_P_H

#include "keyagreement_p.h"

#include <QtCore/QByteArrayView>

#include <openssl/types.h>

namespace Corvane {

struct Decryptor;

constexpr int Sha256Size = 32;

// The working secrets of one message, wiped however its decryption ends.
struct DerivedSecrets
{
    unsigned char ecdhSecret[EcdhSecretSize];
    unsigned char prkKey[Sha256Size];
    unsigned char ikm[Sha256Size];
    unsigned char prk[Sha256Size];
    unsigned char cek[Sha256Size]; // CEK: the first 16 bytes
    unsigned char nonce[Sha256Size]; // NONCE: the first 12 bytes

    DerivedSecrets() = default;
    DerivedSecrets(const DerivedSecrets &) = delete;
    DerivedSecrets &operator=(const DerivedSecrets &) = delete;
    ~DerivedSecrets();
};

// RFC 8291 §3.3 and §3.4, then RFC 8188 §2.2 and §2.3: from ecdh_secret (in
// secrets) to CEK and NONCE, by way of PRK_key, IKM and PRK. receiverPublicKey
// is ua_public (65 bytes), senderPublicKey the keyid (at most 255), salt the
// header's. False, with OpenSSL's error queued, when a MAC step fails.
bool deriveContentKeys(Decryptor &decryptor, QByteArrayView receiverPublicKey,
                       QByteArrayView senderPublicKey, QByteArrayView salt, DerivedSecrets &secrets);

// HMAC-SHA-256 (RFC 2104) of data on context, into out (32 bytes): keyed with
// key first, or, in the second form, under the key the context already holds,
// whose key schedule is not made again.
bool hmacSha256(EVP_MAC_CTX *context, QByteArrayView key, QByteArrayView data, unsigned char *out);
bool hmacSha256(EVP_MAC_CTX *context, QByteArrayView data, unsigned char *out);

} // namespace Corvane

#endif
