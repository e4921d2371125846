// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringList>

namespace Corvane::Testing {

// Drives org.quarn.corvane.testing.NativeThreads: several Java threads call
// the MessageReceiver natives at once, and these return after all of them
// have finished. Call n of thread t uses the id "t<t>-<n>". They return false,
// with the Java exception's text in *error, if any native call threw (an
// unbound native, or an exception the library left pending).
class NativeThreads
{
public:
    // Each call: message(token, UTF-8 of the id, id).
    static bool fireMessages(int threads, int perThread, const QString &token, QString *error = nullptr);
    // Cycles newEndpoint(token, endpointBase() + id), message(token, UTF-8 of
    // the id, id), registrationFailed(token, id) and unregistered(token).
    static bool fireMixed(int threads, int perThread, const QString &token, QString *error = nullptr);

    static QString endpointBase();
    // The ids (and message texts) fireMessages() sends, thread by thread.
    static QStringList messageIds(int threads, int perThread);
};

} // namespace Corvane::Testing
