#ifndef CORVANE_TESTS_JAVARECEIVER_H
#define CORVANE_TESTS_JAVARECEIVER_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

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

} // namespace Corvane::Testing

#endif
