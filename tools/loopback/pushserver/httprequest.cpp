// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "httprequest_p.h"

#include <algorithm>

namespace Corvane::Loopback {

namespace {

// Turns the bytes at the start of a connection's buffer into an HttpRequestHead, or refuses them
// with a one-line reason. parseRequestHead() keeps nothing between calls: after Incomplete, the
// caller calls again with the same bytes and more appended. It settles where the head ends, then
// gives the first line to parseRequestLine() and the later ones to parseField(), which fill the
// head. Names are stored in lower case, so field() and hasField() compare exactly and find nothing
// for a name with capitals.
constexpr qsizetype maxPrintable = 64;

// tchar of RFC 9110 §5.6.2.
bool isTokenCharacter(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    static const QByteArray others = "!#$%&'*+-.^_`|~";
    return others.contains(c);
}

bool isToken(const QByteArray &text)
{
    // The loop alone would accept empty text; an empty method must fail here.
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isTokenCharacter(c))
            return false;
    }
    return true;
}

// field-value of RFC 9110 §5.5: visible characters, space and tab; bytes
// from 0x80 are obs-text and allowed. No other control character.
bool isFieldValue(const QByteArray &value)
{
    for (const char c : value) {
        // char may be signed: without the cast a byte such as 0xE9 would be negative, count as
        // less than 0x20 and be refused.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

// absolute-form (RFC 9112 section 3.2.2): "http://authority/path?query" is
// taken as "/path?query", whatever the authority (the Host rule still holds).
bool toOriginForm(QByteArray *target)
{
    const QByteArray lower = target->toLower();
    qsizetype start = 0;
    if (lower.startsWith("http://"))
        start = 7;
    else if (lower.startsWith("https://"))
        start = 8;
    else
        return false;
    const qsizetype end = target->indexOf('/', start);
    const qsizetype query = target->indexOf('?', start);
    const qsizetype authorityEnd = end < 0 ? query : (query < 0 ? end : qMin(end, query));
    if (authorityEnd == start || target->size() == start)
        return false;
    if (authorityEnd < 0)
        *target = "/";
    else if (authorityEnd == query)
        *target = '/' + target->mid(query);
    else
        *target = target->mid(end);
    return true;
}

bool parseRequestLine(const QByteArray &line, HttpRequestHead *head, QString *reason)
{
    const QList<QByteArray> parts = line.split(' ');
    // Each single space splits, so two in a row give an empty part: "GET  / HTTP/1.1" has four
    // parts and fails.
    if (parts.size() != 3) {
        *reason = QStringLiteral("Malformed request line");
        return false;
    }
    if (!isToken(parts.at(0))) {
        *reason = QStringLiteral("Malformed method");
        return false;
    }
    QByteArray target = parts.at(1);
    if (!target.startsWith('/') && !toOriginForm(&target)) {
        *reason = QStringLiteral("The request target must be a path or an absolute http URI");
        return false;
    }
    for (const char c : target) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f) {
            *reason = QStringLiteral("Malformed request target");
            return false;
        }
    }
    if (parts.at(2) != "HTTP/1.1" && parts.at(2) != "HTTP/1.0") {
        *reason = QStringLiteral("Not HTTP/1.1");
        return false;
    }
    // Written only after every check, so a refused request line leaves the method empty, which
    // logAnswer() shows as "(malformed)".
    head->method = parts.at(0);
    head->target = target;
    head->version = parts.at(2);
    return true;
}

bool parseField(const QByteArray &line, HttpRequestHead *head, QString *reason)
{
    const qsizetype colon = line.indexOf(':');
    // A name with white space before the colon is a smuggling vector (RFC 9112 §5.1).
    if (colon <= 0 || !isToken(line.left(colon))) {
        *reason = QStringLiteral("Malformed header field");
        return false;
    }
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (!isFieldValue(value)) {
        *reason = QStringLiteral("Control character in a header field");
        return false;
    }
    head->fields.append({line.left(colon).toLower(), value});
    return true;
}

} // namespace

