// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "decryption_p.h"

#include "contentencryption_p.h"
#include "eckey_p.h"
#include "opensslbytes_p.h"
#include "opensslerror_p.h"

#include <QtCore/QtEndian>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <utility>

namespace Corvane {

namespace {

// The "aes128gcm" header (RFC 8188 §2.1): salt, rs, idlen, then keyid.
constexpr qsizetype SaltSize = 16;
constexpr qsizetype RecordSizeOffset = 16;
constexpr qsizetype IdLengthOffset = 20;
constexpr qsizetype HeaderSize = 21;
constexpr quint32 AcceptedRecordSize = 4096;
constexpr qsizetype TagSize = 16;
constexpr qsizetype PublicKeySize = 65;

// Each HKDF-Expand (RFC 5869 §2.3) yields a single block, T(1) = HMAC(PRK, info || 0x01),
// so the counter byte is part of each info string here.
constexpr char KeyInfoPrefix[] = "WebPush: info"; // followed by 0x00 (RFC 8291 §3.4)
constexpr qsizetype KeyInfoPrefixSize = sizeof(KeyInfoPrefix); // with its 0x00
constexpr char CekInfo[] = "Content-Encoding: aes128gcm\0\1"; // RFC 8188 §2.2
constexpr char NonceInfo[] = "Content-Encoding: nonce\0\1"; // RFC 8188 §2.3
// GCM takes a 16-byte key for AES-128 and a 12-byte IV by default, the first
// bytes of the HMAC outputs.
static_assert(16 <= Sha256Size && 12 <= Sha256Size);

// The working secrets of one message, wiped however decrypt() leaves.
struct DerivedSecrets
{
    unsigned char prkKey[Sha256Size];
    unsigned char ikm[Sha256Size];
    unsigned char prk[Sha256Size];
    unsigned char cek[Sha256Size]; // CEK: the first 16 bytes
    unsigned char nonce[Sha256Size]; // NONCE: the first 12 bytes

