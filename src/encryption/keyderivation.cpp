// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "keyderivation_p.h"

#include "decryptor_p.h"
#include "opensslbytes_p.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>

namespace Corvane {

namespace {

// Each HKDF-Expand (RFC 5869 §2.3) yields a single block, T(1) = HMAC(PRK, info || 0x01),
// so the counter byte is part of each info string here.
constexpr char KeyInfoPrefix[] = "WebPush: info"; // followed by 0x00 (RFC 8291 §3.4)
constexpr qsizetype KeyInfoPrefixSize = sizeof(KeyInfoPrefix); // with its 0x00
constexpr qsizetype ReceiverPublicKeySize = 65;
constexpr qsizetype MaxSenderPublicKeySize = 255; // idlen is one byte
constexpr char CekInfo[] = "Content-Encoding: aes128gcm\0\1"; // RFC 8188 §2.2
constexpr char NonceInfo[] = "Content-Encoding: nonce\0\1"; // RFC 8188 §2.3
// GCM takes a 16-byte key for AES-128 and a 12-byte IV by default, the first
// bytes of the HMAC outputs.
static_assert(16 <= Sha256Size && 12 <= Sha256Size);

bool finishMac(EVP_MAC_CTX *context, QByteArrayView data, unsigned char *out)
{
    size_t written = 0;
    return EVP_MAC_update(context, bytes(data), size_t(data.size())) > 0
            && EVP_MAC_final(context, out, &written, Sha256Size) > 0 && written == Sha256Size;
}

QByteArrayView secret(const unsigned char (&data)[Sha256Size])
{
    return view(data, Sha256Size);
}

} // namespace

DerivedSecrets::~DerivedSecrets()
{
    OPENSSL_cleanse(this, sizeof(*this));
}

bool hmacSha256(EVP_MAC_CTX *context, QByteArrayView key, QByteArrayView data, unsigned char *out)
{
    return EVP_MAC_init(context, bytes(key), size_t(key.size()), nullptr) > 0
            && finishMac(context, data, out);
}

bool hmacSha256(EVP_MAC_CTX *context, QByteArrayView data, unsigned char *out)
{
    // Without a key, EVP_MAC_init starts again from the key schedule it kept.
    return EVP_MAC_init(context, nullptr, 0, nullptr) > 0 && finishMac(context, data, out);
}

bool deriveContentKeys(Decryptor &decryptor, QByteArrayView receiverPublicKey,
                       QByteArrayView senderPublicKey, QByteArrayView salt, DerivedSecrets &secrets)
{
    if (receiverPublicKey.size() != ReceiverPublicKeySize
        || senderPublicKey.size() > MaxSenderPublicKeySize) {
        return false;
    }
    // RFC 8291 §3.4: key_info = "WebPush: info" || 0x00 || ua_public || as_public.
    unsigned char keyInfo[KeyInfoPrefixSize + ReceiverPublicKeySize + MaxSenderPublicKeySize + 1];
    unsigned char *end = keyInfo;
    end = std::copy_n(KeyInfoPrefix, KeyInfoPrefixSize, end);
    end = std::copy_n(receiverPublicKey.data(), receiverPublicKey.size(), end);
    end = std::copy_n(senderPublicKey.data(), senderPublicKey.size(), end);
    *end++ = 0x01;
    EVP_MAC_CTX *mac = decryptor.mac.get();
    // RFC 8291 §3.3: PRK_key = HMAC-SHA-256(auth_secret, ecdh_secret), under
    // the key schedule of auth_secret made when the key material was loaded.
    return hmacSha256(decryptor.authMac.get(), view(secrets.ecdhSecret, EcdhSecretSize), secrets.prkKey)
            // RFC 8291 §3.4: IKM = HMAC-SHA-256(PRK_key, key_info || 0x01).
            && hmacSha256(mac, secret(secrets.prkKey), view(keyInfo, end - keyInfo), secrets.ikm)
            // RFC 8188 §2.2: PRK = HMAC-SHA-256(salt, IKM).
            && hmacSha256(mac, salt, secret(secrets.ikm), secrets.prk)
            // RFC 8188 §2.2: CEK = first 16 bytes of HMAC-SHA-256(PRK, cek_info || 0x01).
            && hmacSha256(mac, secret(secrets.prk), QByteArrayView(CekInfo, sizeof(CekInfo) - 1),
                          secrets.cek)
            // RFC 8188 §2.3: NONCE = first 12 bytes of HMAC-SHA-256(PRK, nonce_info || 0x01),
            // under PRK still; the only record has sequence number 0, so it is used unchanged.
            && hmacSha256(mac, QByteArrayView(NonceInfo, sizeof(NonceInfo) - 1), secrets.nonce);
}

} // namespace Corvane
