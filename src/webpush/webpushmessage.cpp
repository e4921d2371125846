// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "webpushmessage.h"

#include <QtCore/QSharedData>

#include <algorithm>

namespace Corvane {

// Holds the values of a push message in data that copies share until one of them is changed. The
// setters store what they are given without checking it; errorString() judges all values together,
// so its answer holds only until the next setter call.
class WebPushMessagePrivate : public QSharedData
{
public:
    QByteArray payload;
    int ttl = WebPushMessage::defaultTtl();
    WebPushMessage::Urgency urgency = WebPushMessage::Urgency::Normal;
    QString topic;
    int paddingLength = 0;
};

namespace {

// RFC 8030 §5.4: at most 32 characters of the URL and filename safe base64 alphabet.
bool isTopic(const QString &topic)
{
    // An empty topic passes, as it means that there is none. The ranges are spelled out because
    // QChar's own letter test would also accept letters outside ASCII.
    return topic.size() <= 32 && std::all_of(topic.cbegin(), topic.cend(), [](QChar c) {
               const char16_t u = c.unicode();
               return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                       || u == u'-' || u == u'_';
           });
}

} // namespace

WebPushMessage::WebPushMessage(const QByteArray &payload)
    : d(new WebPushMessagePrivate)
{
    d->payload = payload;
}

WebPushMessage::~WebPushMessage() = default;
WebPushMessage::WebPushMessage(const WebPushMessage &other) = default;
WebPushMessage &WebPushMessage::operator=(const WebPushMessage &other) = default;
// A moved-from message has no private data left: it must be assigned anew before its accessors are
// used.
WebPushMessage::WebPushMessage(WebPushMessage &&other) noexcept = default;
WebPushMessage &WebPushMessage::operator=(WebPushMessage &&other) noexcept = default;

QByteArray WebPushMessage::payload() const
{
    return d->payload;
}

// As in the other setters, writing through d first detaches it, so copies made earlier keep their
// old value.
void WebPushMessage::setPayload(const QByteArray &payload)
{
    d->payload = payload;
}

int WebPushMessage::ttl() const
{
    return d->ttl;
}

void WebPushMessage::setTtl(int seconds)
{
    d->ttl = seconds;
}

WebPushMessage::Urgency WebPushMessage::urgency() const
{
    return d->urgency;
}

void WebPushMessage::setUrgency(Urgency urgency)
{
    d->urgency = urgency;
}

QString WebPushMessage::topic() const
{
    return d->topic;
}

void WebPushMessage::setTopic(const QString &topic)
{
    d->topic = topic;
}

int WebPushMessage::paddingLength() const
{
    return d->paddingLength;
}

void WebPushMessage::setPaddingLength(int bytes)
{
    d->paddingLength = bytes;
}

// Checks run in a fixed order and the first one that fails gives the text.
QString WebPushMessage::errorString() const
{
    if (d->ttl < 0)
        return QStringLiteral("the TTL is negative");
    if (!isTopic(d->topic))
        return QStringLiteral("the topic is not at most 32 characters of base64url");
    // Has to precede the size check: a padding of -10 would otherwise let 4000 bytes of payload
    // through as 3990.
    if (d->paddingLength < 0)
        return QStringLiteral("the padding length is negative");
    // Exactly the maximum is allowed: 3990 bytes with 3 of padding pass, with 4 they do not.
    if (d->payload.size() + qsizetype(d->paddingLength) > maxPayloadSize())
        return QStringLiteral("%1 bytes of payload and %2 of padding exceed the %3 bytes a message holds")
                .arg(d->payload.size())
                .arg(d->paddingLength)
                .arg(maxPayloadSize());
    return {};
}

} // namespace Corvane
