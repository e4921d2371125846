// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library. It may
// change from version to version without notice, or even be removed.

#ifndef CORVANE_DECRYPTION_P_H
#define CORVANE_DECRYPTION_P_H

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayList>
#include <QtCore/QByteArrayView>

namespace Corvane {

class ContentEncryption;

// Why a message did not decrypt, in the order of the checks. What is said of
// each, by ContentEncryption::decrypt and by the connector, is in
// decryptfailure.cpp.
enum class DecryptFailure {
    None,
    NoKeys,       // the material does not pass hasKeys()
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
    quint32 recordSize = 0;      // rs, once the header was read that far
    QByteArrayList openSslErrors; // the OpenSSL error strings met, in order
};

// The one decryption of an "aes128gcm" Web Push message (RFC 8291, RFC 8188
// §2) with a single record of record size 4096, for ContentEncryption::decrypt
// and the connector alike. It logs nothing: the OpenSSL errors it met are in
// the result, and the queue is left empty.
DecryptResult decryptMessage(const ContentEncryption &keys, QByteArrayView message);

// Whether the body is an "aes128gcm" message as Web Push sends it: a complete
// header (RFC 8188 §2.1) whose key id is a 65-byte uncompressed point
// (RFC 8291 §4). A body that is not may be a push sent unencrypted.
bool isShapedAsAes128gcm(QByteArrayView message);

// Why a message was dropped, as a phrase for the connector's one warning:
// header fields and failures only, never contents or keys.
const char *decryptFailureReason(DecryptFailure failure);

// ContentEncryption::decrypt's warnings for a failed result: its own line on
// the library's category, and the OpenSSL error strings where they belong.
void warnDecryptFailure(const DecryptResult &result);

} // namespace Corvane

#endif
