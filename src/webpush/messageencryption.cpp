// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "messageencryption_p.h"

#include "eckey_p.h"
#include "opensslbytes_p.h"

#include <QtCore/QtEndian>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace Corvane::MessageEncryption {

namespace {

constexpr qsizetype saltSize = 16;
constexpr qsizetype pointSize = 65;
constexpr qsizetype scalarSize = 32;
constexpr qsizetype secretSize = 32;
constexpr qsizetype keySize = 16;
constexpr qsizetype nonceSize = 12;

// Fetched once per process: a fetch walks the provider tables, which costs
// more than the HMAC it serves.
EVP_MAC *hmac()
{
    static const EvpMacPtr mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    return mac.get();
}

EVP_CIPHER *aes128Gcm()
{
    static const EvpCipherPtr cipher(EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr));
    return cipher.get();
}

// Everything secret of one message, wiped however the message ends.
struct Secrets
{
    unsigned char ecdh[secretSize];
    unsigned char prkKey[secretSize];
    unsigned char ikm[secretSize];
    unsigned char prk[secretSize];
    unsigned char block[secretSize];
    unsigned char key[keySize];
    unsigned char nonce[nonceSize];

    Secrets() = default;
    Secrets(const Secrets &) = delete;
    Secrets &operator=(const Secrets &) = delete;
    ~Secrets() { OPENSSL_cleanse(this, sizeof(*this)); }
};

// An HMAC context with its digest, SHA-256, set: the digest is fetched once
// per message rather than at every keying, where the fetch costs more than
// the HMAC it serves.
EvpMacCtxPtr hmacSha256Context()
{
    EvpMacCtxPtr context(hmac() ? EVP_MAC_CTX_new(hmac()) : nullptr);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    if (!context || EVP_MAC_CTX_set_params(context.get(), params) != 1)
        return nullptr;
    return context;
}

// HMAC-SHA-256 of the parts, on one context that is keyed anew each time.
bool hmacSha256(EVP_MAC_CTX *context, const unsigned char *key, size_t keySize,
                std::initializer_list<QByteArrayView> parts, unsigned char *out)
{
    if (EVP_MAC_init(context, key, keySize, nullptr) != 1)
        return false;
    for (const QByteArrayView part : parts) {
        if (EVP_MAC_update(context, bytes(part), size_t(part.size())) != 1)
            return false;
    }
    size_t written = 0;
    return EVP_MAC_final(context, out, &written, secretSize) == 1 && written == size_t(secretSize);
}

// One key generation context per thread, set up for P-256 once: a context
// made for each message (as EVP_PKEY_Q_keygen does) builds the curve's group
// anew every time, which costs more than the key generation itself.
EVP_PKEY_CTX *keyGeneration()
{
    thread_local const EvpPkeyCtxPtr context = [] {
        EvpPkeyCtxPtr made(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
        char group[] = SN_X9_62_prime256v1;
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
            OSSL_PARAM_construct_end(),
        };
        if (!made || EVP_PKEY_keygen_init(made.get()) != 1 || EVP_PKEY_CTX_set_params(made.get(), params) != 1)
            return EvpPkeyCtxPtr();
        return made;
    }();
    return context.get();
}

// The sender's key pair from options, or a fresh one.
EvpPkeyPtr senderKey(const Options &options, QByteArray *senderPublicKey)
{
    if (options.senderPrivateKey.isEmpty() && options.senderPublicKey.isEmpty()) {
        EVP_PKEY *generated = nullptr;
        EvpPkeyPtr key(keyGeneration() && EVP_PKEY_generate(keyGeneration(), &generated) == 1 ? generated : nullptr);
        senderPublicKey->resize(pointSize);
        size_t written = 0;
        if (!key
            || EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                               reinterpret_cast<unsigned char *>(senderPublicKey->data()),
                                               size_t(pointSize), &written)
                    != 1
            || written != size_t(pointSize))
            return nullptr;
        return key;
    }
    if (options.senderPrivateKey.isEmpty() || options.senderPrivateKey.size() > scalarSize
        || options.senderPublicKey.size() != pointSize)
        return nullptr;
    *senderPublicKey = options.senderPublicKey;
    EvpPkeyPtr key = loadEcKey(options.senderPublicKey, options.senderPrivateKey);
    if (!key)
        ERR_clear_error();
    return key;
}

