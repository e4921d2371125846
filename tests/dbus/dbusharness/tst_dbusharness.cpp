// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "dbustestmain.h"
#include "plaindbusvalue.h"
#include "testdistributor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace Corvane::Testing;

namespace {

// Stands in for the library at /org/unifiedpush/Connector: keeps what the
// distributor sends and answers with the reply it is given.
class ConnectorRecorder : public QDBusVirtualObject
{
public:
    // Empty introspection data is enough here: QtDBus passes calls to handleMessage() without
    // consulting it.
    QString introspect(const QString &) const override { return {}; }
    // Takes a call to any interface or member, so the tests can send it known, made-up and
    // malformed calls alike. It runs from this process's event loop, so a test has to let the loop
    // spin, as the QTRY macros do, before it can see a message here.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Recorded before the answer is sent: once a distributor holds the reply, the message is
        // certain to be in the list. callsReachConnectorAsGiven() relies on this when it checks
        // the count without waiting.
        messages.append(message);
        // A set error name wins over reply arguments, which may still be left from an earlier step
        // of the same test.
        if (!errorName.isEmpty())
            connection.send(message.createErrorReply(errorName, QStringLiteral("refused by the test")));
        else
            connection.send(message.createReply(replyArguments));
        // True marks the message as handled. With false QtDBus would answer with an error of its
        // own, on top of the reply sent above.
        return true;
    }

    // In order of arrival; the tests pick messages by index.
    QList<QDBusMessage> messages;
    QVariantList replyArguments;
    // Empty means a normal reply carrying replyArguments, which may itself be empty.
    QString errorName;
};

const QString connectorPath = QStringLiteral("/org/unifiedpush/Connector");

} // namespace

// Checks the test tools themselves: the private bus and the scripted distributor that other D-Bus
// tests build on. This process plays the connector through m_connector, while each TestDistributor
// is a separate peer on the same bus. Qt Test runs the slots in the order they are declared, and
// the first and the last depend on their place.
class tst_DBusHarness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    // Stays first: it expects exactly two names on the bus, and a distributor from an earlier test
    // would add more.
    void busIsPrivate();
    void distributorOwnsItsName();
    void registerRoundTrip_data();
    void registerRoundTrip();
    void callsReachConnectorAsGiven();
    void serviceDirectoryActivates();
    void killedBusDisconnects();

private:
    // A member rather than a local, since it stays registered on the connection through all the
    // tests.
    ConnectorRecorder m_connector;
};

// Registers the recorder once for the whole run. The bus delivers to it because the distributors
// address this process by its unique name, so no well-known name is needed.
void tst_DBusHarness::initTestCase()
{
    QVERIFY(QDBusConnection::sessionBus().registerVirtualObject(connectorPath, &m_connector));
}

// Runs after each test function and, for registerRoundTrip(), after each data row. Without it the
// messages of one row would count in the next, which expects none or exactly one, and a set error
// name would turn later replies into errors.
void tst_DBusHarness::cleanup()
{
    m_connector.messages.clear();
    m_connector.replyArguments.clear();
    m_connector.errorName.clear();
}

void tst_DBusHarness::busIsPrivate()
{
    PrivateBus *bus = PrivateBus::instance();
    QVERIFY(bus);
    QVERIFY(bus->isRunning());
    // QtDBus and the programs started from here find the session bus through this variable, so it
    // has to name the private bus and not the user's own.
    QCOMPARE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), bus->address());
    // The socket lies next to the service directory, in the bus's own
    // temporary directory.
    const QString socket = QFileInfo(bus->serviceDirectory()).dir().filePath(QStringLiteral("bus"));
    // The comma ends the path and starts the address's next key, so the whole socket name is
    // compared: with the socket /tmp/x/bus the address must begin with "unix:path=/tmp/x/bus,",
    // and /tmp/x/bus2 would not pass.
    QVERIFY2(bus->address().startsWith(QStringLiteral("unix:path=") + socket + QLatin1Char(',')),
             qPrintable(bus->address()));
    QVERIFY(QFileInfo(bus->serviceDirectory()).isDir());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // On a fresh bus the only names are the daemon's and ours.
    const QStringList names = QDBusConnection::sessionBus().interface()->registeredServiceNames();
    // The list holds unique names as well as well-known ones, so a further client would show up
    // even if it had requested no name.
    QCOMPARE(names.size(), 2);
    QVERIFY(names.contains(QStringLiteral("org.freedesktop.DBus")));
    QVERIFY(names.contains(QDBusConnection::sessionBus().baseService()));
}

