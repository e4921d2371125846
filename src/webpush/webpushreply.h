// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_WEBPUSHREPLY_H
#define CORVANE_WEBPUSHREPLY_H

#include <Corvane/corvanewebpush_export.h>

#include <QtCore/QObject>
#include <QtCore/QString>

namespace Corvane {

class WebPushReplyPrivate;
class WebPushSender;

/*!
    \class Corvane::WebPushReply
    \brief The outcome of one push message that WebPushSender::send() sent.

    finished() is emitted once, from the event loop, also for a message that
    was refused before anything was sent; result() then tells what the
    application server should do. The reply is a child of its sender;
    delete it (deleteLater()) once it is read.
*/
class CORVANEWEBPUSH_EXPORT WebPushReply : public QObject
{
    Q_OBJECT
    //! The outcome; \c Pending until finished() is emitted.
    Q_PROPERTY(Result result READ result NOTIFY finished)

public:
    //! What became of the message.
    enum Result {
        Pending,          //!< Not finished yet.
        Delivered,        //!< The push service took it (201 or another 2xx).
        SubscriptionGone, //!< 404 or 410: the subscription is no more; forget it.
        TooLarge,         //!< 413, or payload and padding over WebPushMessage::maxPayloadSize() (nothing sent).
        RateLimited,      //!< 429: send again after retryAfter() seconds.
        Refused,          //!< 400, 401, 403, another 4xx or a redirect (never followed): see errorString().
        ServerError,      //!< 5xx: the push service failed; try again later.
        NetworkError,     //!< No believable answer: no connection, a reset, a TLS failure, the timeout, an answer over 64 KiB, a final status outside 200..599.
        InvalidRequest    //!< Refused here, nothing sent: an invalid subscription, message or endpoint.
    };
    Q_ENUM(Result)

    ~WebPushReply() override;

    //! The outcome.
    Result result() const;
    //! Whether finished() was emitted.
    bool isFinished() const;
    //! The push service's HTTP status; 0 when it gave none.
    int httpStatus() const;
    /*! Seconds to wait before sending again, from the push service's
        "Retry-After" (as seconds or as an HTTP date); -1 when it gave none. */
    int retryAfter() const;
    /*! Why the message was not delivered: the push service's own text (its
        first line, cut to 300 characters) or the reason found here; empty
        when delivered. */
    QString errorString() const;
    //! The "Location" of the message at the push service (RFC 8030 §5); empty when none.
    QString location() const;

    //! Stops waiting: a pending message ends as \c NetworkError.
    void abort();

Q_SIGNALS:
    //! The outcome is known; emitted once.
    void finished();

private:
    friend class WebPushSender;
    friend class WebPushReplyPrivate;
    explicit WebPushReply(QObject *parent);
    WebPushReplyPrivate *d;

    Q_DISABLE_COPY(WebPushReply)
};

} // namespace Corvane

#endif
