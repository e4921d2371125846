// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The connector on the D-Bus road, against the test distributor in a process
// of its own on a private session bus: what it sends, and what it does with
// the answers.

#include <Corvane/connector.h>
#include <Corvane/dbushost.h>

#include "busmonitor.h"
#include "commandsequences.h"
#include "dbustestmain.h"
#include "testdistributor.h"
#include "messageencryption_p.h"

#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

using Answer = TestDistributor::RegisterAnswer;
using Interface = TestDistributor::ConnectorInterface;

namespace {

const QString service = u"chat"_s;
const QString busName = u"org.example.chat"_s;
const QString distributorName = u"org.unifiedpush.Distributor.test"_s;

// The recorded Register and Unregister calls as the command-sequence table
// writes them.
QString callScript(const QList<TestDistributor::Call> &calls)
{
    QList<ScriptedCall> scripted;
    for (const TestDistributor::Call &call : calls) {
        const QVariantMap arguments = call.dictionary();
        const QString token = arguments.value(u"token"_s).toString();
        if (call.member == u"Register")
            scripted.append({u"register"_s, token, arguments.value(u"vapid"_s).toString()});
        else if (call.member == u"Unregister")
            scripted.append({u"unregister"_s, token, QString()});
    }
    return Testing::callScript(scripted);
}

QString lastToken(const QList<TestDistributor::Call> &calls)
{
    for (auto call = calls.crbegin(); call != calls.crend(); ++call) {
        if (call->interface == u"org.unifiedpush.Distributor2")
            return call->dictionary().value(u"token"_s).toString();
        if (call->interface == u"org.unifiedpush.Distributor1")
            return call->arguments.value(call->member == u"Register" ? 1 : 0).toString();
    }
    return QString();
}

} // namespace

class tst_DBusRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void commandSequences_data();
    void commandSequences();
    void registration_data();
    void registration();
    void olderDistributor_data();
    void olderDistributor();
    void olderDistributorEndpointBeforeReply();
    void failedRegistration_data();
    void failedRegistration();
    void messages_data();
    void messages();
    void slotDestroysConnector_data();
    void slotDestroysConnector();
    void unregisterWhileDistributorAway();
    void updatedDistributorTakesOverVersion();
    void messageIdDeliveredOnce();
    void endpointNeverSent();
    void unansweredRegistrationFailsOnce();
    void returningDistributorGetsRegistrationAgain();
    void everyCallAnswered();
    void registrationsCostNoBusCalls();

private:
    // Brings the test up to date with the distributor: a control call is
    // answered after everything it sent before, and the events those
    // messages queued here are then handled.
    void settle();
    bool startDistributor(const TestDistributor::Options &options);

    std::unique_ptr<TestDistributor> m_distributor;
};

void tst_DBusRoad::initTestCase()
{
    QCoreApplication::setOrganizationDomain(u"example.org"_s);
    QCoreApplication::setApplicationName(service);
}

void tst_DBusRoad::init()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)).removeRecursively();
    QVERIFY(startDistributor({u"test"_s, {}, false, {}}));
}

void tst_DBusRoad::cleanup()
{
    m_distributor.reset();
    Connector::setDistributorTimeout(25000);
    QLoggingCategory::setFilterRules(QString());
}

