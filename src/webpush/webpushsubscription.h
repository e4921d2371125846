// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_WEBPUSHSUBSCRIPTION_H
#define CORVANE_WEBPUSHSUBSCRIPTION_H

#include <Corvane/corvanewebpush_export.h>

#include <QtCore/QByteArray>
#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

namespace Corvane {

class WebPushSubscriptionPrivate;

/*!
    \class Corvane::WebPushSubscription
    \brief Where and for whom a Web Push message goes: the push endpoint and
    the receiver's content-encryption keys.

    It is read from and written as the JSON of a browser's
    PushSubscription.toJSON(), which is also what the QML type
    PushRegistration offers as \c subscription and Connector::subscriptionJson()
    gives:

    \code
    {"endpoint":"https://…","keys":{"auth":"…","p256dh":"…"}}
    \endcode

    The keys are checked when the value is made: "p256dh" must be a 65-byte
    uncompressed point on P-256 and "auth" 16 bytes, and the endpoint an
    http or https URL with a host and no user info. An invalid value says why
    in errorString().

    A subscription may also be the endpoint alone (no "keys" in the JSON, or
    the one-argument constructor): it takes only an empty message, which
    goes out unencrypted and without a body (RFC 8030 §5), as npm web-push
    sends one; WebPushSender refuses a payload or padding for it, since
    there is nothing to encrypt them with. A subscription is a value; copies share the parsed key,
    so a server that keeps one per client pays for the check once.
*/
class CORVANEWEBPUSH_EXPORT WebPushSubscription
{
public:
    //! An invalid subscription.
    WebPushSubscription();
    /*! A subscription for \a endpoint with the receiver's public key \a p256dh
        (65 bytes) and authentication secret \a auth (16 bytes); check isValid(). */
    WebPushSubscription(const QString &endpoint, const QByteArray &p256dh, const QByteArray &auth);
    /*! A subscription for \a endpoint without the receiver's keys: it takes
        only empty messages; check isValid(). */
    explicit WebPushSubscription(const QString &endpoint);
    ~WebPushSubscription();
    WebPushSubscription(const WebPushSubscription &other);
    WebPushSubscription &operator=(const WebPushSubscription &other);
    WebPushSubscription(WebPushSubscription &&other) noexcept;
    WebPushSubscription &operator=(WebPushSubscription &&other) noexcept;

    /*! Reads the JSON text of a PushSubscription; "expirationTime" and
        members it does not know are allowed. Check isValid(). */
    static WebPushSubscription fromJson(const QByteArray &json);
    //! The same from a parsed JSON object.
    static WebPushSubscription fromJsonObject(const QJsonObject &object);

    //! Whether endpoint and keys passed the checks.
    bool isValid() const;
    //! Whether it has the receiver's keys, so that a payload can be encrypted for it.
    bool hasKeys() const;
    //! Why the value is not valid; empty when it is.
    QString errorString() const;

    //! The push endpoint URL.
    QString endpoint() const;
    //! The receiver's 65-byte public key ("p256dh"); empty without keys.
    QByteArray p256dh() const;
    //! The receiver's 16-byte authentication secret ("auth"); empty without keys.
    QByteArray auth() const;

    //! The compact JSON text, as a browser's toJSON() shapes it ("endpoint" alone without keys); empty when invalid.
    QByteArray toJson() const;
    //! The same as a JSON object; empty when invalid.
    QJsonObject toJsonObject() const;

    //! Whether endpoint and keys are the same.
    bool operator==(const WebPushSubscription &other) const;
    bool operator!=(const WebPushSubscription &other) const { return !(*this == other); }

private:
    friend class WebPushSubscriptionPrivate;
    QExplicitlySharedDataPointer<WebPushSubscriptionPrivate> d;
};

} // namespace Corvane

#endif
