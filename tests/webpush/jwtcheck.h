// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTS_JWTCHECK_H
#define CORVANE_TESTS_JWTCHECK_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>

namespace Corvane::Testing {

// The claims of an ES256 JWT whose header is {"typ":"JWT","alg":"ES256"} and
// whose signature verifies with the 65-byte public key; empty otherwise.
// Checked with OpenSSL alone, apart from the library's signing code.
QJsonObject verifiedClaims(const QByteArray &jwt, const QByteArray &publicKey);
// Splits "vapid t=JWT, k=KEY" (RFC 8292 §3); false when it is not so shaped.
bool splitVapidAuthorization(const QByteArray &header, QByteArray *jwt, QByteArray *key);

} // namespace Corvane::Testing

#endif