QByteArray encryptMessage(QByteArrayView plaintext, const EVP_PKEY *receiverKey, const QByteArray &receiverPublicKey,
                          const QByteArray &authSecret, const Options &options)
{
    if (!receiverKey || receiverPublicKey.size() != pointSize || options.paddingLength < 0)
        return {};
    unsigned char salt[saltSize];
    if (options.salt.isEmpty()) {
        if (RAND_bytes(salt, int(saltSize)) != 1)
            return {};
    } else if (options.salt.size() == saltSize) {
        std::memcpy(salt, options.salt.constData(), size_t(saltSize));
    } else {
        return {};
    }

    QByteArray senderPublicKey;
    const EvpPkeyPtr sender = senderKey(options, &senderPublicKey);
    if (!sender)
        return {};

    Secrets secrets;
    // RFC 8291 §3.1: ecdh_secret = ECDH(as_private, ua_public). The receiver's
    // key was checked on the curve when it was loaded, so the peer check that
    // OpenSSL would repeat for every message (a full scalar multiplication) is off.
    const EvpPkeyCtxPtr agreement(EVP_PKEY_CTX_new_from_pkey(nullptr, sender.get(), nullptr));
    size_t ecdhSize = sizeof(secrets.ecdh);
    if (!agreement || EVP_PKEY_derive_init(agreement.get()) != 1
        || EVP_PKEY_derive_set_peer_ex(agreement.get(), const_cast<EVP_PKEY *>(receiverKey), 0) != 1
        || EVP_PKEY_derive(agreement.get(), secrets.ecdh, &ecdhSize) != 1 || ecdhSize != sizeof(secrets.ecdh))
        return {};

    const EvpMacCtxPtr mac = hmacSha256Context();
    static const char one = '\x01';
    // RFC 8291 §3.3, §3.4: PRK_key = HMAC(auth_secret, ecdh_secret); IKM =
    // HMAC(PRK_key, "WebPush: info" || 0x00 || ua_public || as_public || 0x01).
    // RFC 8188 §2.2, §2.3: PRK = HMAC(salt, IKM); CEK and NONCE are the first
    // 16 and 12 bytes of HMAC(PRK, info || 0x01).
    if (!mac
        || !hmacSha256(mac.get(), bytes(authSecret), size_t(authSecret.size()), {view(secrets.ecdh, secretSize)},
                       secrets.prkKey)
        || !hmacSha256(mac.get(), secrets.prkKey, secretSize,
                       {QByteArrayView("WebPush: info\0", 14), receiverPublicKey, senderPublicKey,
                        QByteArrayView(&one, 1)},
                       secrets.ikm)
        || !hmacSha256(mac.get(), salt, saltSize, {view(secrets.ikm, secretSize)}, secrets.prk)
        || !hmacSha256(mac.get(), secrets.prk, secretSize,
                       {QByteArrayView("Content-Encoding: aes128gcm\0", 28), QByteArrayView(&one, 1)},
                       secrets.block))
        return {};
    std::memcpy(secrets.key, secrets.block, keySize);
    if (!hmacSha256(mac.get(), secrets.prk, secretSize,
                    {QByteArrayView("Content-Encoding: nonce\0", 24), QByteArrayView(&one, 1)}, secrets.block))
        return {};
    std::memcpy(secrets.nonce, secrets.block, nonceSize);

    // RFC 8188 §2.1 header with the sender's key as keyid (RFC 8291 §4).
    const qsizetype suffixSize = options.rawRecord ? 0 : 1 + qsizetype(options.paddingLength);
    const qsizetype recordPlaintextSize = plaintext.size() + suffixSize;
    QByteArray body(headerSize + recordPlaintextSize + tagSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(body.data());
    out = std::copy(salt, salt + saltSize, out);
    qToBigEndian(options.recordSize, out);
    out += 4;
    *out++ = quint8(pointSize);
    out = std::copy(senderPublicKey.cbegin(), senderPublicKey.cend(), out);

    // RFC 8188 §2: one record, the last, so its delimiter is 0x02 and its
    // nonce is NONCE XOR 0; the padding after it is zeros. The suffix is
    // written in place and encrypted where it lies.
    unsigned char *suffix = out + plaintext.size();
    std::copy(bytes(plaintext), bytes(plaintext) + plaintext.size(), out);
    if (suffixSize > 0) {
        suffix[0] = 0x02;
        std::fill(suffix + 1, suffix + suffixSize, 0);
    }
    const EvpCipherCtxPtr cipher(EVP_CIPHER_CTX_new());
    int written = 0;
    int finalWritten = 0;
    if (!cipher || !aes128Gcm()
        || EVP_EncryptInit_ex2(cipher.get(), aes128Gcm(), secrets.key, secrets.nonce, nullptr) != 1
        || EVP_EncryptUpdate(cipher.get(), out, &written, out, int(recordPlaintextSize)) != 1
        || EVP_EncryptFinal_ex(cipher.get(), out + written, &finalWritten) != 1
        || written + finalWritten != recordPlaintextSize
        || EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize), out + recordPlaintextSize) != 1)
        return {};
    return body;
}

} // namespace

EvpPkeyPtr loadPublicKey(const QByteArray &point)
{
    if (point.size() != pointSize || point.at(0) != '\x04')
        return nullptr;
    // The import decodes the point, which refuses one that is not on the curve.
    EvpPkeyPtr key = loadEcKey(point, {});
    if (!key)
        ERR_clear_error();
    return key;
}

QByteArray encrypt(QByteArrayView plaintext, const EVP_PKEY *receiverKey, const QByteArray &receiverPublicKey,
                   const QByteArray &authSecret, const Options &options)
{
    QByteArray body = encryptMessage(plaintext, receiverKey, receiverPublicKey, authSecret, options);
    if (body.isEmpty())
        ERR_clear_error();
    return body;
}

QByteArray encrypt(QByteArrayView plaintext, const QByteArray &receiverPublicKey, const QByteArray &authSecret,
                   const Options &options)
{
    const EvpPkeyPtr receiver = loadPublicKey(receiverPublicKey);
    return encrypt(plaintext, receiver.get(), receiverPublicKey, authSecret, options);
}

} // namespace Corvane::MessageEncryption
