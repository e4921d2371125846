// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "webpushencryptor.h"

#include "opensslptr_p.h"

#include <QtCore/QtEndian>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>

namespace Corvane::Testing {

namespace {

// Builds the encrypted body of one Web Push message as a header followed by a single sealed
// record. encryptWebPush() passes its arguments to encrypt(), which settles the salt and the
// sender's key pair, loads the given keys through importKey(), agrees on a shared secret and runs
// hkdf() three times to reach the content key and nonce. Header and ciphertext then go into one
// buffer whose size is worked out beforehand. A failed step returns an empty array, which
// encryptWebPush() takes as its sign to clear OpenSSL's error queue.
constexpr qsizetype SaltSize = 16;
constexpr qsizetype PointSize = 65;
constexpr qsizetype ScalarSize = 32;
constexpr qsizetype SecretSize = 32;
constexpr qsizetype KeySize = 16;
constexpr qsizetype NonceSize = 12;
constexpr qsizetype TagSize = 16;

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

// Imports through a hand-built OSSL_PARAM array; the private scalar goes in
// native byte order, as OSSL_PARAM_construct_BN wants it.
Corvane::EvpPkeyPtr importKey(const QByteArray &publicKey, const QByteArray &privateKey)
{
    // A longer scalar would overrun the fixed buffer below. A shorter one is accepted, because the
    // buffer starts out zeroed.
    if (privateKey.size() > ScalarSize)
        return nullptr;
    unsigned char scalar[ScalarSize] = {};
    // Big-endian input becomes little-endian here, with the missing high bytes left as zeros at
    // the end: 01 02 turns into 02 01 00 ... 00. A big-endian host then reverses all 32 bytes into
    // 00 ... 00 01 02.
    std::reverse_copy(privateKey.cbegin(), privateKey.cend(), scalar);
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        std::reverse(std::begin(scalar), std::end(scalar));
    char group[] = "P-256";
    // The array holds pointers, not copies, so group, scalar and publicKey must stay alive until
    // EVP_PKEY_fromdata has read them.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                          const_cast<char *>(publicKey.constData()),
                                          size_t(publicKey.size())),
        OSSL_PARAM_construct_BN(OSSL_PKEY_PARAM_PRIV_KEY, scalar, sizeof(scalar)),
        OSSL_PARAM_construct_end(),
    };
    // An end marker in the third slot stops the array after the public key, so that no zero scalar
    // is offered as a private key.
    if (privateKey.isEmpty())
        params[2] = OSSL_PARAM_construct_end();
    const Corvane::EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *key = nullptr;
    const int selection = privateKey.isEmpty() ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR;
    const bool imported = context && EVP_PKEY_fromdata_init(context.get()) > 0
            && EVP_PKEY_fromdata(context.get(), &key, selection, params) > 0;
    // Wiped only once the import has read it through params, and on the failure path as well.
    OPENSSL_cleanse(scalar, sizeof(scalar));
    return Corvane::EvpPkeyPtr(imported ? key : nullptr);
}

// RFC 5869 HKDF-SHA-256, extract then expand, as OpenSSL's KDF does it.
bool hkdf(const unsigned char *salt, qsizetype saltSize, const unsigned char *ikm,
          qsizetype ikmSize, const QByteArray &info, unsigned char *out, qsizetype outSize)
{
    const Corvane::EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "HKDF", nullptr));
    size_t length = size_t(outSize);
    // The chain stops at the first step that fails. OpenSSL writes the derived size back to
    // length, so a short output counts as a failure too.
    return context && EVP_PKEY_derive_init(context.get()) > 0
            && EVP_PKEY_CTX_set_hkdf_mode(context.get(), EVP_PKEY_HKDEF_MODE_EXTRACT_AND_EXPAND) > 0
            && EVP_PKEY_CTX_set_hkdf_md(context.get(), EVP_sha256()) > 0
            && EVP_PKEY_CTX_set1_hkdf_salt(context.get(), salt, int(saltSize)) > 0
            && EVP_PKEY_CTX_set1_hkdf_key(context.get(), ikm, int(ikmSize)) > 0
            && EVP_PKEY_CTX_add1_hkdf_info(context.get(), bytes(info), int(info.size())) > 0
            && EVP_PKEY_derive(context.get(), out, &length) > 0 && length == size_t(outSize);
}

