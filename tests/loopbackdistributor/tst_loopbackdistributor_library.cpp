// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-loopback-distributor met by the library itself: a Corvane::Connector
// in this process, on the D-Bus road of the test's private bus, registers with
// the distributor process and receives what the sending library's
// Corvane::WebPushSender sends to its endpoint.

#include "dbustestmain.h"
#include "distributorprocess.h"
#include "pushsender.h"

#include <Corvane/connector.h>
#include <Corvane/dbushost.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

// Milliseconds allowed for each wait on the bus or the distributor process. The waits end as soon
// as their condition holds, so only a failing run spends the whole time.
constexpr int callTimeout = 15000;
const QString application = u"org.example.library"_s;

WebPushSubscription subscriptionOf(const Connector &connector)
{
    return {connector.endpoint(), connector.contentEncryptionPublicKey(), connector.contentEncryptionAuthSecret()};
}

} // namespace

// Three parties meet here: the connector in this process, the distributor in its own process, and
// m_sender, which posts to the endpoint the connector was given. Results are checked on both
// sides, through the connector's state and signals and through the distributor's log.
class tst_LoopbackDistributorLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void registersAndReceives_data();
    void registersAndReceives();
    void keepsEndpointAcrossDistributorRestart();
    void unregisters();

private:
    // A connector registered with the running distributor.
    std::unique_ptr<Connector> registeredConnector(const QString &service, const QString &vapidKey = {});

    // Has to outlive the process using it. cleanup() ends the distributor before the next init()
    // replaces the directory, so each test and data row starts with no registrations, while a stop
    // and start within one test finds the earlier ones.
    std::unique_ptr<QTemporaryDir> m_dataHome;
    std::unique_ptr<DistributorProcess> m_distributor;
    PushSender m_sender;
};

void tst_LoopbackDistributorLibrary::initTestCase()
{
    QVERIFY(PrivateBus::instance());
    DBusHost::setApplicationBusName(application);
}

void tst_LoopbackDistributorLibrary::init()
{
    // The pattern matches any text, so a single warning logged in this process fails the test. Qt
    // drops the setting after each test function, hence its place in init().
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    m_dataHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataHome->isValid());
    m_distributor = std::make_unique<DistributorProcess>(m_dataHome->path());
    QVERIFY(m_distributor->start());
}

void tst_LoopbackDistributorLibrary::cleanup()
{
    // The log belongs to the object destroyed below, so it is printed first.
    if (QTest::currentTestFailed())
        qInfo("distributor log:\n%s", qPrintable(m_distributor->log()));
    m_distributor.reset();
}

std::unique_ptr<Connector> tst_LoopbackDistributorLibrary::registeredConnector(const QString &service,
                                                                              const QString &vapidKey)
{
    auto connector = std::make_unique<Connector>(service);
    // Set before registering, so that the key is part of the request.
    if (!vapidKey.isEmpty())
        connector->setVapidPublicKey(vapidKey);
    // A connector need not start out Unregistered: one made under a service name already in use
    // can reach Registered without this call, as the restart test shows.
    if (connector->state() == Connector::Unregistered)
        connector->registerClient(u"Library test"_s);
    // Spins the event loop while waiting. QVERIFY cannot be used in a function returning a value,
    // so a timeout gives null and the callers verify the pointer.
    if (!QTest::qWaitFor([&] { return connector->state() == Connector::Registered; }, callTimeout))
        return nullptr;
    return connector;
}

void tst_LoopbackDistributorLibrary::registersAndReceives_data()
{
    QTest::addColumn<bool>("withVapid");
    QTest::newRow("no VAPID") << false;
    QTest::newRow("VAPID") << true;
}

