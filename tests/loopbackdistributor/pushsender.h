// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTING_PUSHSENDER_H
#define CORVANE_TESTING_PUSHSENDER_H

#include <Corvane/vapidkeypair.h>
#include <Corvane/webpushmessage.h>
#include <Corvane/webpushsender.h>
#include <Corvane/webpushsubscription.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtNetwork/QNetworkAccessManager>

#include <optional>
#include <utility>

namespace Corvane::Testing {

// A request as the sending library built it, to be posted as it is or altered.
struct PushRequest
{
    QByteArray method;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    void removeHeader(const QByteArray &name);
    QByteArray header(const QByteArray &name) const;
};

struct PushAnswer
{
    int status = 0; // 0: no answer
    QByteArray location;
    QByteArray reason;
};

// A message as the tests send it: kept for a minute by the push service.
WebPushMessage pushMessage(const QByteArray &payload = QByteArrayLiteral("Hello from the sender"), int ttl = 60);

// Corvane::WebPushSender aimed at the distributor's push endpoint, as an
// application server aims it: messages it sends itself, and the requests it
// would post, for a test that alters them or posts one many times. A key pair
// signs with the subject mailto:test@example.org; a null one sends unsigned.
class PushSender
{
public:
    PushSender();

    PushAnswer deliver(const WebPushSubscription &subscription, const WebPushMessage &message,
                       const VapidKeyPair &signer = {});
    std::optional<PushRequest> request(const WebPushSubscription &subscription, const WebPushMessage &message,
                                       const VapidKeyPair &signer = {});
    PushAnswer send(const PushRequest &request, const QString &endpoint);

private:
    WebPushSender m_sender;
    QNetworkAccessManager m_network;
};

} // namespace Corvane::Testing

#endif