bool tst_DBusRoad::startDistributor(const TestDistributor::Options &options)
{
    m_distributor.reset(); // its name goes first
    m_distributor = std::make_unique<TestDistributor>(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
    if (!m_distributor->start(options)) {
        qWarning("%s", qPrintable(m_distributor->errorString()));
        return false;
    }
    // The bus's news of the restarted distributor first: a registration a
    // connector has out when its distributor returns is sent again.
    settle();
    return true;
}

void tst_DBusRoad::settle()
{
    m_distributor->calls();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void tst_DBusRoad::commandSequences_data()
{
    addCommandSequenceRows();
}

void tst_DBusRoad::commandSequences()
{
    QFETCH(QString, steps);
    QFETCH(QString, expectedCalls);
    QFETCH(Connector::State, expectedState);
    if (steps.split(u' ').contains(u"X0"_s))
        QSKIP("The D-Bus protocol has no unregistration without a token");

    // Answers come when the steps say so.
    QVERIFY(m_distributor->setRegisterAnswer(Answer::Never));
    QVERIFY(m_distributor->setConfirmsUnregister(false));

    Connector connector(service);
    QCOMPARE(connector.state(), Connector::Unregistered);
    for (const QString &step : steps.split(u' ')) {
        const QString token = lastToken(m_distributor->calls());
        if (step == u"R")
            connector.registerClient(QString());
        else if (step == u"U")
            connector.unregisterClient();
        else if (step == u"E")
            QVERIFY(m_distributor->answerHeld(Answer::Succeed, u"https://push.example/UP?t"_s));
        else if (step == u"F")
            QVERIFY(m_distributor->answerHeld(Answer::Fail, u"refused"_s));
        else if (step == u"X")
            QVERIFY(m_distributor->unregistered(Interface::Connector2, busName, token) != 0);
        else if (step == u"Xo") {
            QTest::ignoreMessage(QtWarningMsg, "Got an unregistration for a different token??");
            m_distributor->unregistered(Interface::Connector2, busName, u"{another-token}"_s);
        }
        else if (step.startsWith(u'K'))
            connector.setVapidPublicKey(u"key"_s + step.mid(1));
        else if (step == u"Q1" || step == u"Q0")
            connector.setVapidPublicKeyRequired(step == u"Q1");
        else
            QFAIL(qPrintable(u"unknown step "_s + step));
        settle();
    }
    QCOMPARE(callScript(m_distributor->calls()), expectedCalls);
    QCOMPARE(connector.state(), expectedState);
}

void tst_DBusRoad::registration_data()
{
    QTest::addColumn<QString>("vapidPublicKey");

    QTest::newRow("no VAPID key") << QString();
    QTest::newRow("VAPID key")
        << u"BDd3_hVL9fZi9Ybo2UUzA284WG5FZR30_95YeZJsiApwXKpNcF1rRPF3foIiBHXRdJI2Qhumhf6_LFTeZaNndIo"_s;
}

void tst_DBusRoad::registration()
{
    QFETCH(QString, vapidPublicKey);
    QVERIFY(m_distributor->setRegisterAnswer(Answer::Succeed, u"https://push.example.org/UP?token={token}"_s));

    Connector connector(service);
    QSignalSpy endpointChanged(&connector, &Connector::endpointChanged);
    QSignalSpy stateChanged(&connector, &Connector::stateChanged);
    QVERIFY(endpointChanged.isValid() && stateChanged.isValid());
    // The application owns its name on the bus, and serves the connector object.
    QTRY_COMPARE(QDBusConnection::sessionBus().interface()->serviceOwner(busName).value(),
                 QDBusConnection::sessionBus().baseService());

    connector.setVapidPublicKey(vapidPublicKey);
    connector.registerClient(u"Chat messages"_s);
    QCOMPARE(connector.state(), Connector::Registering);
    QTRY_COMPARE(connector.state(), Connector::Registered);

    const QList<TestDistributor::Call> calls = m_distributor->calls();
    QCOMPARE(calls.size(), 1);
    const TestDistributor::Call &call = calls.first();
    QCOMPARE(call.interface, u"org.unifiedpush.Distributor2"_s);
    QCOMPARE(call.member, u"Register"_s);
    QCOMPARE(call.path, u"/org/unifiedpush/Distributor"_s);
    QCOMPARE(call.sender, QDBusConnection::sessionBus().baseService());
    const QString token = call.dictionary().value(u"token"_s).toString();
    QVERIFY(!QUuid::fromString(token).isNull());
    QVariantMap expected{{u"service"_s, busName}, {u"token"_s, token},
                         {u"description"_s, u"Chat messages"_s}};
    if (!vapidPublicKey.isEmpty())
        expected.insert(u"vapid"_s, vapidPublicKey);
    QCOMPARE(call.dictionary(), expected);

    // Handed over as the distributor gave it: no "/UP?" rewrite on this road.
    const QString endpoint = u"https://push.example.org/UP?token="_s + token;
    QCOMPARE(connector.endpoint(), endpoint);
    QCOMPARE(endpointChanged.size(), 1);
    QCOMPARE(endpointChanged.at(0).at(0).toString(), endpoint);

    // Unregistering goes through Distributor2 too; its answer is Unregistered.
    connector.unregisterClient();
    QTRY_COMPARE(connector.state(), Connector::Unregistered);
    QCOMPARE(connector.endpoint(), QString());
    const QList<TestDistributor::Call> after = m_distributor->calls();
    QCOMPARE(after.size(), 2);
    QCOMPARE(after.at(1).member, u"Unregister"_s);
    QCOMPARE(after.at(1).dictionary(), (QVariantMap{{u"token"_s, token}}));
}

void tst_DBusRoad::olderDistributor_data()
{
    QTest::addColumn<QString>("errorName");

    QTest::newRow("unknown interface") << u"org.freedesktop.DBus.Error.UnknownInterface"_s;
    QTest::newRow("unknown method") << u"org.freedesktop.DBus.Error.UnknownMethod"_s;
}

void tst_DBusRoad::olderDistributor()
{
    QFETCH(QString, errorName);
    QVERIFY(startDistributor({u"test"_s, {}, true, errorName}));
    QVERIFY(m_distributor->setRegisterAnswer(Answer::Succeed, u"https://push.example.org/1/{token}"_s));

    Connector connector(service);
    connector.setVapidPublicKey(u"key-the-first-version-cannot-carry"_s);
    connector.registerClient(u"Chat"_s);
    QTRY_COMPARE(connector.state(), Connector::Registered);

    QList<TestDistributor::Call> calls = m_distributor->calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).interface, u"org.unifiedpush.Distributor2"_s);
    QCOMPARE(calls.at(1).interface, u"org.unifiedpush.Distributor1"_s);
    QCOMPARE(calls.at(1).member, u"Register"_s);
    const QString token = calls.at(0).dictionary().value(u"token"_s).toString();
    QCOMPARE(calls.at(1).arguments, (QVariantList{busName, token, u"Chat"_s}));
    QCOMPARE(connector.endpoint(), u"https://push.example.org/1/"_s + token);

    // The registration stays with the version that took it.
    connector.unregisterClient();
    QTRY_COMPARE(connector.state(), Connector::Unregistered);
    calls = m_distributor->calls();
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls.at(2).interface, u"org.unifiedpush.Distributor1"_s);
    QCOMPARE(calls.at(2).member, u"Unregister"_s);
    QCOMPARE(calls.at(2).arguments, QVariantList{token});
}

