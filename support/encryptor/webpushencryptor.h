// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_WEBPUSHENCRYPTOR_H
#define CORVANE_WEBPUSHENCRYPTOR_H

#include <QtCore/QByteArray>

namespace Corvane::Testing {

// A Web Push sender (RFC 8291, "aes128gcm" of RFC 8188) for tests, benchmarks
// and the demo; not part of the library. Its key derivation goes through
// OpenSSL's HKDF, not through the library's code, so that the two cannot share
// a mistake.
struct EncryptOptions
{
    QByteArray salt; // 16 bytes; random if empty
    QByteArray senderPrivateKey; // big-endian scalar, up to 32 bytes
    QByteArray senderPublicKey; // 65-byte point; the pair is generated if both are empty
    int paddingLength = 0; // zero bytes after the delimiter 0x02
    quint32 recordSize = 4096; // written to the header as given, not checked against the record
    // For tests: plaintext is the whole record plaintext, with no delimiter and
    // no padding added (paddingLength is ignored).
    bool rawRecord = false;
};

// salt | rs | idlen 65 | as_public | one record: the encryption of
// plaintext || 0x02 || paddingLength zero bytes, then the 16-byte tag.
// Empty when a key does not load, the salt is not 16 bytes, the sender key is
// given only in part or OpenSSL fails.
QByteArray encryptWebPush(const QByteArray &plaintext, const QByteArray &receiverPublicKey,
                          const QByteArray &authSecret, const EncryptOptions &options = {});

} // namespace Corvane::Testing

#endif
