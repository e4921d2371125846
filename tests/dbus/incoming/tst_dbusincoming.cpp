// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "dbustestmain.h"
#include "testdistributor.h"
#include "messageencryption_p.h"

#include <Corvane/connector.h>
#include <Corvane/dbushost.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtTest>

#include <memory>

using namespace Corvane::Testing;
using Corvane::Connector;
using Interface = TestDistributor::ConnectorInterface;

// Registers one connector with a test distributor over the session bus, then sends it calls that
// it has to refuse, ignore or accept. The connector and its bus peers are made once and shared by
// all rows, while the signal spies and the copy of the state file are renewed for each row. The
// refusal and protocol tests announce the expected warning, send the call, wait for its error
// reply, and then compare signals, state and file with what they were before. They end with a real
// encrypted message, so a connector that merely stopped listening fails too. The limit tests send
// the largest accepted values and expect them to arrive.
Q_DECLARE_METATYPE(Interface)

namespace {

const QString appBusName = QStringLiteral("org.example.incoming");
const QString connector1 = QStringLiteral("org.unifiedpush.Connector1");
const QString connector2 = QStringLiteral("org.unifiedpush.Connector2");
// The error name expected for calls that break the protocol; calls from the wrong sender are
// expected to get AccessDenied instead.
const QString invalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// Gives an empty array both for an empty file and for one that cannot be opened, so a caller has
// to rule out empty before it compares two results.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the test slots in the order declared here, with init() and cleanup() around each
// data row and not just around each function. A row may therefore use up its spies, but whatever
// it does to the connector is still there for the next row.
class tst_DBusIncoming : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void foreignCallsRefused_data();
    void foreignCallsRefused();
    void malformedCallsIgnored_data();
    void malformedCallsIgnored();
    void limitsAccepted_data();
    void limitsAccepted();

private:
    // Nothing changed: no signal, the same state file; and the connector
    // still takes a message from its distributor.
    void verifyUnchangedAndWorking();
    QString settingsPath() const;

    // Owns the name the connector registered with; its calls are the ones that should get past the
    // sender check.
    std::unique_ptr<TestDistributor> m_distributor;
    std::unique_ptr<TestDistributor> m_foreignDistributor;
    std::unique_ptr<TestDistributor> m_stranger;
    std::unique_ptr<Connector> m_connector;
    // The spies watch m_connector and are made anew in init(), so their counts start at zero in
    // each row.
    std::unique_ptr<QSignalSpy> m_messages;
    std::unique_ptr<QSignalSpy> m_endpoints;
    std::unique_ptr<QSignalSpy> m_states;
    // The connector's real token, read from its Register call. Test calls carry it so that a wrong
    // token cannot be the reason for a rejection.
    QString m_token;
    // The bytes of the state file as the current row began, the baseline for
    // verifyUnchangedAndWorking().
    QByteArray m_settings;
    // Not reset between rows: the connector outlives them, and a repeated message id would not be
    // delivered again.
    int m_messageCount = 0;
};