// An older distributor's NewEndpoint may be handled before the reply to its
// Register: an unregistration asked for then still goes through the first
// version, the one it speaks.
void tst_DBusRoad::olderDistributorEndpointBeforeReply()
{
    QVERIFY(startDistributor({u"test"_s, {}, true, u"org.freedesktop.DBus.Error.UnknownInterface"_s}));
    QVERIFY(m_distributor->setRegisterAnswer(Answer::Never));

    Connector connector(service);
    connector.registerClient(u"Chat"_s);
    QTRY_COMPARE(m_distributor->calls().size(), 2);
    const TestDistributor::Call registration = m_distributor->calls().at(1);
    QCOMPARE(registration.interface, u"org.unifiedpush.Distributor1"_s);
    const QString token = registration.arguments.value(1).toString();
    QVERIFY(m_distributor->newEndpoint(Interface::Connector1, busName, token, u"https://push.example.org/1/x"_s));
    QTRY_COMPARE(connector.state(), Connector::Registered);

    connector.unregisterClient();
    QTRY_COMPARE(m_distributor->calls().size(), 3);
    const TestDistributor::Call unregistration = m_distributor->calls().at(2);
    QCOMPARE(unregistration.interface, u"org.unifiedpush.Distributor1"_s);
    QCOMPARE(unregistration.member, u"Unregister"_s);
    QTRY_COMPARE(connector.state(), Connector::Unregistered);
}

