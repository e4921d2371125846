// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "pushtransfer_p.h"

namespace Corvane {

namespace {

// Keeps what matters of one answer as it arrives: takeHeadLine() holds the status, reason and two
// header values of the latest response head, and countAnswer() totals the bytes against a bound.
bool headerIs(QByteArrayView line, QByteArrayView name)
{
    // The size test comes first to keep at() in range; the colon test stops "location" from
    // matching "Location-Extra: x".
    return line.size() > name.size() && line.at(name.size()) == ':'
            && line.first(name.size()).compare(name, Qt::CaseInsensitive) == 0;
}

QByteArray headerValue(QByteArrayView line, qsizetype nameSize)
{
    return line.sliced(nameSize + 1).trimmed().toByteArray();
}

} // namespace

void PushTransfer::takeHeadLine(QByteArrayView line)
{
    // Drops the CRLF, so the line that ends a head is empty below.
    line = line.trimmed();
    if (line.startsWith("HTTP/")) {
        // "HTTP/1.1 201 Created", "HTTP/2 201": a response starts.
        const qsizetype space = line.indexOf(' ');
        const QByteArrayView rest = space < 0 ? QByteArrayView() : line.sliced(space + 1);
        bool ok = false;
        status = rest.size() >= 3 ? rest.first(3).toInt(&ok) : 0;
        // A fourth character must be a space: "2010" gives 0, not 201.
        if (!ok || (rest.size() > 3 && rest.at(3) != ' '))
            status = 0;
        reason = rest.size() > 4 ? rest.sliced(4).trimmed().toByteArray() : QByteArray();
        headComplete = false;
        // Values from an earlier 1xx head must not pass for the final response's.
        location.clear();
        retryAfter.clear();
        return;
    }
    if (line.isEmpty()) {
        // A 1xx head is followed by the final one.
        headComplete = status >= 200;
        return;
    }
    if (headerIs(line, "location"))
        location = headerValue(line, 8);
    else if (headerIs(line, "retry-after"))
        retryAfter = headerValue(line, 11);
}

bool PushTransfer::countAnswer(qsizetype bytes)
{
    answerBytes += bytes;
    // Exactly 65536 bytes still pass; one more sets the flag for good.
    overLimit = overLimit || answerBytes > maxAnswerBytes;
    return !overLimit;
}

} // namespace Corvane
