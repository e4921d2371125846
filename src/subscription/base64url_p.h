// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane libraries. It
// may change from version to version without notice.

#ifndef CORVANE_BASE64URL_P_H
#define CORVANE_BASE64URL_P_H

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

namespace Corvane::Base64Url {

// base64url without padding, as Web Push writes keys (RFC 8291 §2, RFC 8292 §3.2).
QByteArray encode(QByteArrayView bytes);
// The URL and filename safe alphabet only; trailing '=' is tolerated. False
// for any other character, leaving bytes alone.
bool decode(QByteArrayView text, QByteArray *bytes);

} // namespace Corvane::Base64Url

#endif