void tst_DBusRoad::failedRegistration_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expectedReason");

    for (const QString &reason : {u"INTERNAL_ERROR"_s, u"NETWORK"_s, u"ACTION_REQUIRED"_s,
                                  u"VAPID_REQUIRED"_s}) {
        QTest::addRow("failed, %s", qPrintable(reason)) << Answer::Fail << reason << reason;
    }
    QTest::newRow("failed without a reason") << Answer::Fail << QString() << u"INTERNAL_ERROR"_s;
    QTest::newRow("refused") << Answer::Refuse << u"ACTION_REQUIRED"_s << u"ACTION_REQUIRED"_s;
    QTest::newRow("error reply")
        << Answer::Error << u"org.example.Error.Broken"_s << u"INTERNAL_ERROR"_s;
    QTest::newRow("no reply in time") << Answer::Never << QString() << u"INTERNAL_ERROR"_s;
}

void tst_DBusRoad::failedRegistration()
{
    QFETCH(Answer, answer);
    QFETCH(QString, value);
    QFETCH(QString, expectedReason);
    QVERIFY(m_distributor->setRegisterAnswer(answer, value));
    Connector::setDistributorTimeout(300);
    QLoggingCategory::setFilterRules(u"org.quarn.corvane.client.debug=true"_s);

    Connector connector(service);
    QSignalSpy stateChanged(&connector, &Connector::stateChanged);
    QVERIFY(stateChanged.isValid());
    connector.registerClient(QString());
    const QString token = lastToken(m_distributor->calls());
    QVERIFY(!token.isEmpty());
    // The reason reaches the application as the distributor gave it.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(u"\"%1\" \"%2\""_s.arg(token, expectedReason)));
    QTRY_COMPARE(connector.state(), Connector::Error);
    QCOMPARE(stateChanged.size(), 2); // Registering, Error
    QCOMPARE(connector.endpoint(), QString());
    QCOMPARE(connector.registrationFailureReason(), expectedReason);
}

void tst_DBusRoad::messages_data()
{
    QTest::addColumn<Interface>("interface");
    QTest::addColumn<QString>("messageId");
    QTest::addColumn<QVariantList>("expectedReply");

    QTest::newRow("Connector2 with an id")
        << Interface::Connector2 << u"m-17"_s << QVariantList{QVariantMap{{u"id"_s, u"m-17"_s}}};
    QTest::newRow("Connector2 without an id")
        << Interface::Connector2 << QString() << QVariantList{QVariantMap()};
    // That version has no acknowledgement: the reply is empty, sent because
    // the caller waits for one.
    QTest::newRow("Connector1") << Interface::Connector1 << u"m-18"_s << QVariantList();
}

void tst_DBusRoad::messages()
{
    QFETCH(Interface, interface);
    QFETCH(QString, messageId);
    QFETCH(QVariantList, expectedReply);

    Connector connector(service);
    connector.registerClient(QString());
    QTRY_COMPARE(connector.state(), Connector::Registered);
    const QString token = lastToken(m_distributor->calls());
    const QByteArray plaintext = "Hello over D-Bus";
    const QByteArray body = Corvane::MessageEncryption::encrypt(plaintext, connector.contentEncryptionPublicKey(),
                                           connector.contentEncryptionAuthSecret());
    QVERIFY(!body.isEmpty());

    QSignalSpy received(&connector, &Connector::messageReceived);
    QVERIFY(received.isValid());
    const uint call = m_distributor->message(interface, busName, token, body, messageId);
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toByteArray(), plaintext);

    // The reply, sent once the message was delivered, acknowledges it.
    QTRY_VERIFY(m_distributor->reply(call).call == call);
    const TestDistributor::Reply reply = m_distributor->reply(call);
    QCOMPARE(reply.errorName, QString());
    QCOMPARE(reply.arguments, expectedReply);
}