// Gathers the intermediate secrets of one encryption so that the destructor wipes them on every
// way out of encrypt(). Copying is deleted, which keeps that wipe the only one needed.
struct Secrets
{
    unsigned char ecdh[SecretSize];
    unsigned char ikm[SecretSize];
    unsigned char key[KeySize];
    unsigned char nonce[NonceSize];

    Secrets() = default;
    Secrets(const Secrets &) = delete;
    Secrets &operator=(const Secrets &) = delete;
    ~Secrets() { OPENSSL_cleanse(this, sizeof(*this)); }
};

QByteArray encrypt(const QByteArray &plaintext, const QByteArray &receiverPublicKey,
                   const QByteArray &authSecret, const EncryptOptions &options)
{
    // A negative length would leave no room for the delimiter: -1 gives a suffix of 1 - 1 = 0
    // bytes.
    if (options.paddingLength < 0)
        return {};
    QByteArray salt = options.salt;
    if (salt.isEmpty()) {
        salt.resize(SaltSize);
        if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(SaltSize)) != 1)
            return {};
    }
    // The key derivation and the body layout below use SaltSize, not salt.size(), so a salt of
    // another length has to stop here.
    if (salt.size() != SaltSize)
        return {};

    Corvane::EvpPkeyPtr sender;
    QByteArray senderPublicKey = options.senderPublicKey;
    // With both halves empty a fresh pair is made. A private key with a 65-byte public key is
    // imported. Any other mix leaves sender null and is turned away by the check after the
    // receiver's import.
    if (options.senderPrivateKey.isEmpty() && senderPublicKey.isEmpty()) {
        sender.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        // OpenSSL writes straight into this array, so it needs its full size first. An
        // uncompressed P-256 point takes 1 + 32 + 32 = 65 bytes, and the header has room for
        // exactly that.
        senderPublicKey.resize(PointSize);
        size_t written = 0;
        if (!sender
            || !EVP_PKEY_get_octet_string_param(sender.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                                reinterpret_cast<unsigned char *>(senderPublicKey.data()),
                                                size_t(PointSize), &written)
            || written != size_t(PointSize)) {
            return {};
        }
    } else if (!options.senderPrivateKey.isEmpty() && senderPublicKey.size() == PointSize) {
        sender = importKey(senderPublicKey, options.senderPrivateKey);
    }
    const Corvane::EvpPkeyPtr receiver = importKey(receiverPublicKey, {});
    if (!sender || !receiver)
        return {};

    Secrets secrets;
    // RFC 8291 §3.1: ecdh_secret = ECDH(as_private, ua_public).
    const Corvane::EvpPkeyCtxPtr agreement(EVP_PKEY_CTX_new_from_pkey(nullptr, sender.get(), nullptr));
    // Holds the buffer's capacity going in and the number of bytes written coming out, hence the
    // comparison after the derive call.
    size_t secretSize = sizeof(secrets.ecdh);
    if (!agreement || EVP_PKEY_derive_init(agreement.get()) <= 0
        || EVP_PKEY_derive_set_peer(agreement.get(), receiver.get()) <= 0
        || EVP_PKEY_derive(agreement.get(), secrets.ecdh, &secretSize) <= 0
        || secretSize != sizeof(secrets.ecdh)) {
        return {};
    }
    // RFC 8291 §3.4: IKM = HKDF(auth_secret, ecdh_secret, key_info, 32) with
    // key_info = "WebPush: info" || 0x00 || ua_public || as_public.
    const QByteArray keyInfo = QByteArrayLiteral("WebPush: info") + '\0' + receiverPublicKey
            + senderPublicKey;
    // RFC 8188 §2.2, §2.3: CEK and NONCE from HKDF(salt, IKM, info, 16 / 12).
    if (!hkdf(bytes(authSecret), authSecret.size(), secrets.ecdh, SecretSize, keyInfo,
              secrets.ikm, SecretSize)
        || !hkdf(bytes(salt), SaltSize, secrets.ikm, SecretSize,
                 QByteArrayLiteral("Content-Encoding: aes128gcm") + '\0', secrets.key, KeySize)
        || !hkdf(bytes(salt), SaltSize, secrets.ikm, SecretSize,
                 QByteArrayLiteral("Content-Encoding: nonce") + '\0', secrets.nonce, NonceSize)) {
        return {};
    }

    // RFC 8188 §2.1 header with the sender's key as keyid (RFC 8291 §4).
    const qsizetype suffixSize = options.rawRecord ? 0 : 1 + options.paddingLength;
    const qsizetype recordPlaintextSize = plaintext.size() + suffixSize;
    // The buffer is sized exactly, as the writes below go through a bare pointer. A 5-byte
    // plaintext with paddingLength 3 has a suffix of 1 + 3 = 4 and a record plaintext of 9, so the
    // body takes 16 + 4 + 1 + 65 + 9 + 16 = 111 bytes.
    QByteArray body(SaltSize + 4 + 1 + PointSize + recordPlaintextSize + TagSize, '\0');
    auto *out = reinterpret_cast<unsigned char *>(body.data());
    out = std::copy(salt.cbegin(), salt.cend(), out);
    qToBigEndian(options.recordSize, out);
    out += 4;
    *out++ = quint8(PointSize);
    // From here out stays at the start of the record, offset 86, and the cipher calls below add
    // their own offsets to it.
    out = std::copy(senderPublicKey.cbegin(), senderPublicKey.cend(), out);

    // RFC 8188 §2: one record, the last, so its delimiter is 0x02 and its
    // nonce is NONCE XOR 0. The padding after it is zeros.
    QByteArray suffix(suffixSize, '\0');
    if (!options.rawRecord)
        suffix[0] = '\x02';
    const Corvane::EvpCipherCtxPtr cipher(EVP_CIPHER_CTX_new());
    int written = 0;
    int suffixWritten = 0;
    int finalWritten = 0;
    // Both updates feed one GCM message, so plaintext and suffix are sealed as if joined. GCM
    // gives as many bytes as it takes, which the length check relies on. The tag can be read only
    // after the final call, and it goes right behind the ciphertext.
    if (!cipher
        || EVP_EncryptInit_ex2(cipher.get(), EVP_aes_128_gcm(), secrets.key, secrets.nonce, nullptr) != 1
        || EVP_EncryptUpdate(cipher.get(), out, &written, bytes(plaintext), int(plaintext.size())) != 1
        || EVP_EncryptUpdate(cipher.get(), out + written, &suffixWritten, bytes(suffix), int(suffix.size())) != 1
        || EVP_EncryptFinal_ex(cipher.get(), out + written + suffixWritten, &finalWritten) != 1
        || written + suffixWritten + finalWritten != recordPlaintextSize
        || EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, int(TagSize),
                               out + recordPlaintextSize) != 1) {
        return {};
    }
    return body;
}

} // namespace

QByteArray encryptWebPush(const QByteArray &plaintext, const QByteArray &receiverPublicKey,
                          const QByteArray &authSecret, const EncryptOptions &options)
{
    // An empty result can only mean failure, since a finished body holds at least the 86-byte
    // header and the 16-byte tag.
    QByteArray body = encrypt(plaintext, receiverPublicKey, authSecret, options);
    // A failure leaves no OpenSSL errors behind to surface in the next
    // warning of the code under test.
    if (body.isEmpty())
        ERR_clear_error();
    return body;
}

} // namespace Corvane::Testing
