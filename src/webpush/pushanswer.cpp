// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "pushanswer_p.h"

#include <QtCore/QLocale>
#include <QtCore/QStringDecoder>

#include <limits>

namespace Corvane::PushAnswer {

namespace {

// Turns a push service's HTTP answer into plain values: the status into a result, the Retry-After
// value into seconds to wait, and the body into one short line of text. The functions share no
// state and need no order; the current time is passed in.
constexpr qsizetype maxTextCharacters = 300;

} // namespace

WebPushReply::Result resultForStatus(int status)
{
    if (status >= 200 && status < 300)
        return WebPushReply::Delivered;
    switch (status) {
    case 404:
    case 410:
        return WebPushReply::SubscriptionGone;
    case 413:
        return WebPushReply::TooLarge;
    case 429:
        return WebPushReply::RateLimited;
    default:
        break;
    }
    if (status >= 500 && status < 600)
        return WebPushReply::ServerError;
    // 404, 410, 413 and 429 have returned above, so this takes redirects and the other client
    // errors, such as 302 and 400.
    if (status >= 300 && status < 500)
        return WebPushReply::Refused;
    // A 1xx is never the answer (it announces one), and the rest are not
    // HTTP statuses at all.
    return WebPushReply::NetworkError;
}

int retryAfterSeconds(const QByteArray &value, const QDateTime &now)
{
    const QByteArray trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return -1;
    bool isNumber = false;
    const qulonglong seconds = trimmed.toULongLong(&isNumber);
    // Capped before the cast: 3000000000 gives 2147483647. A number too large for qulonglong fails
    // to convert and is then tried as a date.
    if (isNumber)
        return int(std::min<qulonglong>(seconds, qulonglong(std::numeric_limits<int>::max())));
    // RFC 9110 §5.6.7: IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT".
    const QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(trimmed),
                                                  QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!date.isValid())
        return -1;
    QDateTime utc = date;
    // The quoted GMT is matched only as text, so the parsed time counts as local; this relabels
    // the same clock reading as UTC without shifting it.
    utc.setTimeSpec(Qt::UTC);
    const qint64 delta = now.secsTo(utc);
    // A date already past gives 0, since -1 means there is no usable value.
    return int(std::clamp<qint64>(delta, 0, std::numeric_limits<int>::max()));
}

QString serviceText(const QByteArray &body)
{
    const qsizetype end = body.indexOf('\n');
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(end < 0 ? body : body.left(end));
    text = text.trimmed();
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::ReplacementCharacter)
            c = QLatin1Char('?');
    }
    // 299 characters and the ellipsis make exactly 300.
    if (text.size() > maxTextCharacters)
        text = text.left(maxTextCharacters - 1) + QChar(0x2026);
    return text;
}

} // namespace Corvane::PushAnswer
