// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "webpushsender.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace Qt::StringLiterals;

namespace Corvane::Testing {

namespace {

// Has Node scripts build or send web push messages, and sends the built ones through Qt's network
// stack. request() turns a script's JSON into a PushRequest, which a caller may alter before
// send() carries it to an endpoint; sendWithWebPush() leaves both steps to a script and reads only
// its exit. The scripts go through runNode(), which blocks without an event loop, while send()
// runs one as it waits. An endpoint served by the calling thread can therefore answer send() but
// not sendWithWebPush().
constexpr int senderTimeout = 15000;

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QStringList targetArguments(const PushTarget &target)
{
    // The raw keys travel as unpadded base64url: a 65-byte p256dh becomes 87 characters, a 16-byte
    // auth 22.
    return {u"--endpoint="_s + target.endpoint, u"--key="_s + base64Url(target.p256dh),
            u"--auth="_s + base64Url(target.auth)};
}

} // namespace

void PushRequest::removeHeader(const QByteArray &name)
{
    // Drops every header of that name, whatever its case, whereas header() returns the first
    // match.
    headers.removeIf([&name](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QByteArray PushRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

WebPushSender::WebPushSender()
{
    // A proxy set for the system or the application must not come between the test and its
    // endpoint.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

bool WebPushSender::isAvailable() const
{
    return QFile::exists(QStringLiteral(CORVANE_WEBPUSH_DIR "/node_modules/web-push/package.json"));
}

void WebPushSender::runNode(QProcess &node, const QString &script, const QStringList &arguments)
{
    node.setWorkingDirectory(QStringLiteral(CORVANE_WEBPUSH_DIR));
    node.start(QStringLiteral(CORVANE_NODE), QStringList{script} + arguments);
    // After 15 seconds the script is killed, and the second wait collects it, so that callers read
    // CrashExit as its exit status. After a normal end the second wait returns at once.
    if (!node.waitForFinished(senderTimeout))
        node.kill();
    node.waitForFinished(senderTimeout);
}

std::optional<PushRequest> WebPushSender::request(const PushTarget &target, const QStringList &options)
{
    QProcess node;
    runNode(node, QStringLiteral(CORVANE_REQUEST_SCRIPT), targetArguments(target) + options);
    if (node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0) {
        qInfo("webpushrequest.js: %s", node.readAllStandardError().constData());
        return std::nullopt;
    }
    const QJsonObject object = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    PushRequest request;
    request.method = object.value(u"method"_s).toString().toLatin1();
    const QJsonObject headers = object.value(u"headers"_s).toObject();
    // Values go through QVariant because a JSON number, such as 60, would give an empty string
    // from QJsonValue::toString().
    for (auto header = headers.begin(); header != headers.end(); ++header) {
        // The network stack sets the length from the body it sends.
        if (header.key().compare(u"Content-Length"_s, Qt::CaseInsensitive) != 0)
            request.headers.append({header.key().toLatin1(), header.value().toVariant().toString().toLatin1()});
    }
    request.body = QByteArray::fromBase64(object.value(u"body"_s).toString().toLatin1());
    return request;
}

PushAnswer WebPushSender::send(const PushRequest &request, const QString &endpoint)
{
    QNetworkRequest networkRequest{QUrl(endpoint)};
    // setRawHeader() replaces an earlier value, so of two entries with one name the last is sent.
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(networkRequest, request.method, request.body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // A timeout gives status 0, and so does a failed connection, which finishes without a status
    // code. An HTTP refusal finishes too, with its status and body.
    if (!finished.wait(senderTimeout))
        return {};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Location"),
            reply->readAll().trimmed()};
}

bool WebPushSender::sendWithWebPush(const PushTarget &target, const QString &payload, const QStringList &options)
{
    QProcess node;
    runNode(node, QStringLiteral(CORVANE_SENDER_SCRIPT),
            targetArguments(target) + QStringList{u"--payload="_s + payload} + options);
    if (node.exitCode() != 0)
        qInfo("send-webpush.js: %s%s", node.readAllStandardOutput().constData(), node.readAllStandardError().constData());
    return node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0;
}

std::optional<VapidKeys> WebPushSender::newVapidKeys()
{
    QProcess node;
    runNode(node, QStringLiteral(CORVANE_REQUEST_SCRIPT), {u"--generate-vapid-keys"_s});
    if (node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0)
        return std::nullopt;
    const QJsonObject keys = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    return VapidKeys{keys.value(u"publicKey"_s).toString(), keys.value(u"privateKey"_s).toString()};
}

} // namespace Corvane::Testing