// A slot that deletes its connector outright (not with deleteLater) while the
// road is handing it an event: the rest of the handler leaves it alone, and
// the road goes on serving the others.
void tst_DBusRoad::slotDestroysConnector_data()
{
    QTest::addColumn<QString>("signal");

    QTest::newRow("messageReceived") << u"messageReceived"_s;
    QTest::newRow("stateChanged to Error") << u"stateChanged"_s;
    QTest::newRow("endpointChanged") << u"endpointChanged"_s;
}

void tst_DBusRoad::slotDestroysConnector()
{
    QFETCH(QString, signal);
    if (signal == u"stateChanged")
        QVERIFY(m_distributor->setRegisterAnswer(Answer::Fail, u"ACTION_REQUIRED"_s));

    Connector other(u"other"_s);
    auto *connector = new Connector(service);
    QPointer<Connector> watched(connector);
    if (signal == u"messageReceived")
        connect(connector, &Connector::messageReceived, connector, [connector] { delete connector; });
    else if (signal == u"stateChanged")
        connect(connector, &Connector::stateChanged, connector, [connector](Connector::State state) {
            if (state == Connector::Error)
                delete connector;
        });
    else
        connect(connector, &Connector::endpointChanged, connector, [connector] { delete connector; });

    connector->registerClient(QString());
    if (signal == u"messageReceived") {
        QTRY_COMPARE(connector->state(), Connector::Registered);
        const QString token = lastToken(m_distributor->calls());
        const QByteArray body = Corvane::MessageEncryption::encrypt("bye", connector->contentEncryptionPublicKey(),
                                               connector->contentEncryptionAuthSecret());
        const uint call = m_distributor->message(Interface::Connector2, busName, token, body, u"m-1"_s);
        QTRY_VERIFY(!watched);
        // Answered and acknowledged all the same: the application had it.
        QTRY_VERIFY(m_distributor->reply(call).call == call);
        const QVariantList acknowledgement{QVariantMap{{u"id"_s, u"m-1"_s}}};
        QCOMPARE(m_distributor->reply(call).arguments, acknowledgement);
    }
    QTRY_VERIFY(!watched);

    // The road still serves the connector that is left.
    QVERIFY(m_distributor->setRegisterAnswer(Answer::Succeed, u"https://push.example.org/{token}"_s));
    other.registerClient(QString());
    QTRY_COMPARE(other.state(), Connector::Registered);
}

// An Unregister sent while the distributor is gone reaches no one; it is sent
// again when the same distributor is back, and the registration ends.
void tst_DBusRoad::unregisterWhileDistributorAway()
{
    Connector connector(service);
    connector.registerClient(QString());
    QTRY_COMPARE(connector.state(), Connector::Registered);
    const QString token = lastToken(m_distributor->calls());

    m_distributor.reset();
    connector.unregisterClient();
    QCOMPARE(connector.state(), Connector::Registered);

    QVERIFY(startDistributor({u"test"_s, {}, false, {}}));
    QTRY_COMPARE(connector.state(), Connector::Unregistered);
    const QList<TestDistributor::Call> calls = m_distributor->calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().member, u"Unregister"_s);
    QCOMPARE(calls.first().dictionary().value(u"token"_s).toString(), token);
}

// An old distributor replaced by one that knows Distributor2: the renewed
// registration goes through Distributor2, and so does the unregistration.
void tst_DBusRoad::updatedDistributorTakesOverVersion()
{
    QVERIFY(startDistributor({u"test"_s, {}, true, {}}));
    Connector connector(service);
    connector.registerClient(QString());
    QTRY_COMPARE(connector.state(), Connector::Registered);
    QCOMPARE(m_distributor->calls().constLast().interface, u"org.unifiedpush.Distributor1"_s);

    QVERIFY(startDistributor({u"test"_s, {}, false, {}}));
    QTRY_COMPARE(m_distributor->calls().size(), 1); // registered again, under its token
    QCOMPARE(m_distributor->calls().constFirst().interface, u"org.unifiedpush.Distributor2"_s);
    settle();

    connector.unregisterClient();
    QTRY_COMPARE(connector.state(), Connector::Unregistered);
    const QList<TestDistributor::Call> calls = m_distributor->calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(1).interface, u"org.unifiedpush.Distributor2"_s);
    QCOMPARE(calls.at(1).member, u"Unregister"_s);
}

