// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_WEBPUSHREPLY_P_H
#define CORVANE_WEBPUSHREPLY_P_H

#include "webpushreply.h"

#include <QtCore/QPointer>

namespace Corvane {

class PushTransport;
struct PushTransfer;

class WebPushReplyPrivate
{
public:
    explicit WebPushReplyPrivate(WebPushReply *q);
    ~WebPushReplyPrivate();

    static WebPushReplyPrivate *get(WebPushReply *reply) { return reply->d; }

    // Follows a transfer the transport holds.
    void track(PushTransport *transport, PushTransfer *transfer);
    // Finishes at once, from the event loop: nothing was sent.
    void refuse(WebPushReply::Result result, const QString &reason);
    // The transport is done with the transfer: networkError is set when no
    // whole answer came; uploaded is how much of the body left.
    void transferEnded(const PushTransfer &transfer, const QString &networkError, qint64 uploaded);
    void finish(WebPushReply::Result result, const QString &reason);

    WebPushReply *q;
    QPointer<PushTransport> transport;
    PushTransfer *transfer = nullptr;
    WebPushReply::Result result = WebPushReply::Pending;
    int httpStatus = 0;
    int retryAfter = -1;
    QString errorString;
    QString location;
};

} // namespace Corvane

#endif