// Follows one bus name through start, release, renewed request, a rival and the end of its owner.
// The checks on the bus right after each step do not wait, so each TestDistributor call has to
// return only when the bus has carried it out.
void tst_DBusHarness::distributorOwnsItsName()
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QString name = QStringLiteral("org.unifiedpush.Distributor.harness");
    {
        // The inner block ends this object's life before the last check, which expects the name to
        // vanish with it.
        TestDistributor distributor(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
        QVERIFY2(distributor.start(QStringLiteral("harness")), qPrintable(distributor.errorString()));
        QCOMPARE(distributor.busName(), name);
        QCOMPARE(bus->serviceOwner(name).value(), distributor.uniqueName());
        // A distributor sharing this process's connection would make the sender checks in the
        // other tests meaningless.
        QVERIFY(distributor.uniqueName() != QDBusConnection::sessionBus().baseService());

        QVERIFY2(distributor.releaseName(), qPrintable(distributor.errorString()));
        QVERIFY(!bus->isServiceRegistered(name).value());
        QVERIFY2(distributor.acquireName(), qPrintable(distributor.errorString()));
        // Still the same unique name: releasing and taking the name again leaves the connection as
        // it was. distributorComesBack() in the distributor tests needs this for its second row.
        QCOMPARE(bus->serviceOwner(name).value(), distributor.uniqueName());

        // A second one cannot take the name.
        TestDistributor second(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
        // The first distributor holds the name at this point. A failed start must also leave no
        // process behind.
        QVERIFY(!second.start(QStringLiteral("harness")));
        QVERIFY(!second.isRunning());
    }
    // Its name goes with it.
    QTRY_VERIFY(!bus->isServiceRegistered(name).value());
}

// What "value" means depends on the answer: the endpoint for Succeed, the reason for Fail and
// Refuse, the D-Bus error name for Error.
void tst_DBusHarness::registerRoundTrip_data()
{
    QTest::addColumn<bool>("distributor2");
    QTest::addColumn<TestDistributor::RegisterAnswer>("answer");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QVariantList>("expectedReply");
    QTest::addColumn<QString>("expectedError");
    // Empty when no NewEndpoint call may follow.
    QTest::addColumn<QVariantList>("expectedNewEndpoint");

    // Has to match the token that registerRoundTrip() puts into its Register call, since it comes
    // back in NewEndpoint.
    const QString token = QStringLiteral("t1");
    const QVariantMap succeeded{{QStringLiteral("success"), QStringLiteral("REGISTRATION_SUCCEEDED")}};
    QTest::newRow("Distributor2 succeed")
        << true << TestDistributor::RegisterAnswer::Succeed << QStringLiteral("https://push.example/{token}")
        << QVariantList{succeeded} << QString()
        << QVariantList{QVariantMap{{QStringLiteral("token"), token},
                                    {QStringLiteral("endpoint"), QStringLiteral("https://push.example/t1")}}};
    // A failed registration is still an ordinary reply, with the reason inside it; the next row
    // covers a real D-Bus error.
    QTest::newRow("Distributor2 fail")
        << true << TestDistributor::RegisterAnswer::Fail << QStringLiteral("NETWORK")
        << QVariantList{QVariantMap{{QStringLiteral("success"), QStringLiteral("REGISTRATION_FAILED")},
                                    {QStringLiteral("reason"), QStringLiteral("NETWORK")}}}
        << QString() << QVariantList();
    // The empty expected reply is not compared here, because a non-empty expected error selects
    // the other branch.
    QTest::newRow("Distributor2 error")
        << true << TestDistributor::RegisterAnswer::Error << QStringLiteral("org.example.Error.Broken")
        << QVariantList() << QStringLiteral("org.example.Error.Broken") << QVariantList();
    // Distributor1 uses positional strings instead of a dictionary: the result and a reason, which
    // is empty on success.
    QTest::newRow("Distributor1 succeed")
        << false << TestDistributor::RegisterAnswer::Succeed << QStringLiteral("https://push.example/1")
        << QVariantList{QStringLiteral("REGISTRATION_SUCCEEDED"), QString()} << QString()
        << QVariantList{token, QStringLiteral("https://push.example/1")};
    QTest::newRow("Distributor1 refuse")
        << false << TestDistributor::RegisterAnswer::Refuse << QStringLiteral("ACTION_REQUIRED")
        << QVariantList{QStringLiteral("REGISTRATION_REFUSED"), QStringLiteral("ACTION_REQUIRED")} << QString()
        << QVariantList();
}

// A Register call made here is recorded by the distributor with its sender
// and arguments, answered as set, and followed by NewEndpoint when it succeeds.
void tst_DBusHarness::registerRoundTrip()
{
    QFETCH(bool, distributor2);
    QFETCH(TestDistributor::RegisterAnswer, answer);
    QFETCH(QString, value);
    QFETCH(QVariantList, expectedReply);
    QFETCH(QString, expectedError);
    QFETCH(QVariantList, expectedNewEndpoint);

    // A new distributor for each row, so that its list of calls starts empty and must hold exactly
    // one afterwards.
    TestDistributor distributor(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
    QVERIFY2(distributor.start(QStringLiteral("harness")), qPrintable(distributor.errorString()));
    QVERIFY2(distributor.setRegisterAnswer(answer, value), qPrintable(distributor.errorString()));

    QDBusConnection connection = QDBusConnection::sessionBus();
    const QString self = connection.baseService();
    const QString interface =
        distributor2 ? QStringLiteral("org.unifiedpush.Distributor2") : QStringLiteral("org.unifiedpush.Distributor1");
    QDBusMessage call = QDBusMessage::createMethodCall(distributor.busName(), QStringLiteral("/org/unifiedpush/Distributor"),
                                                       interface, QStringLiteral("Register"));
    const QVariantMap dictionary{{QStringLiteral("service"), self},
                                 {QStringLiteral("token"), QStringLiteral("t1")},
                                 {QStringLiteral("vapid"), QStringLiteral("key")}};
    // The two interfaces take the same service and token in different shapes: one dictionary, or
    // three strings with the token second.
    const QVariantList arguments = distributor2 ? QVariantList{dictionary}
                                                : QVariantList{self, QStringLiteral("t1"), QStringLiteral("chat")};
    call.setArguments(arguments);
    // Blocks without running this thread's event loop. A NewEndpoint sent meanwhile is therefore
    // recorded later, once QTRY_VERIFY below lets the loop run.
    const QDBusMessage reply = connection.call(call);
    if (expectedError.isEmpty()) {
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        // QtDBus hands over nested containers as QDBusArgument, which would not compare equal to
        // the plain maps in the data table.
        QCOMPARE(plainDBusValues(reply.arguments()), expectedReply);
    } else {
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(reply.errorName(), expectedError);
    }

    const QList<TestDistributor::Call> calls = distributor.calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].sender, self);
    QCOMPARE(calls[0].path, QStringLiteral("/org/unifiedpush/Distributor"));
    QCOMPARE(calls[0].interface, interface);
    QCOMPARE(calls[0].member, QStringLiteral("Register"));
    // The signature shows the types as they travelled, which equal values alone would not prove.
    QCOMPARE(calls[0].signature, distributor2 ? QStringLiteral("a{sv}") : QStringLiteral("sss"));
    QCOMPARE(calls[0].arguments, arguments);

    // A marker call sent now arrives after anything the distributor sent
    // in answer to Register, since the bus keeps the order of one sender.
    QVERIFY(distributor.callConnector(self, QStringLiteral("org.example.Marker"), QStringLiteral("Marker"), {}));
    // Waiting for the marker gives the rows that expect no NewEndpoint a definite end; otherwise
    // they could pass just because the call was still on its way.
    QTRY_VERIFY(!m_connector.messages.isEmpty() && m_connector.messages.last().member() == QLatin1String("Marker"));
    m_connector.messages.removeLast();
    if (expectedNewEndpoint.isEmpty()) {
        QCOMPARE(m_connector.messages.size(), 0);
        return;
    }
    QCOMPARE(m_connector.messages.size(), 1);
    const QDBusMessage newEndpoint = m_connector.messages[0];
    // A received message carries the sender's unique name here, not the well-known name the
    // Register call went to.
    QCOMPARE(newEndpoint.service(), distributor.uniqueName());
    QCOMPARE(newEndpoint.interface(),
             distributor2 ? QStringLiteral("org.unifiedpush.Connector2") : QStringLiteral("org.unifiedpush.Connector1"));
    QCOMPARE(newEndpoint.member(), QStringLiteral("NewEndpoint"));
    QCOMPARE(plainDBusValues(newEndpoint.arguments()), expectedNewEndpoint);
}

