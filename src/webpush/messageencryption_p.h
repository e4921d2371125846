// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_MESSAGEENCRYPTION_P_H
#define CORVANE_MESSAGEENCRYPTION_P_H

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include "opensslptr_p.h"

namespace Corvane::MessageEncryption {

constexpr qsizetype headerSize = 16 + 4 + 1 + 65; // salt, rs, idlen, keyid (RFC 8188 §2.1)
constexpr qsizetype tagSize = 16;
constexpr quint32 recordSize = 4096;

// What a message is made with. Left empty, salt and sender key are fresh and
// random, as every real message must have them; the other fields exist so
// that known answers (RFC 8291 Appendix A) and malformed messages can be made.
struct Options
{
    QByteArray salt; // 16 bytes; random if empty
    QByteArray senderPrivateKey; // big-endian scalar, up to 32 bytes
    QByteArray senderPublicKey; // 65-byte point; the pair is fresh if both are empty
    int paddingLength = 0; // zero bytes after the delimiter 0x02
    quint32 recordSize = MessageEncryption::recordSize; // written to the header as given
    // The whole record plaintext as given: no delimiter, no padding.
    bool rawRecord = false;
};

// A 65-byte uncompressed point as a P-256 public key; null when it is not
// one on the curve.
EvpPkeyPtr loadPublicKey(const QByteArray &point);

// RFC 8291 "aes128gcm": salt | rs | idlen 65 | as_public | one record, the
// encryption of plaintext || 0x02 || paddingLength zero bytes, then the tag.
// receiverKey is receiverPublicKey loaded and already checked on the curve.
// Empty when a key or the salt is unusable or OpenSSL fails; no OpenSSL
// error is left behind.
QByteArray encrypt(QByteArrayView plaintext, const EVP_PKEY *receiverKey, const QByteArray &receiverPublicKey,
                   const QByteArray &authSecret, const Options &options = {});
// The same, loading and checking the receiver's key first.
QByteArray encrypt(QByteArrayView plaintext, const QByteArray &receiverPublicKey, const QByteArray &authSecret,
                   const Options &options = {});

} // namespace Corvane::MessageEncryption

#endif
