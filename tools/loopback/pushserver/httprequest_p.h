// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the push server's API: the HTTP/1.1 request head (RFC 9112 §2-5).

#ifndef CORVANE_LOOPBACK_HTTPREQUEST_P_H
#define CORVANE_LOOPBACK_HTTPREQUEST_P_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <utility>

namespace Corvane::Loopback {

struct HttpRequestHead
{
    QByteArray method;
    // In origin form (path and query): an absolute-form target (RFC 9112
    // section 3.2.2) is taken as its path and query.
    QByteArray target;
    QByteArray version; // "HTTP/1.1" or "HTTP/1.0"
    // In the order received; names in lower case, values without surrounding white space.
    QList<std::pair<QByteArray, QByteArray>> fields;

    // The value of the field; null when it is absent. Repeated fields are
    // joined with ", " (RFC 9110 §5.3).
    QByteArray field(const QByteArray &lowerCaseName) const;
    bool hasField(const QByteArray &lowerCaseName) const;
};

// A head larger than this is refused: a push request has a few short fields.
constexpr qsizetype maxHeadSize = 16 * 1024;

enum class HeadParse { Incomplete, Complete, Malformed };

// Parses the head at the start of buffer. On Complete, *headSize is the
// number of bytes it took, CRLF CRLF included; on Malformed, *reason says
// why in one line. A line that ends in a bare LF is Malformed as soon as it
// arrives, as is an HTTP/1.1 head without exactly one Host field.
HeadParse parseRequestHead(const QByteArray &buffer, HttpRequestHead *head, qsizetype *headSize,
                           QString *reason);

// Text from a request, made fit for a one-line reason: control characters
// and non-ASCII bytes become '?', and it is cut after a few dozen characters.
QString printable(const QByteArray &text);

} // namespace Corvane::Loopback

#endif
