// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "webpushreply_p.h"

#include "logging_p.h"
#include "pushanswer_p.h"

#include "pushtransport_p.h"

#include <QtCore/QDateTime>

#include <utility>

namespace Corvane {

// Carries one message's outcome from Pending to its final result. A refusal, an ended transfer and
// abort() all lead to finish(), which takes the first result, drops later ones and emits
// finished(). transferEnded() fills in status, location and retry delay before that, so a slot
// reads them complete. The transfer pointer is only borrowed from the transport, and is cleared as
// soon as either side is done with it.
WebPushReplyPrivate::WebPushReplyPrivate(WebPushReply *q)
    : q(q)
{
}

void WebPushReplyPrivate::track(PushTransport *owner, PushTransfer *tracked)
{
    transport = owner;
    transfer = tracked;
}

void WebPushReplyPrivate::refuse(WebPushReply::Result refusal, const QString &reason)
{
    // Queued because send() calls this before it returns the reply: the caller still has to
    // connect to finished(). With q as context, the call is dropped if the reply is deleted first.
    QMetaObject::invokeMethod(
            q, [this, refusal, reason] { finish(refusal, reason); }, Qt::QueuedConnection);
}

void WebPushReplyPrivate::transferEnded(const PushTransfer &ended, const QString &networkError, qint64 uploaded)
{
    // Cleared first, so that neither finish() nor the destructor cancels a transfer the transport
    // is already done with.
    transfer = nullptr;
    if (result != WebPushReply::Pending)
        return;
    httpStatus = ended.headComplete ? ended.status : 0;
    if (ended.overLimit) {
        // No push service answers so; whatever its status said, the answer
        // is not one to believe.
        httpStatus = ended.status;
        return finish(WebPushReply::NetworkError,
                      QStringLiteral("the push service's answer (status %1) went on beyond %2 bytes; "
                                     "it was not read further")
                              .arg(ended.status)
                              .arg(PushTransfer::maxAnswerBytes));
    }
    if (!networkError.isEmpty())
        return finish(WebPushReply::NetworkError, networkError);
    if (!ended.headComplete)
        return finish(WebPushReply::NetworkError, QStringLiteral("the push service's answer ended in its head"));
    location = QString::fromUtf8(ended.location);
    const WebPushReply::Result outcome = PushAnswer::resultForStatus(httpStatus);
    // Other outcomes leave retryAfter at -1. The current time goes along because an HTTP date has
    // to become seconds from now.
    if (outcome == WebPushReply::RateLimited || outcome == WebPushReply::ServerError)
        retryAfter = PushAnswer::retryAfterSeconds(ended.retryAfter, QDateTime::currentDateTimeUtc());
    // With a body of 4000 bytes and 1000 uploaded, a 201 ends as NetworkError. An empty push has a
    // body of 0 bytes and passes.
    if (outcome == WebPushReply::Delivered) {
        // A push service that answers before the whole message reached it has
        // not taken the message.
        if (uploaded < qint64(ended.body.size()))
            return finish(WebPushReply::NetworkError,
                          QStringLiteral("the push service answered %1 before the message was sent whole")
                                  .arg(httpStatus));
        return finish(outcome, QString());
    }
    if (httpStatus >= 300 && httpStatus < 400)
        return finish(outcome, QStringLiteral("the push service answered %1 with a redirect, not followed: %2")
                                       .arg(httpStatus)
                                       .arg(PushAnswer::serviceText(ended.location)));
    if (outcome == WebPushReply::NetworkError)
        return finish(outcome, QStringLiteral("the push service answered with status %1, not a final HTTP status")
                                       .arg(httpStatus));
    // The body's text comes first, then the reason phrase. With neither, trimmed() removes the
    // space left behind, and a 503 reads just "503".
    QString text = PushAnswer::serviceText(ended.keptBody);
    if (text.isEmpty())
        text = PushAnswer::serviceText(ended.reason);
    finish(outcome, QStringLiteral("%1 %2").arg(httpStatus).arg(text).trimmed());
}

void WebPushReplyPrivate::finish(WebPushReply::Result outcome, const QString &reason)
{
    if (result != WebPushReply::Pending)
        return;
    result = outcome;
    errorString = reason;
    // The pointer is emptied before cancel() runs, so the transfer cannot be cancelled a second
    // time from the destructor.
    if (PushTransfer *pending = std::exchange(transfer, nullptr); pending && transport)
        transport->cancel(pending);
    qCDebug(lcWebPush) << "Message" << outcome << "with status" << httpStatus;
    // Kept last: a slot may delete the reply, and this object with it.
    Q_EMIT q->finished();
}

WebPushReplyPrivate::~WebPushReplyPrivate()
{
    // The transport is null here when the sender went first.
    if (transfer && transport)
        transport->cancel(transfer);
}

WebPushReply::WebPushReply(QObject *parent)
    : QObject(parent)
    , d(new WebPushReplyPrivate(this))
{
}

WebPushReply::~WebPushReply()
{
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
    // Ends the reply within this call. If a refusal is still queued, the abort wins and the queued
    // finish() does nothing.
    d->finish(NetworkError, QStringLiteral("aborted"));
}

} // namespace Corvane

