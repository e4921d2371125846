// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "webpushreply_p.h"

#include "logging_p.h"
#include "pushanswer_p.h"

#include <QtCore/QDateTime>
#include <QtCore/QMetaMethod>
#include <QtNetwork/QNetworkReply>

namespace Corvane {

// Takes the network reply's signals. Its slots are connected by method
// index rather than as functors: Qt frees a functor's slot object on
// whichever thread next tidies the network reply's connections, Qt
// Network's own among them, ordered by Qt's locks, which ThreadSanitizer
// cannot see; connections by index hold nothing of the library's.
class NetworkReplyListener : public QObject
{
    Q_OBJECT

public:
    // Follows one push request from its network reply to a single outcome. track() connects the
    // listener and starts the deadline; after that, upload progress is counted, the body is
    // drained as it arrives, and the end of the reply or the deadline leads to judge(), which
    // weighs status, headers and the kept text. Outcomes pass through finish(), which acts only
    // while the result is Pending, so whichever event comes first decides and later ones are
    // ignored.
    explicit NetworkReplyListener(WebPushReplyPrivate *d)
        : d(d)
    {
    }

    template<typename Signal>
    void listen(QNetworkReply *reply, Signal signal, const char *slot)
    {
        // The slot has to be named by its normalized signature, without spaces or parameter names;
        // otherwise the index is -1 and the connection fails, which the assertion catches in debug
        // builds.
        const QMetaMethod method = metaObject()->method(metaObject()->indexOfSlot(slot));
        const bool connected = QObject::connect(reply, QMetaMethod::fromSignal(signal), this, method);
        Q_ASSERT(connected);
        Q_UNUSED(connected);
    }

public Q_SLOTS:
    void uploadProgress(qint64 sent, qint64) { d->bodySent(sent); }
    // This call and the next can end in finish(), which destroys this listener, so no member may
    // be touched after them.
    void readyRead() { d->readBody(); }
    void finished() { d->networkFinished(); }

private:
    // Not owned; the private object owns the listener and resets it in its destructor.
    WebPushReplyPrivate *d;
};

WebPushReplyPrivate::WebPushReplyPrivate(WebPushReply *q)
    : q(q)
{
    deadline.setSingleShot(true);
}

void WebPushReplyPrivate::track(QNetworkReply *reply, qsizetype size, int timeout)
{
    networkReply = reply;
    bodySize = size;
    listener = std::make_unique<NetworkReplyListener>(this);
    listener->listen(reply, &QNetworkReply::uploadProgress, "uploadProgress(qint64,qint64)");
    listener->listen(reply, &QNetworkReply::readyRead, "readyRead()");
    listener->listen(reply, &QNetworkReply::finished, "finished()");
    QObject::connect(&deadline, &QTimer::timeout, q, [this] { timedOut(); });
    // Progress does not restart the timer, so the timeout covers the whole exchange, upload
    // included.
    deadline.start(timeout);
}

void WebPushReplyPrivate::bodySent(qint64 sent)
{
    // Keeping the highest count stops a later report with a smaller one, such as 0, from making a
    // full upload look partial to judge().
    bytesSent = std::max(bytesSent, sent);
}

void WebPushReplyPrivate::refuse(WebPushReply::Result refusal, const QString &reason)
{
    // Queued so that finished() comes after the caller has returned and had the chance to connect
    // to it. If q is deleted first, Qt drops the call.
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
        // An empty read despite available bytes would otherwise loop forever.
        if (chunk.isEmpty())
            break;
        // The last chunk is cut to the room left, so the kept text stays within its limit while
        // the count below goes on.
        if (keptBody.size() < keptBodyBytes)
            keptBody.append(chunk.left(keptBodyBytes - keptBody.size()));
        bodyBytesRead += chunk.size();
        if (bodyBytesRead > maxBodyBytes) {
            // No push service answers so; whatever its status said, the
            // answer is not one to believe.
            httpStatus = networkReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Returning at once matters: finish() has cleared networkReply, which the loop
            // condition would use next.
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
    // Takes in what arrived since the last readyRead, as judge() quotes the body. An oversized
    // rest finishes the message here, hence the second check.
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
    // 0 stands for no HTTP answer at all, such as a refused connection; the network reply's own
    // error text then serves as the reason.
    httpStatus = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    location = QString::fromUtf8(reply->rawHeader("Location"));
    if (httpStatus == 0) {
        return finish(WebPushReply::NetworkError, reply->errorString());
    }
    const WebPushReply::Result outcome = PushAnswer::resultForStatus(httpStatus);
    // HTTP dates are in GMT, so the current time is passed in UTC.
    if (outcome == WebPushReply::RateLimited || outcome == WebPushReply::ServerError)
        retryAfter = PushAnswer::retryAfterSeconds(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
    // With a body of 4096 bytes and only 1024 reported as sent, even a success status ends as
    // NetworkError.
    if (outcome == WebPushReply::Delivered) {
        // A push service that answers before the whole message reached it has
        // not taken the message.
        if (bytesSent < qint64(bodySize))
            return finish(WebPushReply::NetworkError,
                          QStringLiteral("the push service answered %1 before the message was sent whole")
                                  .arg(httpStatus));
        return finish(outcome, QString());
    }
    // Tested before the general NetworkError text so that the message can name the target. The
    // header is remote text, so it is cut and cleared of control characters like the body.
    if (httpStatus >= 300 && httpStatus < 400)
        return finish(outcome, QStringLiteral("the push service answered %1 with a redirect, not followed: %2")
                                       .arg(httpStatus)
                                       .arg(PushAnswer::serviceText(location.toUtf8())));
    if (outcome == WebPushReply::NetworkError)
        return finish(outcome, QStringLiteral("the push service answered with status %1").arg(httpStatus));
    // The service's own words come first, then the reason phrase. HTTP/2 has no such phrase;
    // trimming then leaves the bare status, "410" instead of "410 ".
    QString text = PushAnswer::serviceText(keptBody);
    if (text.isEmpty())
        text = PushAnswer::serviceText(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    finish(outcome, QStringLiteral("%1 %2").arg(httpStatus).arg(text).trimmed());
}

void WebPushReplyPrivate::finish(WebPushReply::Result outcome, const QString &reason)
{
    if (result != WebPushReply::Pending)
        return;
    // Result and reason are stored and the timer and network reply are gone before finished() is
    // emitted, so a handler sees the final state.
    result = outcome;
    errorString = reason;
    deadline.stop();
    dropNetworkReply();
    qCDebug(lcWebPush) << "Message" << outcome << "with status" << httpStatus;
    Q_EMIT q->finished();
}

void WebPushReplyPrivate::dropNetworkReply()
{
    // The listener goes first because abort() makes the network reply emit finished()
    // synchronously, which would re-enter networkFinished().
    listener.reset();
    if (QNetworkReply *reply = networkReply) {
        networkReply.clear();
        if (reply->isRunning())
            reply->abort();
        // Deletion is deferred because this may run inside one of the network reply's own signals.
        reply->deleteLater();
    }
}

WebPushReplyPrivate::~WebPushReplyPrivate()
{
    // Destroying an unfinished message aborts its request without emitting finished().
    dropNetworkReply();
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

// Emits finished() before it returns if the message was still pending; afterwards it does nothing.
void WebPushReply::abort()
{
    d->finish(NetworkError, QStringLiteral("aborted"));
}

} // namespace Corvane

#include "webpushreply.moc"