// The distributor sends what the test gives it, types included, and keeps
// each reply or error under the call's number.
void tst_DBusHarness::callsReachConnectorAsGiven()
{
    TestDistributor distributor(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
    QVERIFY2(distributor.start(QStringLiteral("harness")), qPrintable(distributor.errorString()));
    const QString self = QDBusConnection::sessionBus().baseService();
    using Interface = TestDistributor::ConnectorInterface;

    m_connector.replyArguments = {QVariantMap{{QStringLiteral("id"), QStringLiteral("m1")}}};
    // The length is given because the data contains a zero byte: read as a C string it would end
    // after the first byte.
    const uint message = distributor.message(Interface::Connector2, self, QStringLiteral("t1"), QByteArray("\x01\x00\x02", 3),
                                             QStringLiteral("m1"));
    QVERIFY2(message != 0, qPrintable(distributor.errorString()));
    // The reply comes from the recorder in this very process, so the event loop has to run before
    // the distributor can get one.
    QTRY_COMPARE(distributor.reply(message).call, message);
    QCOMPARE(distributor.reply(message).errorName, QString());
    QCOMPARE(distributor.reply(message).arguments, m_connector.replyArguments);
    QCOMPARE(m_connector.messages.size(), 1);
    QCOMPARE(m_connector.messages[0].signature(), QStringLiteral("a{sv}"));
    QCOMPARE(plainDBusValues(m_connector.messages[0].arguments()),
             (QVariantList{QVariantMap{{QStringLiteral("token"), QStringLiteral("t1")},
                                       {QStringLiteral("message"), QByteArray("\x01\x00\x02", 3)},
                                       {QStringLiteral("id"), QStringLiteral("m1")}}}));

    // Malformed on purpose: a token of the wrong type, an unknown member.
    m_connector.errorName = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
    const uint malformed = distributor.callConnector(self, QStringLiteral("org.unifiedpush.Connector1"),
                                                     QStringLiteral("Bogus"), {42u, QStringList{QStringLiteral("a")}});
    // Each call gets a higher number than the one before, so replies to different calls cannot be
    // mixed up.
    QVERIFY2(malformed > message, qPrintable(distributor.errorString()));
    QTRY_COMPARE(distributor.reply(malformed).call, malformed);
    QCOMPARE(distributor.reply(malformed).errorName, m_connector.errorName);
    QCOMPARE(m_connector.messages.size(), 2);
    QCOMPARE(m_connector.messages[1].member(), QStringLiteral("Bogus"));
    // 42u travels as an unsigned integer, "u", and the string list as "as", which together make
    // "uas".
    QCOMPARE(m_connector.messages[1].signature(), QStringLiteral("uas"));

    // No reply expected: the message says so, and no number is given.
    QCOMPARE(distributor.unregistered(Interface::Connector1, self, QStringLiteral("t1")), 1u + malformed);
    // Three by now: the message, the malformed call and this one. Waiting here fixes its index at
    // 2 before the next call is sent.
    QTRY_COMPARE(m_connector.messages.size(), 3);
    QCOMPARE(distributor.callConnector(self, QStringLiteral("org.unifiedpush.Connector1"), QStringLiteral("Unregistered"),
                                       {QStringLiteral("t1")}, false),
             0u);
    QTRY_COMPARE(m_connector.messages.size(), 4);
    // Both calls name the same member, so the reply flag is what tells them apart.
    QVERIFY(m_connector.messages[3].isReplyRequired() == false);
    QVERIFY(m_connector.messages[2].isReplyRequired());
}

// A .service file in the bus's service directory starts its program on the
// first call to the name, on this bus.
void tst_DBusHarness::serviceDirectoryActivates()
{
    const QString name = QStringLiteral("org.quarn.corvane.testing.Activated");
    QFile service(QDir(PrivateBus::instance()->serviceDirectory()).filePath(name + QStringLiteral(".service")));
    QVERIFY(service.open(QIODevice::WriteOnly));
    // Both arguments go into one arg() call, which replaces the placeholders in a single pass; a
    // percent sign in the program's path would not be taken for another placeholder.
    service.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2 --bus-name %1\n")
                      .arg(name, QStringLiteral(CORVANE_TEST_DISTRIBUTOR))
                      .toUtf8());
    // Closing flushes the file, so the bus finds the full entry when it looks for the name.
    service.close();

    QDBusConnection connection = QDBusConnection::sessionBus();
    // Makes sure that the call below has to start the program and does not reach one already
    // running.
    QVERIFY(!connection.interface()->isServiceRegistered(name).value());
    const auto control = [&](const QString &member) {
        return connection.call(QDBusMessage::createMethodCall(name, QStringLiteral("/control"),
                                                              QStringLiteral("org.quarn.corvane.testing.Control"), member));
    };
    const QDBusMessage calls = control(QStringLiteral("Calls"));
    QCOMPARE(calls.type(), QDBusMessage::ReplyMessage);
    // One argument, an empty list: the control call itself is not recorded. The explicit QVariant
    // keeps the braces from being read as a copy of the empty list.
    QCOMPARE(plainDBusValues(calls.arguments()), QVariantList{QVariant(QVariantList())});
    const QString owner = connection.interface()->serviceOwner(name).value();
    QVERIFY(!owner.isEmpty());

    // Answered by the same process: activated once, and still running.
    const QDBusMessage quit = control(QStringLiteral("Quit"));
    QCOMPARE(quit.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(quit.service(), owner);
    // Waits for the unique name, which goes when the connection closes. The well-known name must
    // be gone by then, so the next line needs no wait.
    QTRY_VERIFY(!connection.interface()->isServiceRegistered(owner).value());
    QVERIFY(!connection.interface()->isServiceRegistered(name).value());
    // Left in place, the file would let a later call to the name start the program again.
    QVERIFY(service.remove());
}

// Last: the bus is gone afterwards.
void tst_DBusHarness::killedBusDisconnects()
{
    TestDistributor distributor(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
    QVERIFY2(distributor.start(QStringLiteral("harness")), qPrintable(distributor.errorString()));
    // Killing ends the process at once, but the bus learns of it from the closed connection, hence
    // the wait for the name below. That question needs a living bus, so it comes before the bus is
    // killed.
    distributor.kill();
    QVERIFY(!distributor.isRunning());
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(distributor.busName()).value());

    PrivateBus::instance()->kill();
    QVERIFY(!PrivateBus::instance()->isRunning());
    QTRY_VERIFY(!QDBusConnection::sessionBus().isConnected());
}

CORVANE_DBUS_TEST_MAIN(tst_DBusHarness)

#include "tst_dbusharness.moc"
