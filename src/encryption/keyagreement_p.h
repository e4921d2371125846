// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library. It may
// change from version to version without notice, or even be removed.

#ifndef CORVANE_KEYAGREEMENT_P_H
#define CORVANE_KEYAGREEMENT_P_H

#include <QtCore/QByteArrayView>

namespace Corvane {

struct Decryptor;

constexpr int EcdhSecretSize = 32; // the X coordinate of a P-256 point

// The sender's public key (keyid, as_public) into decryptor.senderPoint;
// false, its OpenSSL error left queued, when the bytes do not encode a point
// of P-256.
bool decodeSenderPoint(Decryptor &decryptor, QByteArrayView publicBytes);

// RFC 8291 §3.1: ecdh_secret = ECDH(ua_private, as_public), of the own scalar
// and the decoded sender point; false, the OpenSSL error left queued, when
// the agreement fails.
bool agreeSecret(Decryptor &decryptor, unsigned char (&secret)[EcdhSecretSize]);

} // namespace Corvane

#endif
