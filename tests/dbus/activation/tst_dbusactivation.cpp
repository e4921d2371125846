// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "dbustestmain.h"
#include "testapplication.h"
#include "testdistributor.h"
#include "messageencryption_p.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

using namespace Corvane::Testing;
using Interface = TestDistributor::ConnectorInterface;

// Lets the enum travel through the test table, whose columns hold their values by meta type.
Q_DECLARE_METATYPE(Interface)

namespace {

// Bytes of unpadded base64url text, the form the application prints its keys in. Characters
// outside the alphabet are skipped without an error, so a damaged key shows up only when it is
// used.
QByteArray fromBase64Url(const QString &text)
{
    return QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The lines of the activated application's output file.
QStringList readLines(const QString &path)
{
    // A file that is not there yet reads as no lines, so callers can poll before the activated
    // process has created it.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The bus splits an Exec line at spaces; the quotes keep a path with spaces in one piece. Quotes
// inside the argument are not escaped.
QString quoted(const QString &argument)
{
    return QLatin1Char('"') + argument + QLatin1Char('"');
}

} // namespace

// Runs one scenario per connector interface: an application registers and ends, a service file is
// put in place for its bus name, and a message to that unowned name has the bus start it again.
// The test sees the second process only through its output file, the bus and the distributor's
// recorded calls.
class tst_DBusActivation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void messageActivates_data();
    void messageActivates();

private:
    // Shared by both rows, so its recorded calls carry over from one row to the next until they
    // are cleared.
    TestDistributor m_distributor{QStringLiteral(CORVANE_TEST_DISTRIBUTOR)};
    QTemporaryDir m_outputs;
};

// If this fails, Qt Test runs none of the test functions.
void tst_DBusActivation::initTestCase()
{
    QVERIFY(m_outputs.isValid());
    QVERIFY2(m_distributor.start(QStringLiteral("activation")), qPrintable(m_distributor.errorString()));
}

void tst_DBusActivation::messageActivates_data()
{
    QTest::addColumn<Interface>("interface");
    QTest::newRow("Connector2") << Interface::Connector2;
    QTest::newRow("Connector1") << Interface::Connector1;
}

void tst_DBusActivation::messageActivates()
{
    QFETCH(Interface, interface);
    // The number gives each row its own service, bus name and output file, so neither finds the
    // other's.
    const QString service = QStringLiteral("activated%1").arg(int(interface));
    const QString busName = QStringLiteral("org.example.") + service;
    const QStringList identity{QStringLiteral("--bus-name"), busName, QStringLiteral("--service"), service};

    // A first run registers and stores token and keys, as an application
    // does once; then it ends.
    QString token;
    QByteArray publicKey;
    QByteArray authSecret;
    {
        TestApplication app;
        QVERIFY(app.start(identity + QStringList{QStringLiteral("--register"), QStringLiteral("chat")}));
        QVERIFY2(app.waitForLine(QStringLiteral("state Registered")), qPrintable(app.lines().join(QLatin1Char('\n'))));
        app.send("keys");
        const QStringList keys = app.waitForLineStartingWith(QStringLiteral("keys ")).split(QLatin1Char(' '));
        // The prefix is already cut off: what is left is the public key, then the auth secret.
        QCOMPARE(keys.size(), 2);
        publicKey = fromBase64Url(keys[0]);
        authSecret = fromBase64Url(keys[1]);
        app.stop();
        QCOMPARE(app.exitCode(), 0);
        const QList<TestDistributor::Call> calls = m_distributor.calls();
        QVERIFY(!calls.isEmpty());
        // The last call, because the previous row's registration may still be first in the list.
        token = calls.last().dictionary().value(QStringLiteral("token")).toString();
        QVERIFY(!token.isEmpty());
    }
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    // While the first process still owns the name, a message would reach it and activate nothing.
    QTRY_VERIFY(!bus->isServiceRegistered(busName).value());
    QVERIFY(m_distributor.clearCalls());

    const QString output = m_outputs.filePath(service + QStringLiteral(".log"));
    QFile serviceFile(QDir(PrivateBus::instance()->serviceDirectory()).filePath(busName + QStringLiteral(".service")));
    QVERIFY(serviceFile.open(QIODevice::WriteOnly));
    // The arguments leave out --register, so a registration by the activated process can only come
    // from what the first run stored.
    serviceFile.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2 %3 --output %4\n")
                          .arg(busName, quoted(TestApplication::program()),
                               identity.join(QLatin1Char(' ')), quoted(output))
                          .toUtf8());
    serviceFile.close();

    const QByteArray plaintext = "Woken up by a push message";
    const QByteArray encrypted = Corvane::MessageEncryption::encrypt(plaintext, publicKey, authSecret);
    QVERIFY(!encrypted.isEmpty());
    const uint call = m_distributor.message(interface, busName, token, encrypted, QStringLiteral("wake-1"));
    QVERIFY2(call, qPrintable(m_distributor.errorString()));

    QTRY_VERIFY_WITH_TIMEOUT(readLines(output).contains(QStringLiteral("message ") + QString::fromLatin1(plaintext.toBase64())),
                             20000);
    const QStringList lines = readLines(output);
    // An empty file gives an empty string here and fails the check.
    QVERIFY2(lines.value(0).startsWith(QLatin1String("pid ")), qPrintable(lines.join(QLatin1Char('\n'))));
    const pid_t pid = lines.value(0).mid(4).toInt();
    // Text that is no number becomes 0, and kill() with 0 would signal the test's own process
    // group.
    QVERIFY(pid > 0);
    // The process that wrote it is the one the bus started for the name.
    QCOMPARE(uint(pid), bus->servicePid(busName).value());
    if (interface == Interface::Connector2) {
        // The reply comes once the message was delivered, and acknowledges it.
        QTRY_COMPARE(m_distributor.reply(call).call, call);
        const QVariantList acknowledgement{QVariantMap{{QStringLiteral("id"), QStringLiteral("wake-1")}}};
        QCOMPARE(m_distributor.reply(call).arguments, acknowledgement);
    }
    // The restored registration registered again, under the stored token.
    QTRY_VERIFY(!m_distributor.calls().isEmpty());
    QCOMPARE(m_distributor.calls().first().dictionary().value(QStringLiteral("token")).toString(), token);

    // A distributor sends what it kept again at that registration, the
    // message that woke the application included: it arrives once.
    QVERIFY(m_distributor.message(interface, busName, token, encrypted, QStringLiteral("wake-1")));
    // A marker sent after the repeat: once its line is there, the repeat has had its turn and the
    // count below means something.
    const QByteArray next = "The next one";
    QVERIFY(m_distributor.message(interface, busName, token, Corvane::MessageEncryption::encrypt(next, publicKey, authSecret),
                                  QStringLiteral("wake-2")));
    const QString nextLine = QStringLiteral("message ") + QString::fromLatin1(next.toBase64());
    QTRY_VERIFY(readLines(output).contains(nextLine));
    QCOMPARE(readLines(output).count(QStringLiteral("message ") + QString::fromLatin1(plaintext.toBase64())), 1);

    // No test owns it as a child: it is ended by its pid.
    QCOMPARE(::kill(pid, SIGTERM), 0);
    QTRY_VERIFY(!bus->isServiceRegistered(busName).value());
    QVERIFY(serviceFile.remove());
}

CORVANE_DBUS_TEST_MAIN(tst_DBusActivation)

#include "tst_dbusactivation.moc"
