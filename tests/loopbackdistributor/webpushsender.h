// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTING_WEBPUSHSENDER_H
#define CORVANE_TESTING_WEBPUSHSENDER_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtNetwork/QNetworkAccessManager>

#include <optional>
#include <utility>

class QProcess;

namespace Corvane::Testing {

// Where a push goes: an endpoint and the subscription's keys (raw bytes).
struct PushTarget
{
    QString endpoint;
    QByteArray p256dh;
    QByteArray auth;
};

// A request as web-push built it, to be sent as it is or altered.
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
    int status = 0;
    QByteArray location;
    QByteArray reason;
};

struct VapidKeys
{
    QString publicKey;
    QString privateKey;
};

// The npm package web-push, pinned and installed into the build directory,
// as the sender no one here wrote: webpushrequest.js makes requests for the
// test to send (altered or not), examples/demo/send-webpush.js sends them
// itself.
class WebPushSender
{
public:
    WebPushSender();

    // False when npm or node was not found at configure time.
    bool isAvailable() const;

    std::optional<PushRequest> request(const PushTarget &target, const QStringList &options = {});
    PushAnswer send(const PushRequest &request, const QString &endpoint);
    // One message through send-webpush.js; true on 201.
    bool sendWithWebPush(const PushTarget &target, const QString &payload, const QStringList &options = {});
    std::optional<VapidKeys> newVapidKeys();

private:
    void runNode(QProcess &node, const QString &script, const QStringList &arguments);

    QNetworkAccessManager m_network;
};

} // namespace Corvane::Testing

#endif