QByteArray HttpRequestHead::field(const QByteArray &lowerCaseName) const
{
    QByteArray value;
    bool found = false;
    for (const auto &[name, fieldValue] : fields) {
        if (name != lowerCaseName)
            continue;
        if (found)
            value += ", ";
        value += fieldValue;
        found = true;
    }
    // A field that was sent with an empty value must not look absent: checkHead() tells the two
    // apart with isNull().
    if (found && value.isNull())
        value = QByteArray("");
    return value;
}

bool HttpRequestHead::hasField(const QByteArray &lowerCaseName) const
{
    for (const auto &field : fields) {
        if (field.first == lowerCaseName)
            return true;
    }
    return false;
}

HeadParse parseRequestHead(const QByteArray &buffer, HttpRequestHead *head, qsizetype *headSize,
                           QString *reason)
{
    // A bare LF is refused when it arrives: a head of such lines would never
    // end in CR LF CR LF and would only wait for its deadline.
    for (qsizetype i = buffer.indexOf('\n'); i >= 0; i = buffer.indexOf('\n', i + 1)) {
        if (i == 0 || buffer.at(i - 1) != '\r') {
            *reason = QStringLiteral("A line of the request head does not end in CR LF");
            return HeadParse::Malformed;
        }
        // This LF and the one before it were both found to follow a CR, so an LF two bytes back
        // means CR LF CR LF. The earliest place for its last byte is index 3.
        if (i >= 3 && buffer.at(i - 2) == '\n')
            break; // the end of the head; what follows is the body
    }
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // With 16384 bytes and no end in sight the complete head would exceed the limit, so
        // waiting is pointless. A complete head of exactly 16384 bytes still passes the check
        // below.
        if (buffer.size() >= maxHeadSize) {
            *reason = QStringLiteral("Request head larger than %1 bytes").arg(maxHeadSize);
            return HeadParse::Malformed;
        }
        return HeadParse::Incomplete;
    }
    if (end + 4 > maxHeadSize) {
        *reason = QStringLiteral("Request head larger than %1 bytes").arg(maxHeadSize);
        return HeadParse::Malformed;
    }
    *head = HttpRequestHead();
    // The cut at end drops the closing CR LF CR LF, which is why the last line has no CR to chop.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        // Every line but the last lost its LF to split(); each must have ended in CR LF.
        if (i + 1 < lines.size()) {
            if (!line.endsWith('\r')) {
                *reason = QStringLiteral("A line of the request head does not end in CR LF");
                return HeadParse::Malformed;
            }
            line.chop(1);
        }
        // The CR of each line ending is gone by now, so one found here stands inside a line.
        if (line.contains('\r') || line.contains('\0')) {
            *reason = QStringLiteral("Stray CR or NUL in the request head");
            return HeadParse::Malformed;
        }
        if (i == 0) {
            if (!parseRequestLine(line, head, reason))
                return HeadParse::Malformed;
            continue;
        }
        // obs-fold (RFC 9112 §5.2) is refused rather than unfolded.
        if (line.startsWith(' ') || line.startsWith('\t')) {
            *reason = QStringLiteral("Folded header field");
            return HeadParse::Malformed;
        }
        if (!parseField(line, head, reason))
            return HeadParse::Malformed;
    }
    // RFC 9112 section 3.2: exactly one Host in HTTP/1.1, at most one before.
    const auto hosts = std::count_if(head->fields.cbegin(), head->fields.cend(),
                                     [](const auto &field) { return field.first == "host"; });
    if (hosts > 1 || (hosts == 0 && head->version == "HTTP/1.1")) {
        *reason = hosts > 1 ? QStringLiteral("More than one Host header field")
                            : QStringLiteral("No Host header field in an HTTP/1.1 request");
        return HeadParse::Malformed;
    }
    *headSize = end + 4;
    return HeadParse::Complete;
}

QString printable(const QByteArray &text)
{
    QString result;
    // The cut counts bytes: 70 bytes give 64 characters and then "...".
    for (const char c : text.left(maxPrintable)) {
        const auto u = static_cast<unsigned char>(c);
        result += (u < 0x20 || u >= 0x7f) ? QLatin1Char('?') : QLatin1Char(c);
    }
    if (text.size() > maxPrintable)
        result += QStringLiteral("...");
    return result;
}

} // namespace Corvane::Loopback