    DerivedSecrets() = default;
    DerivedSecrets(const DerivedSecrets &) = delete;
    DerivedSecrets &operator=(const DerivedSecrets &) = delete;
    ~DerivedSecrets() { OPENSSL_cleanse(this, sizeof(*this)); }
};

// Wipes an unshared array when it goes out of scope.
class WipeOnExit
{
public:
    explicit WipeOnExit(QByteArray &bytes) : m_bytes(bytes) { }
    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;
    ~WipeOnExit()
    {
        if (!m_bytes.isEmpty())
            OPENSSL_cleanse(m_bytes.data(), size_t(m_bytes.size()));
    }

private:
    QByteArray &m_bytes;
};

} // namespace

DecryptResult decryptMessage(const ContentEncryption &keys, QByteArrayView message)
{
    DecryptResult result;
    const auto fail = [&result](DecryptFailure failure) {
        result.failure = failure;
        return std::move(result);
    };
    if (!keys.hasKeys())
        return fail(DecryptFailure::NoKeys);
    const KeyMaterial &material = *KeyMaterialAccess::of(keys);
    if (message.size() <= HeaderSize)
        return fail(DecryptFailure::TooShort);
    const auto *body = reinterpret_cast<const unsigned char *>(message.constData());
    const quint32 rs = qFromBigEndian<quint32>(body + RecordSizeOffset);
    // RFC 8291 §4 allows a single record; 4096 is the size the push service carries.
    if (rs != AcceptedRecordSize) {
        result.recordSize = rs;
        return fail(DecryptFailure::RecordSize);
    }
    const qsizetype idLength = body[IdLengthOffset];
    if (message.size() < HeaderSize + idLength + 1 + TagSize)
        return fail(DecryptFailure::IdLength);
    const QByteArrayView salt = view(body, SaltSize);
    // RFC 8291 §4: keyid is as_public, taken as it is.
    const QByteArrayView senderPublicKey = view(body + HeaderSize, idLength);
    const unsigned char *record = body + HeaderSize + idLength;
    const qsizetype ciphertextSize = message.size() - HeaderSize - idLength - TagSize;

    // The own key first, then the sender's; both are tried, so that each
    // failure is reported. The own key is loaded once per key material.
    const KeyMaterial::Agreement *own = material.agreement();
    if (!own)
        result.openSslErrors << takeOpenSslError().text;
    const BnCtxPtr bignums(BN_CTX_secure_new());
    EcPointPtr senderPoint;
    if (own && bignums) {
        senderPoint = decodePoint(*own, senderPublicKey, bignums.get());
        if (!senderPoint)
            result.openSslErrors << takeOpenSslError().text;
    } else if (!own && !loadEcKey(senderPublicKey, {})) {
        result.openSslErrors << takeOpenSslError().text; // only for its report
    }
    if (!own)
        return fail(DecryptFailure::OwnKey);
    if (!senderPoint)
        return fail(DecryptFailure::SenderKey);

    // RFC 8291 §3.1: ecdh_secret = ECDH(ua_private, as_public).
    QByteArray ecdhSecret = agreeSecret(*own, senderPoint.get(), bignums.get());
    const WipeOnExit wipeEcdhSecret(ecdhSecret);
    if (ecdhSecret.isEmpty()) {
        result.openSslErrors << takeOpenSslError().text;
        return fail(DecryptFailure::KeyAgreement);
    }

    DerivedSecrets secrets;
    // RFC 8291 §3.4: key_info = "WebPush: info" || 0x00 || ua_public || as_public.
    unsigned char keyInfo[KeyInfoPrefixSize + PublicKeySize + 255 + 1];
    unsigned char *end = keyInfo;
    end = std::copy_n(KeyInfoPrefix, KeyInfoPrefixSize, end);
    end = std::copy_n(material.publicKey.constData(), PublicKeySize, end);
    end = std::copy_n(senderPublicKey.data(), idLength, end);
    *end++ = 0x01;
    const HmacSha256 hmac(*own); // one MAC context for the five steps
    const bool derived =
            // RFC 8291 §3.3: PRK_key = HMAC-SHA-256(auth_secret, ecdh_secret).
            hmac(material.authSecret, ecdhSecret, secrets.prkKey)
            // RFC 8291 §3.4: IKM = HMAC-SHA-256(PRK_key, key_info || 0x01).
            && hmac(view(secrets.prkKey, Sha256Size), view(keyInfo, end - keyInfo),
                          secrets.ikm)
            // RFC 8188 §2.2: PRK = HMAC-SHA-256(salt, IKM).
            && hmac(salt, view(secrets.ikm, Sha256Size), secrets.prk)
            // RFC 8188 §2.2: CEK = first 16 bytes of HMAC-SHA-256(PRK, cek_info || 0x01).
            && hmac(view(secrets.prk, Sha256Size), QByteArrayView(CekInfo, sizeof(CekInfo) - 1),
                          secrets.cek)
            // RFC 8188 §2.3: NONCE = first 12 bytes of HMAC-SHA-256(PRK, nonce_info || 0x01);
            // the only record has sequence number 0, so it is used unchanged.
            && hmac(view(secrets.prk, Sha256Size),
                          QByteArrayView(NonceInfo, sizeof(NonceInfo) - 1), secrets.nonce);
    if (!derived) {
        takeOpenSslError(); // nothing reports it, and nothing later may
        return fail(DecryptFailure::Derivation);
    }

    // RFC 8188 §2: AEAD_AES_128_GCM without additional data, the tag closing the record.
    QByteArray plaintext(ciphertextSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plaintext.data());
    const EvpCipherCtxPtr cipher(EVP_CIPHER_CTX_new());
    int updated = 0;
    int finished = 0;
    bool authentic = false;
    if (cipher) {
        // Only the final step is examined: it verifies the tag, which cannot
        // pass when an earlier step failed (a record whose length does not fit
        // an int cannot pass either).
        EVP_DecryptInit_ex(cipher.get(), own->gcm.get(), nullptr, secrets.cek, secrets.nonce);
        EVP_DecryptUpdate(cipher.get(), out, &updated, record, int(ciphertextSize));
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, int(TagSize),
                            const_cast<unsigned char *>(record + ciphertextSize));
        authentic = EVP_DecryptFinal_ex(cipher.get(), out + updated, &finished) > 0;
    }
    if (!authentic) {
        OPENSSL_cleanse(out, size_t(ciphertextSize));
        result.openSslErrors << takeOpenSslError().text;
        return fail(DecryptFailure::Tag);
    }

    // RFC 8188 §2: content || 0x02 || padding. The cut is at the last 0x02 and
    // what follows it is not examined; without a 0x02 there is no content.
    plaintext.truncate(qsizetype(updated) + finished);
    const qsizetype delimiter = plaintext.lastIndexOf('\x02');
    OPENSSL_cleanse(out + qMax<qsizetype>(delimiter, 0),
                    size_t(plaintext.size() - qMax<qsizetype>(delimiter, 0)));
    if (delimiter < 0)
        return fail(DecryptFailure::NoDelimiter);
    plaintext.truncate(delimiter);
    result.content = std::move(plaintext);
    return result;
}

bool isShapedAsAes128gcm(QByteArrayView message)
{
    // RFC 8188 §2.1 header with RFC 8291 §4's key id: an uncompressed P-256 point.
    return message.size() >= HeaderSize + PublicKeySize
            && quint8(message.at(IdLengthOffset)) == PublicKeySize
            && quint8(message.at(HeaderSize)) == 0x04;
}

} // namespace Corvane