// The order matters. The chosen distributor has to be on the bus before the connector registers,
// the bus name is set before the connector is made, and the other two peers come last. A failed
// check here makes Qt Test skip the test functions.
void tst_DBusIncoming::initTestCase()
{
    m_distributor = std::make_unique<TestDistributor>(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
    QVERIFY2(m_distributor->start(QStringLiteral("chosen")), qPrintable(m_distributor->errorString()));

    Corvane::DBusHost::setApplicationBusName(appBusName);
    m_connector = std::make_unique<Connector>(QStringLiteral("incoming"));
    // No registration may be left over from an earlier run, or the single Register call expected
    // below would not tell the whole story.
    QCOMPARE(m_connector->state(), Connector::Unregistered);
    m_connector->registerClient(QStringLiteral("chat"));
    QTRY_COMPARE(m_connector->state(), Connector::Registered);
    // This process has to own the application's name itself, since the test calls are addressed to
    // that name and must arrive at this connector.
    QCOMPARE(QDBusConnection::sessionBus().interface()->serviceOwner(appBusName).value(),
             QDBusConnection::sessionBus().baseService());
    const QList<TestDistributor::Call> calls = m_distributor->calls();
    // Exactly one call, so calls[0] is the registration and its token is the one in use.
    QCOMPARE(calls.size(), 1);
    m_token = calls[0].dictionary().value(QStringLiteral("token")).toString();
    QVERIFY(!m_token.isEmpty());
    // Generated and stored now, so that the state file holds everything.
    QCOMPARE(m_connector->contentEncryptionPublicKey().size(), 65);

    // Started after the choice, so that the connector keeps "chosen".
    m_foreignDistributor = std::make_unique<TestDistributor>(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
    QVERIFY2(m_foreignDistributor->start(QStringLiteral("another")), qPrintable(m_foreignDistributor->errorString()));
    m_stranger = std::make_unique<TestDistributor>(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
    // Takes a name outside org.unifiedpush.Distributor, to stand for a connection that is no
    // distributor at all.
    QVERIFY2(m_stranger->start({{}, QStringLiteral("org.example.stranger"), false, {}}),
             qPrintable(m_stranger->errorString()));
}

// Runs before each row and takes the baseline after whatever the row before did, so an endpoint
// accepted in one row does not count as a change in the next.
void tst_DBusIncoming::init()
{
    // Turns each warning that was not announced with ignoreMessage() into a failure. One
    // announcement covers one message, so a rejection that warns twice fails as well.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    m_messages = std::make_unique<QSignalSpy>(m_connector.get(), &Connector::messageReceived);
    m_endpoints = std::make_unique<QSignalSpy>(m_connector.get(), &Connector::endpointChanged);
    m_states = std::make_unique<QSignalSpy>(m_connector.get(), &Connector::stateChanged);
    QVERIFY(m_messages->isValid() && m_endpoints->isValid() && m_states->isValid());
    m_settings = readFile(settingsPath());
    // An unreadable file would read as empty before and after the call, and the comparison would
    // then pass without proving anything.
    QVERIFY(!m_settings.isEmpty());
}

void tst_DBusIncoming::cleanup()
{
    m_messages.reset();
    m_endpoints.reset();
    m_states.reset();
}

// Ends the connector while the distributors are still held, instead of leaving it to the
// destructor of the test object.
void tst_DBusIncoming::cleanupTestCase()
{
    m_connector.reset();
}

// The end of the file name has to match the name the connector is constructed with in
// initTestCase(), "incoming".
QString tst_DBusIncoming::settingsPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/corvane-incoming");
}

// Call this after the reply to the tested call has come, because zero signals mean little while
// the call may still be on its way. Call it last and once per row: it delivers a message itself,
// which leaves one entry in m_messages, and a failed check returns from this function but not from
// its caller.
void tst_DBusIncoming::verifyUnchangedAndWorking()
{
    QCOMPARE(m_messages->size(), 0);
    QCOMPARE(m_endpoints->size(), 0);
    QCOMPARE(m_states->size(), 0);
    QCOMPARE(m_connector->state(), Connector::Registered);
    QCOMPARE(readFile(settingsPath()), m_settings);

    // Counted up before use, so the first check sends "still working 1" under the id "check-1".
    // The text differs each time, so an older message cannot pass for this one.
    const QByteArray plaintext = "still working " + QByteArray::number(++m_messageCount);
    const QByteArray encrypted = Corvane::MessageEncryption::encrypt(plaintext, m_connector->contentEncryptionPublicKey(),
                                                m_connector->contentEncryptionAuthSecret());
    QVERIFY(!encrypted.isEmpty());
    // An id of its own each time: an id is delivered once.
    const QString id = QStringLiteral("check-%1").arg(m_messageCount);
    const uint call = m_distributor->message(Interface::Connector2, appBusName, m_token, encrypted, id);
    // Zero means that the call was not sent; any other value identifies it when its reply is
    // looked up.
    QVERIFY2(call, qPrintable(m_distributor->errorString()));
    QTRY_COMPARE(m_messages->size(), 1);
    QCOMPARE(m_messages->at(0).at(0).toByteArray(), plaintext);
    // The reply travels back to the distributor's process, so it can be recorded there later than
    // the signal is seen here.
    QTRY_COMPARE(m_distributor->reply(call).call, call);
    const QVariantList acknowledgement{QVariantMap{{QStringLiteral("id"), id}}};
    QCOMPARE(m_distributor->reply(call).arguments, acknowledgement);
}

// Two kinds of sender, two interfaces and three members make 12 rows, with names such as "stranger
// Connector2 Message".
void tst_DBusIncoming::foreignCallsRefused_data()
{
    QTest::addColumn<bool>("fromDistributor"); // another distributor, or any other connection
    QTest::addColumn<Interface>("interface");
    QTest::addColumn<QString>("member");

    for (bool fromDistributor : {true, false}) {
        for (Interface interface : {Interface::Connector1, Interface::Connector2}) {
            for (const char *member : {"NewEndpoint", "Message", "Unregistered"}) {
                QTest::addRow("%s %s %s", fromDistributor ? "distributor" : "stranger",
                              interface == Interface::Connector1 ? "Connector1" : "Connector2", member)
                    << fromDistributor << interface << QString::fromLatin1(member);
            }
        }
    }
}

// Well-formed calls with the connector's own token, from a connection that
// does not own the chosen distributor's name: refused, and nothing changes.
void tst_DBusIncoming::foreignCallsRefused()
{
    QFETCH(bool, fromDistributor);
    QFETCH(Interface, interface);
    QFETCH(QString, member);

    TestDistributor &sender = fromDistributor ? *m_foreignDistributor : *m_stranger;
    // Announced before the call is sent. The text has to match in full, including the unique bus
    // name of the sender, so a warning that blames another connection fails the row.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("Refused a D-Bus call from %1 - it does not own the "
                                                   "distributor's name org.unifiedpush.Distributor.chosen")
                                        .arg(sender.uniqueName())));
    uint call = 0;
    if (member == QLatin1String("NewEndpoint"))
        call = sender.newEndpoint(interface, appBusName, m_token, QStringLiteral("https://evil.example/x"));
    else if (member == QLatin1String("Message"))
        call = sender.message(interface, appBusName, m_token,
                              Corvane::MessageEncryption::encrypt("injected", m_connector->contentEncryptionPublicKey(),
                                             m_connector->contentEncryptionAuthSecret()),
                              QStringLiteral("m"));
    else
        call = sender.unregistered(interface, appBusName, m_token);
    QVERIFY2(call, qPrintable(sender.errorString()));
    QTRY_COMPARE(sender.reply(call).call, call);
    // AccessDenied and not InvalidArgs: the call is turned down for who sent it, not for its form.
    QCOMPARE(sender.reply(call).errorName, QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    verifyUnchangedAndWorking();
}

