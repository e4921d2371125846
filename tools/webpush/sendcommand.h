// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_WEBPUSHTOOL_SENDCOMMAND_H
#define CORVANE_WEBPUSHTOOL_SENDCOMMAND_H

#include <QtCore/QStringList>

namespace Corvane::WebPushTool {

// The exit status of send-notification for each outcome.
enum ExitStatus {
    Delivered = 0,
    BadInput = 1,
    NetworkError = 2,
    Refused = 3,
    SubscriptionGone = 4,
    TooLarge = 5,
    RateLimited = 6,
    ServerError = 7,
};

// send-notification: one message, one result line, the exit status of its outcome.
int sendNotification(const QStringList &arguments);

} // namespace Corvane::WebPushTool

#endif
