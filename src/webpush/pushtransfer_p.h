// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane Web Push
// library. It may change from version to version without notice.

#ifndef CORVANE_PUSHTRANSFER_P_H
#define CORVANE_PUSHTRANSFER_P_H

#include "curlptr_p.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QDeadlineTimer>

#include <array>
#include <memory>

namespace Corvane {

class WebPushReplyPrivate;

// One message's POST, from send() to the push service's answer: what goes
// out and, as it comes, what came back.
struct PushTransfer
{
    // The whole answer, head lines of every response included, may be this
    // long; a push service has no reason to say more.
    static constexpr qsizetype maxAnswerBytes = 64 * 1024;
    // Of the body only this much is kept, for its text.
    static constexpr qsizetype keptBodyBytes = 4096;

    // Takes one line of a response head, as libcurl hands it over: a status
    // line starts a response (a 1xx is followed by another), an empty line
    // ends it.
    void takeHeadLine(QByteArrayView line);
    // Counts bytes of the answer; false once it is over the bound.
    bool countAnswer(qsizetype bytes);

    quint64 id = 0;                       // the transport's, never reused
    WebPushReplyPrivate *reply = nullptr; // null once the reply gave up
    QByteArray service;                   // scheme://host:port
    QByteArray url;
    // Shared by the messages that send the same header lines.
    std::shared_ptr<const CurlSlistPtr> headers;
    QByteArray body;
    int attempts = 0; // requests libcurl set out to send
    QDeadlineTimer deadline;
    int timeout = 0; // milliseconds, as set when it was sent
    bool ready = false;   // encrypted and signed
    CURL *easy = nullptr; // while posted
    std::array<char, CURL_ERROR_SIZE> curlError{};

    int status = 0;            // of the latest status line
    bool headComplete = false; // a final (2xx..5xx) head ended
    QByteArray reason;
    QByteArray location;
    QByteArray retryAfter;
    qsizetype answerBytes = 0;
    bool overLimit = false;
    QByteArray keptBody;
};

} // namespace Corvane

#endif
