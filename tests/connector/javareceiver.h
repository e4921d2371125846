// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTS_JAVARECEIVER_H
#define CORVANE_TESTS_JAVARECEIVER_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace Corvane {
class Connector;
}

namespace Corvane::Testing {

// Calls the natives the way the application's Java code does: through the
// static native methods of org.quarn.corvane.MessageReceiver. A null QString
// goes to Java as null; std::nullopt for the message as a null array.
struct JavaReceiver
{
    static void newEndpoint(const QString &token, const QString &endpoint);
    static void registrationFailed(const QString &token, const QString &reason);
    static void unregistered(const QString &token);
    static void message(const QString &token, const std::optional<QByteArray> &message,
                        const QString &messageId);
};

// Registers the connector and answers with an endpoint for the token it
// sent, through the stand-in distributor; returns that token.
QString registerAndAnswer(Connector &connector, const QString &endpoint,
                          const QString &description = QStringLiteral("a"));

} // namespace Corvane::Testing

#endif
