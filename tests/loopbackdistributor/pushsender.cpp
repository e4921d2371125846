// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "pushsender.h"

#include "webpushsender_p.h"

#include <Corvane/webpushreply.h>

#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace Qt::StringLiterals;

namespace Corvane::Testing {

namespace {

// Sends push messages in two ways: deliver() leaves all to the library's sender, while request()
// has it build the HTTP request only, which send() posts over a plain network manager, altered or
// not. Both sending methods block in a local event loop for a bounded time, and without an answer
// they return a default PushAnswer, whose status is 0.
constexpr int senderTimeout = 15000; // ms

} // namespace

void PushRequest::removeHeader(const QByteArray &name)
{
    // Takes out every entry of that name in whatever case, so a header appended afterwards is the
    // only one.
    headers.removeIf([&name](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QByteArray PushRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        // The first match wins, and a missing header reads the same as an empty one.
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

WebPushMessage pushMessage(const QByteArray &payload, int ttl)
{
    WebPushMessage message(payload);
    message.setTtl(ttl);
    return message;
}

PushSender::PushSender()
{
    m_sender.setVapidSubject(u"mailto:test@example.org"_s);
    m_sender.setTimeout(senderTimeout);
    m_network.setProxy(QNetworkProxy::NoProxy);
}

PushAnswer PushSender::deliver(const WebPushSubscription &subscription, const WebPushMessage &message,
                               const VapidKeyPair &signer)
{
    // Set for each message, so the signer of an earlier call does not carry over to one that is
    // meant to be unsigned.
    m_sender.setVapidKeyPair(signer);
    const std::unique_ptr<WebPushReply> reply(m_sender.send(subscription, message));
    QSignalSpy finished(reply.get(), &WebPushReply::finished);
    // The sender's own timeout ends it before this one.
    if (!finished.isValid() || !finished.wait(2 * senderTimeout))
        return {};
    if (reply->result() != WebPushReply::Delivered)
        qInfo("not delivered: %s", qPrintable(reply->errorString()));
    return {reply->httpStatus(), reply->location().toUtf8(), reply->errorString().toUtf8()};
}

std::optional<PushRequest> PushSender::request(const WebPushSubscription &subscription,
                                               const WebPushMessage &message, const VapidKeyPair &signer)
{
    m_sender.setVapidKeyPair(signer);
    const PreparedRequest prepared = WebPushSenderPrivate::get(&m_sender)->prepare(subscription, message);
    if (!prepared.error.isEmpty()) {
        qInfo("no request: %s", qPrintable(prepared.error));
        return std::nullopt;
    }
    PushRequest request{"POST", {}, prepared.body};
    request.headers = prepared.headers;
    return request;
}

PushAnswer PushSender::send(const PushRequest &request, const QString &endpoint)
{
    QNetworkRequest networkRequest{QUrl(endpoint)};
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(networkRequest, request.method, request.body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.isValid() || !finished.wait(senderTimeout))
        return {};
    // A 4xx or 5xx answer finishes the reply too, so its status and body come back as those of a
    // 201 do. When no HTTP response came, the attribute is an invalid QVariant and converts to 0.
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Location"),
            reply->readAll().trimmed()};
}

} // namespace Corvane::Testing
