// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_PUSHANSWER_P_H
#define CORVANE_PUSHANSWER_P_H

#include "webpushreply.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>

// How a push service's answer reads (RFC 8030 §5, §8.4; RFC 9110).
namespace Corvane::PushAnswer {

// The outcome an HTTP status stands for.
WebPushReply::Result resultForStatus(int status);
// Seconds from now that "Retry-After" asks for, given as delta-seconds or
// as an HTTP date; -1 when absent or unreadable.
int retryAfterSeconds(const QByteArray &value, const QDateTime &now);
// The first line of a body as text a log can show: valid UTF-8 kept,
// control characters replaced, at most 300 characters.
QString serviceText(const QByteArray &body);

} // namespace Corvane::PushAnswer

#endif
