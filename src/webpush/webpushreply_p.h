// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_WEBPUSHREPLY_P_H
#define CORVANE_WEBPUSHREPLY_P_H

#include "webpushreply.h"

#include <QtCore/QByteArray>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <memory>

QT_BEGIN_NAMESPACE
class QNetworkReply;
QT_END_NAMESPACE

namespace Corvane {

class NetworkReplyListener;

class WebPushReplyPrivate
{
public:
    // Of the push service's body only this much is kept, for its text; an
    // answer whose body goes on beyond maxBodyBytes is a network error.
    static constexpr qsizetype keptBodyBytes = 4096;
    static constexpr qsizetype maxBodyBytes = 64 * 1024;

    explicit WebPushReplyPrivate(WebPushReply *q);
    ~WebPushReplyPrivate();

    static WebPushReplyPrivate *get(WebPushReply *reply) { return reply->d; }

    // Follows a posted request; bodySize is what must have gone out before a
    // 2xx counts as delivered.
    void track(QNetworkReply *networkReply, qsizetype bodySize, int timeout);
    // Finishes at once, from the event loop: nothing was sent.
    void refuse(WebPushReply::Result result, const QString &reason);

    void bodySent(qint64 sent);
    void readBody();
    void networkFinished();
    void timedOut();
    // Judges the answer as it stands and ends the network request.
    void judge();
    void finish(WebPushReply::Result result, const QString &reason);
    // Stops following the network request, which is aborted if it still runs.
    void dropNetworkReply();

    WebPushReply *q;
    QPointer<QNetworkReply> networkReply;
    std::unique_ptr<NetworkReplyListener> listener;
    QTimer deadline;
    qsizetype bodySize = 0;
    qint64 bytesSent = 0;
    qsizetype bodyBytesRead = 0;
    QByteArray keptBody;
    WebPushReply::Result result = WebPushReply::Pending;
    int httpStatus = 0;
    int retryAfter = -1;
    QString errorString;
    QString location;
};

} // namespace Corvane

#endif
