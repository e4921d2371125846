// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_WEBPUSHSENDER_P_H
#define CORVANE_WEBPUSHSENDER_P_H

#include "webpushsender.h"

#include "encryptionpool_p.h"
#include "pushtransport_p.h"
#include "vapidtoken_p.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>


#include <functional>
#include <memory>

namespace Corvane {

// A message ready to post: what send() builds before anything leaves.
struct PreparedRequest
{
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool encrypted = true; // false: the empty push to a subscription without keys
    QString error; // set when the message must not be sent
    WebPushReply::Result refusal = WebPushReply::InvalidRequest;
};

class WebPushSenderPrivate
{
public:
    static WebPushSenderPrivate *get(WebPushSender *sender) { return sender->d; }

    explicit WebPushSenderPrivate(WebPushSender *q);

    // Checks, encrypts and signs; no network. The benchmark times this alone.
    PreparedRequest prepare(const WebPushSubscription &subscription, const WebPushMessage &message);
    // All of it but the encryption, which is the part that may go to a worker thread.
    PreparedRequest prepareHead(const WebPushSubscription &subscription, const WebPushMessage &message);
    // Thread-safe: touches nothing of the sender's.
    static QByteArray encryptBody(const WebPushSubscription &subscription, const WebPushMessage &message);
    static QString encryptionFailure();

    // The push service a request goes to, as connections are shared: scheme, host and port.
    static QByteArray serviceOf(const QUrl &endpoint);

    WebPushSender *q;
    PushTransport transport;
    VapidKeyPair keys;
    QString subject;
    int tokenLifetime = 12 * 60 * 60;
    bool plainHttpAllowed = false;
    int timeout = 30000;
    QSslConfiguration sslConfiguration = QSslConfiguration::defaultConfiguration();
    QUrl proxy;
    Vapid::TokenCache tokens;
    int threadCount = 0;
    // Destroyed before the transport, waiting for the encryptions under way.
    std::unique_ptr<EncryptionPool> workers;
    // Seconds since the epoch; tests move it.
    std::function<qint64()> now;
};

} // namespace Corvane

#endif
