// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "protocolrules_p.h"

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

namespace Corvane::ProtocolRules {

namespace {

// Tests values against the size and shape limits of the protocol, and shortens text to fit such a
// limit. The functions share no state, and the tests answer only yes or no, without a reason. Text
// limits count UTF-8 bytes, except for the key and the bus name, which count characters.
qsizetype utf8Size(const QString &text)
{
    return text.toUtf8().size();
}

} // namespace

bool isToken(const QString &token)
{
    return !token.isEmpty() && utf8Size(token) <= maxTokenBytes;
}

bool isDescription(const QString &description)
{
    return utf8Size(description) <= maxDescriptionBytes;
}

bool isEndpoint(const QString &endpoint)
{
    if (utf8Size(endpoint) > maxEndpointBytes)
        return false;
    const QUrl url(endpoint);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
            && !url.host().isEmpty();
}

bool isMessage(QByteArrayView message)
{
    return !message.isEmpty() && message.size() <= maxMessageBytes;
}

bool isVapidKey(const QString &key)
{
    // 65 bytes are 520 bits, at 6 bits a character 87 characters. The padded form has 88 and is
    // refused here.
    if (key.size() != vapidKeyCharacters)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(
            key.toLatin1(),
            QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded && (*decoded).size() == 65 && (*decoded).at(0) == '\x04';
}

bool isWellKnownBusName(const QString &name)
{
    if (name.isEmpty() || name.size() > 255)
        return false;
    qsizetype elements = 0;
    qsizetype elementStart = 0;
    // Runs one step past the last character, so that the end of the name closes the last element
    // just as a dot does.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name.at(i) == QLatin1Char('.')) {
            // An element is empty after a leading, doubled or trailing dot. For "org.a." both i
            // and elementStart are 6 at the end, and testing that first keeps at() in range.
            if (i == elementStart || name.at(elementStart).isDigit())
                return false;
            ++elements;
            elementStart = i + 1;
            continue;
        }
        const char16_t c = name.at(i).unicode();
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
                || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (!allowed)
            return false;
    }
    return elements >= 2;
}

QString cutToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size()
                && QChar::isLowSurrogate(text.at(i + 1).unicode());
        // A lone surrogate becomes U+FFFD in UTF-8: three bytes.
        const qsizetype size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        // Stops at the first character that does not fit, even if a later one would. With maxBytes
        // 5, "aé€" counts 1 + 2 = 3, then 6 is too many, and "aé" remains.
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += pair ? 2 : 1;
    }
    return i == text.size() ? text : text.left(i);
}

} // namespace Corvane::ProtocolRules
