// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "decryption_p.h"

#include "contentencryption_p.h"
#include "decryptor_p.h"
#include "eckey_p.h"
#include "keyagreement_p.h"
#include "keyderivation_p.h"
#include "opensslbytes_p.h"
#include "opensslerror_p.h"

#include <QtCore/QtEndian>

#include <openssl/crypto.h>
#include <openssl/evp.h>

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

struct Header
{
    QByteArrayView salt;
    quint32 recordSize = 0;
    QByteArrayView keyId;  // RFC 8291 §4: as_public, taken as it is
    QByteArrayView record; // ciphertext, then the tag
};

// RFC 8188 §2.1, and RFC 8291 §4's single record.
DecryptFailure readHeader(QByteArrayView message, Header &header)
{
    if (message.size() <= HeaderSize)
        return DecryptFailure::TooShort;
    const auto *body = reinterpret_cast<const unsigned char *>(message.data());
    header.recordSize = qFromBigEndian<quint32>(body + RecordSizeOffset);
    // RFC 8291 §4 allows a single record; 4096 is the size the push service carries.
    if (header.recordSize != AcceptedRecordSize)
        return DecryptFailure::RecordSize;
    const qsizetype idLength = body[IdLengthOffset];
    if (message.size() < HeaderSize + idLength + 1 + TagSize)
        return DecryptFailure::IdLength;
    header.salt = message.first(SaltSize);
    header.keyId = message.sliced(HeaderSize, idLength);
    header.record = message.sliced(HeaderSize + idLength);
    return DecryptFailure::None;
}

// The own key first, then the sender's; both are tried, so that each failure
// is reported.
DecryptFailure loadKeys(Decryptor *decryptor, QByteArrayView senderPublicKey,
                        QByteArrayList &openSslErrors)
{
    if (!decryptor) {
        openSslErrors << takeOpenSslError().text;
        if (!loadEcKey(senderPublicKey, {}))
            openSslErrors << takeOpenSslError().text; // only for its report
        return DecryptFailure::OwnKey;
    }
    if (!decodeSenderPoint(*decryptor, senderPublicKey)) {
        openSslErrors << takeOpenSslError().text;
        return DecryptFailure::SenderKey;
    }
    return DecryptFailure::None;
}

// RFC 8188 §2: AEAD_AES_128_GCM without additional data, the tag closing the
// record. The plaintext is wiped when the tag does not match.
bool openRecord(EVP_CIPHER_CTX *cipher, const DerivedSecrets &secrets, QByteArrayView record,
                QByteArray &plaintext)
{
    const qsizetype ciphertextSize = record.size() - TagSize;
    plaintext = QByteArray(ciphertextSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plaintext.data());
    int updated = 0;
    int finished = 0;
    // Only the final step is examined: it verifies the tag, which cannot pass
    // when an earlier step failed (a record whose length does not fit an int
    // cannot pass either). The cipher is the decryptor's, set to AES-128-GCM
    // once; each message gives it its own key and nonce.
    EVP_DecryptInit_ex(cipher, nullptr, nullptr, secrets.cek, secrets.nonce);
    EVP_DecryptUpdate(cipher, out, &updated, bytes(record), int(ciphertextSize));
    EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_SET_TAG, int(TagSize),
                        const_cast<unsigned char *>(bytes(record.sliced(ciphertextSize))));
    if (EVP_DecryptFinal_ex(cipher, out + updated, &finished) <= 0) {
        OPENSSL_cleanse(out, size_t(ciphertextSize));
        return false;
    }
    plaintext.truncate(qsizetype(updated) + finished);
    return true;
}

// RFC 8188 §2: content || 0x02 || padding. The cut is at the last 0x02 and
// what follows it is not examined; without a 0x02 there is no content.
bool removePadding(QByteArray &plaintext)
{
    const qsizetype delimiter = plaintext.lastIndexOf('\x02');
    const qsizetype cut = qMax<qsizetype>(delimiter, 0);
    OPENSSL_cleanse(plaintext.data() + cut, size_t(plaintext.size() - cut));
    plaintext.truncate(cut);
    return delimiter >= 0;
}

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

    Header header;
    const DecryptFailure headerFailure = readHeader(message, header);
    result.recordSize = header.recordSize;
    if (headerFailure != DecryptFailure::None)
        return fail(headerFailure);

    const BorrowedDecryptor decryptor(material);
    const DecryptFailure keysFailure = loadKeys(decryptor.get(), header.keyId, result.openSslErrors);
    if (keysFailure != DecryptFailure::None)
        return fail(keysFailure);

    DerivedSecrets secrets;
    if (!agreeSecret(*decryptor.get(), secrets.ecdhSecret)) {
        result.openSslErrors << takeOpenSslError().text;
        return fail(DecryptFailure::KeyAgreement);
    }
    if (!deriveContentKeys(*decryptor.get(), material.publicKey, header.keyId, header.salt, secrets)) {
        takeOpenSslError(); // nothing reports it, and nothing later may
        return fail(DecryptFailure::Derivation);
    }
    QByteArray plaintext;
    if (!openRecord(decryptor.get()->cipher.get(), secrets, header.record, plaintext)) {
        result.openSslErrors << takeOpenSslError().text;
        return fail(DecryptFailure::Tag);
    }
    if (!removePadding(plaintext))
        return fail(DecryptFailure::NoDelimiter);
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