// A distributor that sends a message again (it missed the acknowledgement,
// or kept it for an application it was starting): delivered once, and each
// reply acknowledges it.
void tst_DBusRoad::messageIdDeliveredOnce()
{
    Connector connector(service);
    connector.registerClient(QString());
    QTRY_COMPARE(connector.state(), Connector::Registered);
    const QString token = lastToken(m_distributor->calls());
    const QByteArray body = Corvane::MessageEncryption::encrypt("once", connector.contentEncryptionPublicKey(),
                                           connector.contentEncryptionAuthSecret());
    QSignalSpy received(&connector, &Connector::messageReceived);
    QVERIFY(received.isValid());

    const uint first = m_distributor->message(Interface::Connector2, busName, token, body, u"m-5"_s);
    const uint second = m_distributor->message(Interface::Connector2, busName, token, body, u"m-5"_s);
    QTRY_VERIFY(m_distributor->reply(second).call == second);
    QCOMPARE(received.size(), 1);
    const QVariantList acknowledgement{QVariantMap{{u"id"_s, u"m-5"_s}}};
    QCOMPARE(m_distributor->reply(first).arguments, acknowledgement);
    QCOMPARE(m_distributor->reply(second).arguments, acknowledgement);
}

// A distributor that takes the registration and never sends the endpoint,
// or dies before it does: the registration fails in bounded time, and the
// next one goes out.
void tst_DBusRoad::endpointNeverSent()
{
    QVERIFY(m_distributor->setRegisterAnswer(Answer::Accept));
    Connector::setDistributorTimeout(200);
    Connector connector(service);
    connector.registerClient(QString());
    QCOMPARE(connector.state(), Connector::Registering);
    QTest::ignoreMessage(QtWarningMsg, "The distributor did not answer the registration of chat in time");
    QTRY_COMPARE(connector.state(), Connector::Error);
    QCOMPARE(connector.registrationFailureReason(), u"INTERNAL_ERROR"_s);

    QVERIFY(m_distributor->setRegisterAnswer(Answer::Succeed, u"https://push.example.org/{token}"_s));
    connector.registerClient(QString());
    QTRY_COMPARE(connector.state(), Connector::Registered);
    QVERIFY(connector.registrationFailureReason().isEmpty());
}

// A distributor that never replies to Register: the connector's clock ends
// the request, and nothing of the road's own fails it again later, when the
// application has moved on (here: it gives up and unregisters at once, which
// drops the token).
void tst_DBusRoad::unansweredRegistrationFailsOnce()
{
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    QVERIFY(m_distributor->setRegisterAnswer(Answer::Never));
    Connector::setDistributorTimeout(300);
    Connector connector(service);
    connect(&connector, &Connector::stateChanged, this, [&connector](Connector::State state) {
        if (state == Connector::Error)
            connector.unregisterClient();
    });
    connector.registerClient(QString());
    QTest::ignoreMessage(QtWarningMsg, "The distributor did not answer the registration of chat in time");
    QTRY_COMPARE(connector.state(), Connector::Unregistered);
    QCOMPARE(connector.registrationFailureReason(), u"INTERNAL_ERROR"_s);

    // The clock of a later request runs out well after anything the first
    // request could still bring.
    Connector::setDistributorTimeout(900);
    Connector later(u"later"_s);
    later.registerClient(QString());
    QTest::ignoreMessage(QtWarningMsg, "The distributor did not answer the registration of later in time");
    QTRY_COMPARE(later.state(), Connector::Error);
    QCOMPARE(connector.state(), Connector::Unregistered);
}

