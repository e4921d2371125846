// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "testcontrol.h"

#include "messageencryption_p.h"

#include <Corvane/connector.h>
#include <Corvane/distributors.h>

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtQml/QQmlEngine>
#include <QtQuickTest/quicktest.h>

namespace Corvane::Testing {

namespace {

// Holds the parts of the QML test control that are the same on both roads, and starts Qt Quick
// Test with it. push() finds the Connector that is a direct child of the QML registration,
// encrypts for its keys and leaves the transport to the subclass's deliver(). lastToken() builds
// on the subclass's registrations() in the same way. runQuickTests() publishes the control to QML
// before the tests load.
Connector *connectorIn(QObject *registration)
{
    return registration ? registration->findChild<Connector *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

class QuickTestSetup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // Qt Quick Test finds this slot by its name and signature, so neither may change.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // The module as built, laid out as it is installed.
        engine->addImportPath(QStringLiteral(CORVANE_QML_IMPORT_PATH));
    }
};

} // namespace

void TestControl::reset()
{
    // Everything below the config location goes, so the process must have that location pointed at
    // a test folder.
    QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)).removeRecursively();
}

QString TestControl::lastToken() const
{
    // Captures the text up to the first closing quote: register("t1", "Chat", "") gives t1.
    static const QRegularExpression tokenCall(QStringLiteral("^(?:register|unregister)\\(\"([^\"]*)\""));
    const QStringList calls = registrations();
    // last() must not be called on an empty list, hence the default match, which has no match and
    // leads to "".
    const QRegularExpressionMatch match = calls.isEmpty() ? QRegularExpressionMatch() : tokenCall.match(calls.last());
    return match.hasMatch() ? match.captured(1) : QString();
}

QVariantMap TestControl::distributors() const
{
    const Corvane::Distributors *distributors = Corvane::Distributors::instance();
    return {{QStringLiteral("available"), distributors->available()},
            {QStringLiteral("current"), distributors->current()},
            {QStringLiteral("chosen"), distributors->chosen()},
            {QStringLiteral("forced"), distributors->isForced()}};
}

void TestControl::push(const QString &token, QObject *registration, const QByteArray &plaintext)
{
    Connector *connector = connectorIn(registration);
    if (!connector) {
        qWarning("push: the registration holds no connector");
        return;
    }
    const QByteArray body = Corvane::MessageEncryption::encrypt(plaintext, connector->contentEncryptionPublicKey(),
                                           connector->contentEncryptionAuthSecret());
    // An empty body marks failed encryption; nothing is delivered then, and the test sees only the
    // warning.
    if (body.isEmpty()) {
        qWarning("push: the message could not be encrypted");
        return;
    }
    deliver(token, body);
}

QVariantMap TestControl::connectorOf(QObject *registration) const
{
    const Connector *connector = connectorIn(registration);
    if (!connector)
        return {};
    return {
        {QStringLiteral("endpoint"), connector->endpoint()},
        {QStringLiteral("state"), int(connector->state())},
        {QStringLiteral("vapidPublicKey"), connector->vapidPublicKey()},
        {QStringLiteral("vapidPublicKeyRequired"), connector->vapidPublicKeyRequired()},
        {QStringLiteral("registrationFailureReason"), connector->registrationFailureReason()},
        {QStringLiteral("publicKeyHex"), hex(connector->contentEncryptionPublicKey())},
        {QStringLiteral("authSecretHex"), hex(connector->contentEncryptionAuthSecret())},
    };
}

QString TestControl::base64UrlToHex(const QString &text) const
{
    // Base64UrlEncoding alone still takes '+', '/' and '=' in Qt's decoder, so
    // the alphabet is checked first.
    static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // The "+" asks for at least one character, so empty text ends here too. "-_8" passes and
    // decodes to the bytes fb ff, returned as "fbff".
    if (!alphabet.match(text).hasMatch())
        return QString();
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? hex(*decoded) : QString();
}

QString TestControl::hex(const QByteArray &bytes) const
{
    return QString::fromLatin1(bytes.toHex());
}

QByteArray TestControl::utf8(const QString &text) const
{
    return text.toUtf8();
}

int runQuickTests(int argc, char **argv, const char *name, TestControl *control)
{
    // The engine only refers to control, so the caller keeps it alive until this function returns.
    qmlRegisterSingletonInstance("CorvaneTesting", 1, 0, "Control", control);
    QuickTestSetup setup;
    return quick_test_main_with_setup(argc, argv, name, QUICK_TEST_SOURCE_DIR, &setup);
}

void useHeadlessDisplay()
{
    // QGuiApplication reads the platform when it is constructed, so this has to run before that.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
}

} // namespace Corvane::Testing

#include "testcontrol.moc"