void tst_LoopbackDistributorLibrary::registersAndReceives()
{
    QFETCH(bool, withVapid);
    const auto keys = VapidKeyPair::generate();
    QVERIFY(!keys.isNull());
    // A separate name for each row keeps the second connector from taking up the first one's
    // registration.
    const QString service = withVapid ? u"signed"_s : u"plain"_s;
    auto connector = registeredConnector(service, withVapid ? keys.publicKey() : QString());
    QVERIFY(connector);
    // The port is that of the running process. The token needs at least 27 URL-safe Base64
    // characters of 6 bits each, so 162 bits or more.
    const QRegularExpression form(
        u"^http://127\\.0\\.0\\.1:%1/message\\?token=[A-Za-z0-9_-]{27,}$"_s.arg(m_distributor->port()));
    QVERIFY2(form.match(connector->endpoint()).hasMatch(), qPrintable(connector->endpoint()));
    // With a key the expected line is "registered org.example.library (Distributor2, VAPID)",
    // without one it ends in "(Distributor2)".
    QVERIFY(m_distributor->logShows(u"registered %1 (Distributor2%2)"_s.arg(application, withVapid ? u", VAPID"_s : QString())));

    QSignalSpy received(connector.get(), &Connector::messageReceived);
    QVERIFY(received.isValid());
    QCOMPARE(m_sender.deliver(subscriptionOf(*connector), pushMessage("through the library"),
                              withVapid ? keys : VapidKeyPair()).status, 201);
    // The sender waits for its 201 in this thread's event loop, so the
    // message may be in before it returns.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, callTimeout);
    QCOMPARE(received.first().first().toByteArray(), QByteArray("through the library"));
    // Acknowledged by the library's reply, so nothing stays kept.
    QTRY_VERIFY_WITH_TIMEOUT(m_distributor->logShows(u"acknowledged by %1"_s.arg(application)), callTimeout);
    // A registration made with a key refuses an unsigned message, while the plain row got 201 for
    // one above.
    if (withVapid)
        QCOMPARE(m_sender.deliver(subscriptionOf(*connector), pushMessage("unsigned")).status, 401);
    // The connector is still registered at this point, which makes the saved count 1.
    QCOMPARE(m_distributor->stop(), 0);
    QVERIFY(m_distributor->logShows(u"stopped, 1 registrations saved"_s));
}

void tst_LoopbackDistributorLibrary::keepsEndpointAcrossDistributorRestart()
{
    auto connector = registeredConnector(u"restart"_s);
    QVERIFY(connector);
    const QString endpoint = connector->endpoint();

    // The library registers again when the distributor's name comes back;
    // the distributor answers with the endpoint it kept, port included.
    QCOMPARE(m_distributor->stop(), 0);
    // Leaves only lines of the second run for the check below to match.
    m_distributor->clearLog();
    QVERIFY(m_distributor->start());
    // This wait must come before the comparisons: endpoint and state already had these values
    // before the restart, so on their own they would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(m_distributor->logShows(u"registered again %1"_s.arg(application)), callTimeout);
    QCOMPARE(connector->endpoint(), endpoint);
    QCOMPARE(connector->state(), Connector::Registered);

    QSignalSpy received(connector.get(), &Connector::messageReceived);
    QVERIFY(received.isValid());
    QCOMPARE(m_sender.deliver(subscriptionOf(*connector), pushMessage("after the restart")).status, 201);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, callTimeout);
    QCOMPARE(received.first().first().toByteArray(), QByteArray("after the restart"));

    // A connector made anew (a restarted application) gets the same endpoint too.
    connector.reset();
    // registerClient() is not called here; the service name alone brings the registration back.
    auto again = std::make_unique<Connector>(u"restart"_s);
    QTRY_COMPARE_WITH_TIMEOUT(again->state(), Connector::Registered, callTimeout);
    QCOMPARE(again->endpoint(), endpoint);
}

void tst_LoopbackDistributorLibrary::unregisters()
{
    auto connector = registeredConnector(u"leaving"_s);
    QVERIFY(connector);
    // Taken before unregistering, because the connector's endpoint is empty afterwards and the
    // last check still needs the old one.
    const WebPushSubscription subscription = subscriptionOf(*connector);
    connector->unregisterClient();
    QTRY_COMPARE_WITH_TIMEOUT(connector->state(), Connector::Unregistered, callTimeout);
    QVERIFY(connector->endpoint().isEmpty());
    // The distributor logs in its own process, so the connector's state does not tell whether the
    // line has arrived yet.
    QTRY_VERIFY_WITH_TIMEOUT(m_distributor->logShows(u"unregistered %1"_s.arg(application)), callTimeout);
    // The old endpoint is now unknown to the distributor, which answers 404 instead of 201.
    QCOMPARE(m_sender.deliver(subscription, pushMessage()).status, 404);
}

CORVANE_DBUS_TEST_MAIN(tst_LoopbackDistributorLibrary)

#include "tst_loopbackdistributor_library.moc"
