// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library and its
// tools. It may change from version to version without notice.

#ifndef CORVANE_PROTOCOLRULES_P_H
#define CORVANE_PROTOCOLRULES_P_H

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

namespace Corvane::ProtocolRules {

// The limits both UnifiedPush protocols (D-Bus and Android) set on values.
constexpr qsizetype maxTokenBytes = 100;
constexpr qsizetype maxDescriptionBytes = 100;
constexpr qsizetype maxEndpointBytes = 1000;
constexpr qsizetype maxMessageBytes = 4096;
// A P-256 point, uncompressed (65 bytes), in base64url without padding.
constexpr qsizetype vapidKeyCharacters = 87;

// Not empty, and at most maxTokenBytes in UTF-8.
bool isToken(const QString &token);
// At most maxDescriptionBytes in UTF-8 (empty is allowed).
bool isDescription(const QString &description);
// An http or https URL with a host, at most maxEndpointBytes in UTF-8.
bool isEndpoint(const QString &endpoint);
// 1 to maxMessageBytes bytes.
bool isMessage(QByteArrayView message);
// An uncompressed P-256 point in base64url without padding, by its shape.
bool isVapidKey(const QString &key);
// D-Bus's rule for a well-known bus name: two or more dot-separated elements
// of [A-Za-z0-9_-], none empty or starting with a digit, at most 255
// characters. A unique name (":1.42") is not one.
bool isWellKnownBusName(const QString &name);

// The longest start of text whose UTF-8 fits in maxBytes, cut between
// characters, never inside a surrogate pair.
QString cutToUtf8Bytes(const QString &text, qsizetype maxBytes);

} // namespace Corvane::ProtocolRules

#endif