void tst_DBusIncoming::malformedCallsIgnored_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariantList>("arguments"); // the token is filled in where a row says "<token>"
    QTest::addColumn<QString>("problem");

    const QString token = QStringLiteral("<token>");
    // One byte over the limit of 100.
    const QString longToken(101, QLatin1Char('t'));
    const QString longEndpoint = QStringLiteral("https://push.example.org/") + QString(1000 - 24, QLatin1Char('e'));
    // One byte over the limit of 4096. It is not encrypted, and the expected problem is its size,
    // not a failed decryption.
    const QByteArray longMessage(4097, 'm');
    // Wraps the entries as the one dictionary argument that Connector2 takes. With no entries it
    // still gives one argument, an empty dictionary, and not an empty argument list.
    const auto map = [](std::initializer_list<std::pair<QString, QVariant>> entries) {
        QVariantMap result;
        for (const auto &entry : entries)
            result.insert(entry.first, entry.second);
        return QVariantList{result};
    };
    const QString t = QStringLiteral("token");
    const QString e = QStringLiteral("endpoint");
    const QString m = QStringLiteral("message");
    const QString id = QStringLiteral("id");
    const QString https = QStringLiteral("https://push.example.org/new");

    // Connector2: one a{sv}, read key by key.
    QTest::newRow("2 NewEndpoint without token") << connector2 << "NewEndpoint" << map({{e, https}})
                                                << "no string \"token\"";
    // A value of the wrong type is reported just like a missing one.
    QTest::newRow("2 NewEndpoint token as int") << connector2 << "NewEndpoint" << map({{t, 7}, {e, https}})
                                               << "no string \"token\"";
    QTest::newRow("2 NewEndpoint token over 100 bytes")
        << connector2 << "NewEndpoint" << map({{t, longToken}, {e, https}}) << "the token is over 100 bytes";
    QTest::newRow("2 NewEndpoint empty token") << connector2 << "NewEndpoint" << map({{t, QString()}, {e, https}})
                                              << "the token is empty";
    QTest::newRow("2 NewEndpoint without endpoint") << connector2 << "NewEndpoint" << map({{t, token}})
                                                   << "no string \"endpoint\"";
    QTest::newRow("2 NewEndpoint endpoint as bytes")
        << connector2 << "NewEndpoint" << map({{t, token}, {e, https.toUtf8()}}) << "no string \"endpoint\"";
    QTest::newRow("2 NewEndpoint ftp endpoint")
        << connector2 << "NewEndpoint" << map({{t, token}, {e, QStringLiteral("ftp://push.example.org/x")}})
        << "the endpoint is not an http or https URL";
    QTest::newRow("2 NewEndpoint endpoint not a URL")
        << connector2 << "NewEndpoint" << map({{t, token}, {e, QStringLiteral("push.example.org")}})
        << "the endpoint is not an http or https URL";
    QTest::newRow("2 NewEndpoint endpoint over 1000 bytes")
        << connector2 << "NewEndpoint" << map({{t, token}, {e, longEndpoint + QLatin1Char('e')}})
        << "the endpoint is over 1000 bytes";
    QTest::newRow("2 Message without message") << connector2 << "Message" << map({{t, token}, {id, QStringLiteral("1")}})
                                              << "no byte array \"message\"";
    QTest::newRow("2 Message message as string")
        << connector2 << "Message" << map({{t, token}, {m, QStringLiteral("text")}}) << "no byte array \"message\"";
    QTest::newRow("2 Message empty") << connector2 << "Message" << map({{t, token}, {m, QByteArray()}})
                                    << "the message is empty";
    QTest::newRow("2 Message over 4096 bytes") << connector2 << "Message" << map({{t, token}, {m, longMessage}})
                                              << "the message is over 4096 bytes";
    // The id may be left out, but one that is present has to be a string. The one-byte message is
    // within the size limits, so the id is the only thing wrong.
    QTest::newRow("2 Message id as int") << connector2 << "Message" << map({{t, token}, {m, QByteArray("x")}, {id, 5}})
                                        << "\"id\" is not a string";
    QTest::newRow("2 Message token over 100 bytes")
        << connector2 << "Message" << map({{t, longToken}, {m, QByteArray("x")}}) << "the token is over 100 bytes";
    QTest::newRow("2 Unregistered without token") << connector2 << "Unregistered" << map({}) << "no string \"token\"";
    QTest::newRow("2 Unregistered token as bytes") << connector2 << "Unregistered" << map({{t, token.toUtf8()}})
                                                  << "no string \"token\"";
    // Both values are fine in themselves; the call fails for passing them as two strings and not
    // in a dictionary.
    QTest::newRow("2 positional arguments") << connector2 << "NewEndpoint" << QVariantList{token, https}
                                           << "the arguments are not one a{sv}";
    QTest::newRow("2 unknown member") << connector2 << "Bogus" << map({{t, token}}) << "no such method";

    // Connector1: positional arguments of fixed types.
    const QString wrongTypes = QStringLiteral("no such method with these argument types");
    QTest::newRow("1 NewEndpoint without endpoint") << connector1 << "NewEndpoint" << QVariantList{token} << wrongTypes;
    QTest::newRow("1 NewEndpoint endpoint as int") << connector1 << "NewEndpoint" << QVariantList{token, 3}
                                                  << wrongTypes;
    QTest::newRow("1 NewEndpoint token over 100 bytes")
        << connector1 << "NewEndpoint" << QVariantList{longToken, https} << "the token is over 100 bytes";
    QTest::newRow("1 NewEndpoint mailto endpoint")
        << connector1 << "NewEndpoint" << QVariantList{token, QStringLiteral("mailto:push@example.org")}
        << "the endpoint is not an http or https URL";
    QTest::newRow("1 NewEndpoint endpoint over 1000 bytes")
        << connector1 << "NewEndpoint" << QVariantList{token, longEndpoint + QLatin1Char('e')}
        << "the endpoint is over 1000 bytes";
    QTest::newRow("1 Message message as string")
        << connector1 << "Message" << QVariantList{token, QStringLiteral("text"), QString()} << wrongTypes;
    // The id cannot be left out here as it can in Connector2. The rows with an empty string in its
    // place get past the type check and fail for their message.
    QTest::newRow("1 Message without id") << connector1 << "Message" << QVariantList{token, QByteArray("x")}
                                         << wrongTypes;
    QTest::newRow("1 Message empty") << connector1 << "Message" << QVariantList{token, QByteArray(), QString()}
                                    << "the message is empty";
    QTest::newRow("1 Message over 4096 bytes") << connector1 << "Message" << QVariantList{token, longMessage, QString()}
                                              << "the message is over 4096 bytes";
    // The braces make a list holding the number 1, not a list of one empty element.
    QTest::newRow("1 Unregistered token as int") << connector1 << "Unregistered" << QVariantList{1} << wrongTypes;
    QTest::newRow("1 Unregistered token over 100 bytes") << connector1 << "Unregistered" << QVariantList{longToken}
                                                        << "the token is over 100 bytes";
    QTest::newRow("1 Unregistered dictionary") << connector1 << "Unregistered" << map({{t, token}}) << wrongTypes;
}

