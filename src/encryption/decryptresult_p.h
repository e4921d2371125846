// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library. It may
// change from version to version without notice, or even be removed.

#ifndef CORVANE_DECRYPTRESULT_P_H
#define CORVANE_DECRYPTRESULT_P_H

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayList>
#include <QtCore/QByteArrayView>

namespace Corvane {

class ContentEncryption;

// Why a message did not decrypt, in the order of the checks.
enum class DecryptFailure {
    None,
    TooShort,     // 21 bytes or fewer: no complete header
    RecordSize,   // rs is not 4096
    IdLength,     // no room for the key id, one byte and the tag
    OwnKey,       // the own key pair does not load
    SenderKey,    // the key id is not a point of P-256
    KeyAgreement,
    Derivation,
    Tag,          // GCM refused the record: tampered, or another key or auth secret
    NoDelimiter,  // authentic, but without the 0x02 that ends the content
};

struct DecryptResult
{
    DecryptFailure failure = DecryptFailure::None;
    QByteArray content;          // with None: the content, which may be empty
    quint32 recordSize = 0;      // with RecordSize
    QByteArrayList openSslErrors; // the OpenSSL error strings met, in order
};

// Whether the body is an "aes128gcm" message as Web Push sends it: a complete
// header (RFC 8188 §2.1) whose key id is a 65-byte uncompressed point
// (RFC 8291 §4). A body that is not may be a push sent unencrypted.
bool isShapedAsAes128gcm(QByteArrayView message);

// Decrypts without logging. Without usable key material the failure is
// OwnKey.
DecryptResult decryptPushMessage(const ContentEncryption &keys, const QByteArray &message);

} // namespace Corvane

#endif
