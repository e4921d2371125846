// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "webpushreply_p.h"

#include "logging_p.h"
#include "pushanswer_p.h"

#include <QtCore/QDateTime>
#include <QtNetwork/QNetworkReply>

namespace Corvane {

WebPushReplyPrivate::WebPushReplyPrivate(WebPushReply *q)
    : q(q)
{
    deadline.setSingleShot(true);
}

void WebPushReplyPrivate::track(QNetworkReply *reply, qsizetype size, int timeout)
{
    networkReply = reply;
    bodySize = size;
    QObject::connect(reply, &QNetworkReply::uploadProgress, q, [this](qint64 sent, qint64) {
        bytesSent = std::max(bytesSent, sent);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, q, [this] { readBody(); });
    QObject::connect(reply, &QNetworkReply::finished, q, [this] { networkFinished(); });
    QObject::connect(&deadline, &QTimer::timeout, q, [this] { timedOut(); });
    deadline.start(timeout);
}

void WebPushReplyPrivate::refuse(WebPushReply::Result refusal, const QString &reason)
{
    QMetaObject::invokeMethod(
            q, [this, refusal, reason] { finish(refusal, reason); }, Qt::QueuedConnection);
}

void WebPushReplyPrivate::readBody()
{
    if (!networkReply)
        return;
    // The body is read as it comes and mostly dropped: a push service that
    // answers with gigabytes costs neither the memory nor the time.
    while (networkReply->bytesAvailable() > 0) {
        const QByteArray chunk = networkReply->read(16 * 1024);
        if (chunk.isEmpty())
            break;
        if (keptBody.size() < keptBodyBytes)
            keptBody.append(chunk.left(keptBodyBytes - keptBody.size()));
        bodyBytesRead += chunk.size();
        if (bodyBytesRead > maxBodyBytes) {
            // No push service answers so; whatever its status said, the
            // answer is not one to believe.
            httpStatus = networkReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            return finish(WebPushReply::NetworkError,
                          QStringLiteral("the push service's answer (status %1) went on beyond %2 bytes; "
                                         "it was not read further")
                                  .arg(httpStatus)
                                  .arg(maxBodyBytes));
        }
    }
}

void WebPushReplyPrivate::networkFinished()
{
    if (result != WebPushReply::Pending)
        return;
    readBody();
    if (result == WebPushReply::Pending)
        judge();
}

void WebPushReplyPrivate::timedOut()
{
    if (result != WebPushReply::Pending)
        return;
    const QVariant status = networkReply ? networkReply->attribute(QNetworkRequest::HttpStatusCodeAttribute)
                                         : QVariant();
    // An answer whose head arrived still counts; one that never came does not.
    if (status.isValid())
        return judge();
    finish(WebPushReply::NetworkError,
           QStringLiteral("the push service did not answer within %1 ms").arg(deadline.interval()));
}

void WebPushReplyPrivate::judge()
{
    if (result != WebPushReply::Pending || !networkReply)
        return;
    QNetworkReply *reply = networkReply;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    httpStatus = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    location = QString::fromUtf8(reply->rawHeader("Location"));
    if (httpStatus == 0) {
        return finish(WebPushReply::NetworkError, reply->errorString());
    }
    const WebPushReply::Result outcome = PushAnswer::resultForStatus(httpStatus);
    if (outcome == WebPushReply::RateLimited || outcome == WebPushReply::ServerError)
        retryAfter = PushAnswer::retryAfterSeconds(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
    if (outcome == WebPushReply::Delivered) {
        // A push service that answers before the whole message reached it has
        // not taken the message.
        if (bytesSent < qint64(bodySize))
            return finish(WebPushReply::NetworkError,
                          QStringLiteral("the push service answered %1 before the message was sent whole")
                                  .arg(httpStatus));
        return finish(outcome, QString());
    }
    if (httpStatus >= 300 && httpStatus < 400)
        return finish(outcome, QStringLiteral("the push service answered %1 with a redirect, not followed: %2")
                                       .arg(httpStatus)
                                       .arg(PushAnswer::serviceText(location.toUtf8())));
    if (outcome == WebPushReply::NetworkError)
        return finish(outcome, QStringLiteral("the push service answered with status %1").arg(httpStatus));
    QString text = PushAnswer::serviceText(keptBody);
    if (text.isEmpty())
        text = PushAnswer::serviceText(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    finish(outcome, QStringLiteral("%1 %2").arg(httpStatus).arg(text).trimmed());
}

void WebPushReplyPrivate::finish(WebPushReply::Result outcome, const QString &reason)
{
    if (result != WebPushReply::Pending)
        return;
    result = outcome;
    errorString = reason;
    deadline.stop();
    if (networkReply) {
        QNetworkReply *reply = networkReply;
        networkReply.clear();
        reply->disconnect(q);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    qCDebug(lcWebPush) << "Message" << outcome << "with status" << httpStatus;
    Q_EMIT q->finished();
}

WebPushReply::WebPushReply(QObject *parent)
    : QObject(parent)
    , d(new WebPushReplyPrivate(this))
{
}

WebPushReply::~WebPushReply()
{
    if (d->networkReply) {
        d->networkReply->disconnect(this);
        d->networkReply->abort();
        d->networkReply->deleteLater();
    }
    delete d;
}

WebPushReply::Result WebPushReply::result() const
{
    return d->result;
}

bool WebPushReply::isFinished() const
{
    return d->result != Pending;
}

int WebPushReply::httpStatus() const
{
    return d->httpStatus;
}

int WebPushReply::retryAfter() const
{
    return d->retryAfter;
}

QString WebPushReply::errorString() const
{
    return d->errorString;
}

QString WebPushReply::location() const
{
    return d->location;
}

void WebPushReply::abort()
{
    d->finish(NetworkError, QStringLiteral("aborted"));
}

} // namespace Corvane