// From the chosen distributor itself, calls that break the protocol: each one
// warning, no contents logged, an error reply, and nothing changes.
void tst_DBusIncoming::malformedCallsIgnored()
{
    QFETCH(QString, interface);
    QFETCH(QString, member);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, problem);

    // The connector's real token where the row asks for it, so that only the
    // broken part can be the reason to ignore the call.
    const auto withToken = [this](QVariant value) {
        if (value.metaType() == QMetaType::fromType<QString>() && value.toString() == QLatin1String("<token>"))
            return QVariant(m_token);
        if (value.metaType() == QMetaType::fromType<QByteArray>() && value.toByteArray() == "<token>")
            return QVariant(m_token.toUtf8());
        return value;
    };
    // Looks one level deep: at plain arguments for Connector1, and at the values inside the
    // dictionary for Connector2.
    for (QVariant &argument : arguments) {
        if (argument.metaType() == QMetaType::fromType<QVariantMap>()) {
            QVariantMap map = argument.toMap();
            for (QVariant &value : map)
                value = withToken(value);
            // toMap() returned a copy, so the changed map has to be put back.
            argument = map;
        } else {
            argument = withToken(argument);
        }
    }

    // For the "2 unknown member" row this is "Ignored a D-Bus call
    // org.unifiedpush.Connector2.Bogus that breaks the protocol: no such method". The match is
    // exact, so a warning that added the token or the message would fail.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Ignored a D-Bus call %1.%2 that breaks the protocol: %3")
                                                      .arg(interface, member, problem)));
    // Takes the interface, member and arguments as they are, which lets a row send a call that
    // newEndpoint(), message() and unregistered() have no form for.
    const uint call = m_distributor->callConnector(appBusName, interface, member, arguments);
    QVERIFY2(call, qPrintable(m_distributor->errorString()));
    QTRY_COMPARE(m_distributor->reply(call).call, call);
    QCOMPARE(m_distributor->reply(call).errorName, invalidArgs);
    verifyUnchangedAndWorking();
}

