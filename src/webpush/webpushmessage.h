// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_WEBPUSHMESSAGE_H
#define CORVANE_WEBPUSHMESSAGE_H

#include <Corvane/corvanewebpush_export.h>

#include <QtCore/QByteArray>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>

namespace Corvane {

class WebPushMessagePrivate;

/*!
    \class Corvane::WebPushMessage
    \brief A push message to send: the payload and how the push service
    should treat it (RFC 8030 §5).

    The payload is encrypted for the subscription with "aes128gcm" (RFC
    8291). Payload and padding together may hold at most maxPayloadSize()
    bytes, so that the encrypted body fits the 4096 bytes every push service
    takes. A subscription without keys takes only a message with neither
    payload nor padding, sent without a body. WebPushSender::send() checks
    every value before anything is sent.
*/
class CORVANEWEBPUSH_EXPORT WebPushMessage
{
public:
    //! How urgently the push service should deliver it (RFC 8030 §5.3).
    enum class Urgency {
        VeryLow,    //!< "very-low": on power and Wi-Fi
        Low,        //!< "low": on power or Wi-Fi
        Normal,     //!< "normal": the default
        High        //!< "high": at once, even on low battery
    };

    //! The most bytes of payload and padding one message carries: 3993.
    static constexpr int maxPayloadSize() { return 3993; }
    //! The default time to live, four weeks in seconds, as the npm web-push package has it.
    static constexpr int defaultTtl() { return 4 * 7 * 24 * 60 * 60; }

    //! A message with \a payload (empty is allowed), the default TTL, normal urgency, no topic.
    explicit WebPushMessage(const QByteArray &payload = QByteArray());
    ~WebPushMessage();
    WebPushMessage(const WebPushMessage &other);
    WebPushMessage &operator=(const WebPushMessage &other);
    WebPushMessage(WebPushMessage &&other) noexcept;
    WebPushMessage &operator=(WebPushMessage &&other) noexcept;

    QByteArray payload() const;
    void setPayload(const QByteArray &payload);

    //! Seconds the push service keeps the message for an offline receiver ("TTL"); 0 and up.
    int ttl() const;
    void setTtl(int seconds);

    //! The "Urgency" header.
    Urgency urgency() const;
    void setUrgency(Urgency urgency);

    /*! The "Topic" header: a newer message with the same topic replaces one
        still waiting. At most 32 characters of base64url's alphabet; empty
        for none. */
    QString topic() const;
    void setTopic(const QString &topic);

    //! Zero bytes added after the payload inside the encryption, to hide its length.
    int paddingLength() const;
    void setPaddingLength(int bytes);

    /*! Why the message cannot be sent, or empty when it can: a TTL below 0,
        a topic that breaks RFC 8030's rule, negative padding, or payload and
        padding beyond maxPayloadSize(). */
    QString errorString() const;

private:
    QSharedDataPointer<WebPushMessagePrivate> d;
};

} // namespace Corvane

#endif