// The distributor takes the registration and goes away before it sends the
// endpoint: once it is back, the registration is sent to it again instead of
// waiting for an endpoint the old one took with it.
void tst_DBusRoad::returningDistributorGetsRegistrationAgain()
{
    QVERIFY(m_distributor->setRegisterAnswer(Answer::Accept));
    Connector connector(service);
    connector.registerClient(QString());
    QTRY_COMPARE(m_distributor->calls().size(), 1);
    const QString token = lastToken(m_distributor->calls());

    // The new one answers as the test distributor does by default: at once.
    QVERIFY(startDistributor({u"test"_s, {}, false, {}}));
    QTRY_COMPARE(connector.state(), Connector::Registered);
    QCOMPARE(lastToken(m_distributor->calls()), token);
    QVERIFY(connector.endpoint().contains(token));
}

// NewEndpoint and Unregistered have no answer in the protocol, but a caller
// that waits for one holds a pending reply in dbus-daemon until it comes
// (at most 8,192 per connection): each gets an empty reply.
void tst_DBusRoad::everyCallAnswered()
{
    Connector connector(service);
    connector.registerClient(QString());
    QTRY_COMPARE(connector.state(), Connector::Registered);
    const QString token = lastToken(m_distributor->calls());
    constexpr uint burst = 200;
    const QString endpoint = connector.endpoint();
    const qsizetype repliesBefore = m_distributor->replies().size();
    const uint first = m_distributor->callConnectorRepeatedly(
            busName, TestDistributor::interfaceName(Interface::Connector2), u"NewEndpoint"_s,
            {QVariantMap{{u"token"_s, token}, {u"endpoint"_s, endpoint}}}, burst);
    QVERIFY2(first, qPrintable(m_distributor->errorString()));
    const uint unregistered = m_distributor->unregistered(Interface::Connector1, busName, token);
    QVERIFY(unregistered);
    QTRY_COMPARE(m_distributor->replies().size(), repliesBefore + burst + 1);
    for (const TestDistributor::Reply &reply : m_distributor->replies().mid(repliesBefore)) {
        QCOMPARE(reply.errorName, QString());
        QCOMPARE(reply.arguments, QVariantList());
    }
    QCOMPARE(connector.state(), Connector::Unregistered);
}

// What a registration costs on the bus: the calls to dbus-daemon itself
// (GetNameOwner, AddMatch, RemoveMatch and the like) are made once, when
// the first connector finds its distributor; registering makes none.
void tst_DBusRoad::registrationsCostNoBusCalls()
{
    BusMonitor monitor(QDBusConnection::sessionBus().baseService());
    QVERIFY2(monitor.start(), qPrintable(monitor.errorString()));
    // The monitor sees this process's calls to dbus-daemon.
    QDBusConnection::sessionBus().interface()->serviceOwner(distributorName);
    QVERIFY(monitor.sync());
    QCOMPARE(monitor.busCalls().value(monitor.busCalls().size() - 1), u"GetNameOwner"_s);

    Connector first(service);
    QVERIFY(monitor.sync());
    const QStringList discovery = monitor.busCalls();

    first.registerClient(QString());
    QTRY_COMPARE(first.state(), Connector::Registered);
    QVERIFY(monitor.sync());
    const QStringList afterOne = monitor.busCalls();
    QCOMPARE(afterOne, discovery);

    Connector second(u"second"_s);
    Connector third(u"third"_s);
    Connector fourth(u"fourth"_s);
    for (Connector *connector : {&second, &third, &fourth})
        connector->registerClient(QString());
    QTRY_VERIFY(second.state() == Connector::Registered && third.state() == Connector::Registered
                && fourth.state() == Connector::Registered);
    first.unregisterClient();
    QTRY_COMPARE(first.state(), Connector::Unregistered);
    QVERIFY(monitor.sync());
    QCOMPARE(monitor.busCalls(), afterOne);
}

CORVANE_DBUS_TEST_MAIN(tst_DBusRoad)
#include "tst_dbusroad.moc"