// Four rows: an endpoint and a message for each of the two interfaces.
void tst_DBusIncoming::limitsAccepted_data()
{
    QTest::addColumn<Interface>("interface");
    QTest::addColumn<bool>("endpoint"); // or a message
    for (Interface interface : {Interface::Connector1, Interface::Connector2}) {
        const char *name = interface == Interface::Connector1 ? "Connector1" : "Connector2";
        QTest::addRow("%s endpoint of 1000 bytes", name) << interface << true;
        QTest::addRow("%s message of 4096 bytes", name) << interface << false;
    }
}

// The largest values the protocol allows are taken, without a warning.
void tst_DBusIncoming::limitsAccepted()
{
    QFETCH(Interface, interface);
    QFETCH(bool, endpoint);

    if (endpoint) {
        // The fixed part is 27 bytes with a one-digit interface number: 25 up to the slash after
        // the host, the digit, and another slash. With 973 letters that makes 1000. The number
        // also gives each interface an endpoint of its own, so the second row brings a real
        // change.
        const QString longest = QStringLiteral("https://push.example.org/%1/").arg(int(interface))
            + QString(1000 - 27, QLatin1Char('e'));
        QCOMPARE(longest.toUtf8().size(), 1000);
        QVERIFY(m_distributor->newEndpoint(interface, appBusName, m_token, longest));
        QTRY_COMPARE(m_endpoints->size(), 1);
        QCOMPARE(m_connector->endpoint(), longest);
        // The connector was registered already, so a new endpoint changes the address but not the
        // state.
        QCOMPARE(m_states->size(), 0);
    } else {
        // 86 bytes of header, the plaintext, its delimiter and the 16-byte tag.
        const QByteArray plaintext(4096 - 86 - 1 - 16, 'm');
        const QByteArray longest = Corvane::MessageEncryption::encrypt(plaintext, m_connector->contentEncryptionPublicKey(),
                                                  m_connector->contentEncryptionAuthSecret());
        QCOMPARE(longest.size(), 4096);
        QVERIFY(m_distributor->message(interface, appBusName, m_token, longest));
        QTRY_COMPARE(m_messages->size(), 1);
        QCOMPARE(m_messages->at(0).at(0).toByteArray(), plaintext);
    }
}

CORVANE_DBUS_TEST_MAIN(tst_DBusIncoming)

#include "tst_dbusincoming.moc"
