// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/connector.h>
#include <Corvane/distributors.h>
#include <Corvane/pushselftest.h>
#include <Corvane/webpushsubscription.h>

#include "dbustestmain.h"
#include "fakepushservice.h"
#include "testdistributor.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#ifdef CORVANE_QML_IMPORT_PATH
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#endif
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;
using Answer = TestDistributor::RegisterAnswer;
using Interface = TestDistributor::ConnectorInterface;

namespace {

// Runs PushSelfTest through the whole push chain: a test distributor on D-Bus, a local push
// service and an application connector, from C++ and, where the module's import path is defined,
// from QML. init() builds the chain anew for each test. The self-test's message reaches
// FakePushService, whose handler passes the body to the distributor, which in turn calls Message
// on busName. m_relay and m_delay decide what that handler does, so a test sets them before
// start(). The outcome is read from three sides: the step states and reasons, the calls the
// distributor recorded, and the state files left in the config folder.
const QString busName = u"org.example.selftest"_s;

// The first four say what the push service's handler does with a message. For the last three the
// handler does nothing; chain() makes the fault elsewhere, by a 404 status, a refused Register, or
// an application that never registers.
enum class Relay { Deliver, Drop, Delay, Spoil, RefuseWith404, RefuseTestRegistration, ApplicationUnregistered };
// How the distributor lets the first test down.
enum class Fault { UnconfirmedUnregistration, UnansweredRegistration, TestDestroyed };
// Stop and Kill map to the distributor's stop() and kill(); distributorStep() expects the same
// reason for both when the distributor was chosen.
enum class Stop { None, Stop, Kill };

// The tokens of the test registration's calls of this member, in order.
QStringList testTokens(const QList<TestDistributor::Call> &calls, const QString &member)
{
    // Walks the calls once and remembers whether the latest Register was the self-test's. With
    // Register(app, a), Register(test, t1), Unregister(t1) in the list, asking for "Register"
    // gives t1 alone, and asking for "Unregister" gives t1 as well.
    QStringList tokens;
    bool test = false;
    for (const TestDistributor::Call &call : calls) {
        // An Unregister names only the token: it is the test's when a
        // Register of the test named it.
        if (call.member == u"Register"_s)
            test = call.dictionary().value(u"description"_s) == u"Push self-test"_s;
        const QString token = call.dictionary().value(u"token"_s).toString();
        // Every Unregister is taken, whoever it belongs to, so the result is the test's alone only
        // while the application does not unregister in the recorded span.
        if (call.member == member && (test || member == u"Unregister"_s))
            tokens.append(token);
    }
    return tokens;
}

} // namespace

// addColumn() and QFETCH store these enums in a QVariant, which needs a metatype. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Relay)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Stop)

class tst_PushSelfTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test runs init() and cleanup() around each data row, not just around each function, so no
    // row inherits a distributor or a registration.
    void init();
    void cleanup();
    void chain_data();
    void chain();
    void repeated();
    void distributorStep_data();
    void distributorStep();
    void leftoverEndedByNextTest_data();
    void leftoverEndedByNextTest();
    void oneTestAtATime();
    void unusableRecord_data();
    void unusableRecord();
    void recordNotWritten();
#ifdef CORVANE_QML_IMPORT_PATH
    void qmlType();
    void qmlTypeFails();
    void qmlTypeWithoutRegistration();
#endif

private:
    QStringList leftoverStateFiles() const;
#ifdef CORVANE_QML_IMPORT_PATH
    std::unique_ptr<QObject> qmlSelfTest(QQmlEngine *engine, const QString &serviceName);
#endif

    // Members are destroyed from the last up, so without cleanup() too the connector would go
    // before the service and the distributor it talks to.
    std::unique_ptr<TestDistributor> m_distributor;
    std::unique_ptr<FakePushService> m_service;
    std::unique_ptr<Connector> m_application;
    Relay m_relay = Relay::Deliver;
    // Milliseconds, read only when m_relay is Delay.
    int m_delay = 0;
    QList<uint> m_messageCalls; // the distributor's Message calls to the application
};

void tst_PushSelfTest::initTestCase()
{
    // These names decide AppConfigLocation, the folder in which the tests look for state files.
    // Reversed domain and name together give org.example.selftest, the same text as busName.
    QCoreApplication::setOrganizationDomain(u"example.org"_s);
    QCoreApplication::setApplicationName(u"selftest"_s);
}

void tst_PushSelfTest::init()
{
    // The old state has to go before the connector below is constructed, or a token stored by the
    // previous test could be picked up again.
    QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)).removeRecursively();
    m_relay = Relay::Deliver;
    m_messageCalls.clear();
    m_distributor = std::make_unique<TestDistributor>(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
    QVERIFY2(m_distributor->start(u"test"_s), qPrintable(m_distributor->errorString()));
    m_service = std::make_unique<FakePushService>();
    QVERIFY(m_service->start());
    // The push service hands each message to the distributor, which calls the
    // application, as a distributor's server does.
    connect(m_service.get(), &FakePushService::requestReceived, this, [this] {
        const FakePushService::Request request = m_service->requests.last();
        // sizeof counts the terminating null, so "/push/" gives 7 - 1 = 6 and the target
        // "/push/t1" leaves "t1". The prefix must stay the same as in the endpoint template passed
        // to setRegisterAnswer().
        const QString token = QUrl::fromPercentEncoding(request.target.mid(qsizetype(sizeof("/push/") - 1)));
        // Token and body are held by value because a delayed delivery runs after this handler has
        // returned. The call's number is kept even when it is 0, so that chain() can notice a
        // Message call that was not made.
        const auto deliver = [this, token](const QByteArray &body) {
            m_messageCalls.append(m_distributor->message(Interface::Connector2, busName, token, body, u"m-1"_s));
        };
        switch (m_relay) {
        case Relay::Deliver:
            return deliver(request.body);
        case Relay::Delay:
            // The timer may fire after the self-test has ended, and it uses m_distributor. chain()
            // therefore waits for the call to be recorded before cleanup() takes the distributor
            // away.
            QTimer::singleShot(m_delay, this, [deliver, body = request.body] { deliver(body); });
            return;
        case Relay::Spoil:
            // Plain text where an encrypted body is expected: the message arrives, but it cannot
            // be decrypted.
            return deliver("not the test message");
        case Relay::Drop:
        case Relay::RefuseWith404:
        case Relay::RefuseTestRegistration:
        case Relay::ApplicationUnregistered:
            return;
        }
    });
    QVERIFY(m_distributor->setRegisterAnswer(Answer::Succeed,
                                             QStringLiteral("http://127.0.0.1:%1/push/{token}").arg(m_service->serverPort())));
    m_application = std::make_unique<Connector>(u"app"_s);
}

void tst_PushSelfTest::cleanup()
{
    // Distributors is one instance for the whole process, so a choice made by distributorStep()
    // would otherwise carry over into the next test.
    if (!Distributors::instance()->chosen().isEmpty())
        QVERIFY(Distributors::instance()->select(QString()));
    // The connector goes first, while the distributor is still there; the service goes before the
    // distributor that its handler uses.
    m_application.reset();
    m_service.reset();
    m_distributor.reset();
}

// Lists what a self-test can leave behind: the state of its own connector and its record of the
// test registration. Hidden and System are included so that a dangling symlink counts as a
// leftover too. The application's own connector state matches neither pattern. An empty list
// therefore means a full clean-up.
QStringList tst_PushSelfTest::leftoverStateFiles() const
{
    // The connectors' folder on this road: the application's own.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
            .entryList({u"corvane-corvane-self-test*"_s, u"corvane.selftest*"_s},
                       QDir::AllEntries | QDir::Hidden | QDir::System);
}

void tst_PushSelfTest::chain_data()
{
    QTest::addColumn<Relay>("relay");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("failedStep");
    QTest::addColumn<QString>("reason");

    // Steps count from 0, so -1 can never be one; chain() reads any negative value as a test that
    // passes.
    const int none = -1;
    QTest::newRow("delivers") << Relay::Deliver << 0 << none << QString();
    QTest::newRow("delays within the timeout") << Relay::Delay << 300 << none << QString();
    // chain() allows 1500 ms. The 300 ms of the row above fit in it, while 2500 ms bring the
    // message about a second after the test has given up.
    QTest::newRow("delays beyond the timeout") << Relay::Delay << 2500 << int(PushSelfTest::RoundTripStep)
                                               << u"The test message did not come back within 1.5 s."_s;
    QTest::newRow("drops") << Relay::Drop << 0 << int(PushSelfTest::RoundTripStep)
                           << u"The test message did not come back within 1.5 s."_s;
    // The push service has accepted the message in this row and in the two before it, so
    // DeliveryStep passes and the fault shows only at RoundTripStep.
    QTest::newRow("spoils") << Relay::Spoil << 0 << int(PushSelfTest::RoundTripStep)
                            << u"A message came back but it is not the test message (it did not decrypt)."_s;
    QTest::newRow("push service answers 404") << Relay::RefuseWith404 << 0 << int(PushSelfTest::DeliveryStep)
                                              << u"the push service does not know the endpoint (404 gone)."_s;
    QTest::newRow("test registration refused") << Relay::RefuseTestRegistration << 0
                                               << int(PushSelfTest::TestRegistrationStep)
                                               << u"The distributor refused the test registration."_s;
    // The only row in which the test finds no registration of the application, so it fails before
    // a test registration is tried.
    QTest::newRow("application not registered") << Relay::ApplicationUnregistered << 0
                                                 << int(PushSelfTest::RegistrationStep)
                                                 << u"The application has not registered for push messages."_s;
}

void tst_PushSelfTest::chain()
{
    QFETCH(Relay, relay);
    QFETCH(int, delay);
    QFETCH(int, failedStep);
    QFETCH(QString, reason);

    // Watches the application's own connector from the beginning, to prove at the end that no
    // message of the self-test reached it.
    QSignalSpy applicationMessages(m_application.get(), &Connector::messageReceived);
    QVERIFY(applicationMessages.isValid());
    if (relay != Relay::ApplicationUnregistered) {
        m_application->registerClient(u"Chat"_s);
        QTRY_COMPARE(m_application->state(), Connector::Registered);
    }
    m_relay = relay;
    m_delay = delay;
    // The reason in the data row is made from the status and the body, "404 gone"; the phrase "Not
    // Found" does not appear in it.
    if (relay == Relay::RefuseWith404) {
        m_service->status = 404;
        m_service->reason = "Not Found";
        m_service->answerBody = "gone";
    }
    // Set only after the application has registered, so that the refusal meets the test
    // registration and nothing else.
    if (relay == Relay::RefuseTestRegistration)
        QVERIFY(m_distributor->setRegisterAnswer(Answer::Fail, u"ACTION_REQUIRED"_s));
    // Drops the application's Register, which leaves only the self-test's calls for the checks
    // below.
    QVERIFY(m_distributor->clearCalls());

    PushSelfTest test(m_application.get());
    // 1500 ms is what the expected reasons spell as "1.5 s"; the two have to change together.
    test.setTimeout(1500);
    QSignalSpy finished(&test, &PushSelfTest::finished);
    QSignalSpy steps(&test, &PushSelfTest::stepChanged);
    QVERIFY(finished.isValid() && steps.isValid());
    test.start();
    QVERIFY(test.isRunning());
    // wait() only sees a signal emitted after it is called, so a test that finished at once is
    // recognised by the count.
    QVERIFY(finished.size() == 1 || finished.wait(10000));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!test.isRunning());

    const bool passes = failedStep < 0;
    QCOMPARE(finished.first().first().toBool(), passes);
    QCOMPARE(test.passed(), passes);
    // Steps before the failed one passed, later ones were skipped, and the clean-up passes in
    // every row. With DeliveryStep failing, the three steps before it are Passed, DeliveryStep is
    // Failed, RoundTripStep is Skipped and CleanupStep is Passed.
    for (int step = 0; step < PushSelfTest::stepCount(); ++step) {
        PushSelfTest::StepState expected = PushSelfTest::Passed;
        if (!passes && step == failedStep)
            expected = PushSelfTest::Failed;
        else if (!passes && step > failedStep && step != PushSelfTest::CleanupStep)
            expected = PushSelfTest::Skipped;
        QCOMPARE(test.stepState(PushSelfTest::Step(step)), expected);
    }
    if (!passes)
        QCOMPARE(test.stepReason(PushSelfTest::Step(failedStep)), reason);
    // Every step was reported as it went, the clean-up last.
    QCOMPARE(steps.last().at(0).value<PushSelfTest::Step>(), PushSelfTest::CleanupStep);
    QCOMPARE(test.stepReason(PushSelfTest::CleanupStep), u"The test registration was removed."_s);

    // The test's registration came and went; nothing of it stays, and the
    // application saw none of its messages.
    const QList<TestDistributor::Call> calls = m_distributor->calls();
    // A registration was made if the test got beyond TestRegistrationStep. The 404 row fails later
    // and must show an Unregister; the refused row and the unregistered application had nothing to
    // end.
    const bool registered = failedStep < 0 || failedStep > PushSelfTest::TestRegistrationStep;
    if (registered) {
        const auto unregister = std::find_if(calls.cbegin(), calls.cend(),
                                             [](const TestDistributor::Call &call) { return call.member == u"Unregister"_s; });
        QVERIFY(unregister != calls.cend());
    }
    QCOMPARE(leftoverStateFiles(), QStringList());
    // A message that arrives late reaches no one: its registration is gone.
    // The test waits until the application has answered every Message call
    // the distributor made, the late one included.
    if (relay == Relay::Delay && !passes)
        QTest::ignoreMessage(QtWarningMsg, "Got a message for a different token??");
    const bool relays = relay == Relay::Deliver || relay == Relay::Delay || relay == Relay::Spoil;
    // The delay is added to the limit because the timer may still be pending here: for 2500 ms the
    // wait is at most 12.5 s. The other modes never call the distributor, so 0 is expected of
    // them.
    QTRY_COMPARE_WITH_TIMEOUT(m_messageCalls.size(), relays ? 1 : 0, delay + 10000);
    for (const uint call : std::as_const(m_messageCalls)) {
        QVERIFY(call != 0);
        // The comparison holds once the distributor has a reply recorded under this call's number.
        // Only then does a count of 0 application messages below prove anything.
        QTRY_COMPARE_WITH_TIMEOUT(m_distributor->reply(call).call, call, 10000);
    }
    QCOMPARE(applicationMessages.size(), 0);
    QCOMPARE(leftoverStateFiles(), QStringList());
}

void tst_PushSelfTest::repeated()
{
    // The application registers once and keeps that registration through all three rounds.
    m_application->registerClient(u"Chat"_s);
    QTRY_COMPARE(m_application->state(), Connector::Registered);
    PushSelfTest test(m_application.get());
    QSignalSpy finished(&test, &PushSelfTest::finished);
    QVERIFY(finished.isValid());
    for (int round = 1; round <= 3; ++round) {
        test.start();
        test.start(); // ignored while one runs
        QVERIFY(finished.wait(10000));
        // The count goes up by exactly one per round, which shows that the second start() neither
        // queued nor ran another test.
        QCOMPARE(finished.size(), round);
        QVERIFY(finished.last().first().toBool());
    }
    // Three tests, three messages: each test's own nonce, each test's own registration.
    QCOMPARE(m_service->requests.size(), 3);
    QCOMPARE(leftoverStateFiles(), QStringList());
}

void tst_PushSelfTest::distributorStep_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<Stop>("stop");
    QTest::addColumn<QString>("reason");

    QTest::newRow("chosen, running") << true << Stop::None << u"The distributor test is there."_s;
    QTest::newRow("automatic, running") << false << Stop::None << u"The distributor test is there."_s;
    // Both ways of ending the distributor share this text; it applies only when the user has
    // chosen it by name. Without a choice there is no name to give, and the last row expects the
    // general advice.
    const QString notRunning =
            u"The chosen distributor org.unifiedpush.Distributor.test is not running: start it, or choose another."_s;
    QTest::newRow("chosen, stopped") << true << Stop::Stop << notRunning;
    QTest::newRow("chosen, killed") << true << Stop::Kill << notRunning;
    QTest::newRow("automatic, stopped")
            << false << Stop::Stop << u"No distributor is there: install one, or select one in its settings."_s;
}

// The first step names the distributor in use, and says that the chosen one
// is not running rather than letting a later step blame a refusal.
void tst_PushSelfTest::distributorStep()
{
    QFETCH(bool, chosen);
    QFETCH(Stop, stop);
    QFETCH(QString, reason);

    // The name passed to start() in init(), "test", ends the bus name; the short form alone
    // appears in the reason "The distributor test is there."
    const QString id = u"org.unifiedpush.Distributor.test"_s;
    // select() is called only after the distributor has shown up in the list, which may take a few
    // turns of the event loop.
    QTRY_VERIFY(Distributors::instance()->available().contains(id));
    if (chosen)
        QVERIFY(Distributors::instance()->select(id));
    m_application->registerClient(u"Chat"_s);
    QTRY_COMPARE(m_application->state(), Connector::Registered);
    // The distributor goes away only after the application has registered, so the registration
    // itself cannot be the cause of the failure.
    if (stop == Stop::Stop)
        m_distributor->stop();
    else if (stop == Stop::Kill)
        m_distributor->kill();
    // Waits until Distributors has noticed the loss. Starting earlier would test against a list
    // that still names the distributor.
    if (stop != Stop::None)
        QTRY_VERIFY(!Distributors::instance()->available().contains(id));

    PushSelfTest test(m_application.get());
    test.setTimeout(1500);
    QSignalSpy finished(&test, &PushSelfTest::finished);
    QVERIFY(finished.isValid());
    test.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(test.stepReason(PushSelfTest::DistributorStep), reason);
    const bool running = stop == Stop::None;
    QCOMPARE(test.stepState(PushSelfTest::DistributorStep), running ? PushSelfTest::Passed : PushSelfTest::Failed);
    QCOMPARE(test.passed(), running);
    if (!running) {
        // With the first step failed, none of the later ones may run; the clean-up still passes
        // because there is nothing to remove.
        for (const PushSelfTest::Step later : {PushSelfTest::RegistrationStep, PushSelfTest::TestRegistrationStep,
                                               PushSelfTest::DeliveryStep, PushSelfTest::RoundTripStep})
            QCOMPARE(test.stepState(later), PushSelfTest::Skipped);
        QCOMPARE(test.stepState(PushSelfTest::CleanupStep), PushSelfTest::Passed);
    }
    QCOMPARE(leftoverStateFiles(), QStringList());
}

void tst_PushSelfTest::leftoverEndedByNextTest_data()
{
    QTest::addColumn<Fault>("fault");
    // Three ways to leave a registration behind: its end is not confirmed, its Register is never
    // answered, or the test object goes before it can wait for either.
    QTest::newRow("unregistration not confirmed") << Fault::UnconfirmedUnregistration;
    QTest::newRow("registration not answered") << Fault::UnansweredRegistration;
    QTest::newRow("test destroyed while it runs") << Fault::TestDestroyed;
}

// A test registration that the distributor did not confirm ended stays
// remembered, and the next test ends it under its token before it registers
// anew.
void tst_PushSelfTest::leftoverEndedByNextTest()
{
    QFETCH(Fault, fault);

    m_application->registerClient(u"Chat"_s);
    QTRY_COMPARE(m_application->state(), Connector::Registered);
    // All three faults are set after the application has registered; an answer of Never before
    // that would leave the application itself waiting.
    if (fault == Fault::UnconfirmedUnregistration)
        QVERIFY(m_distributor->setConfirmsUnregister(false));
    if (fault == Fault::UnansweredRegistration)
        QVERIFY(m_distributor->setRegisterAnswer(Answer::Never));
    // The test waits for a message that does not come while it is destroyed.
    if (fault == Fault::TestDestroyed)
        m_relay = Relay::Drop;
    QVERIFY(m_distributor->clearCalls());

    // On the heap, so that the TestDestroyed case can delete it in the middle of a run.
    auto first = std::make_unique<PushSelfTest>(m_application.get());
    first->setTimeout(1500);
    QSignalSpy finished(first.get(), &PushSelfTest::finished);
    QVERIFY(finished.isValid());
    first->start();
    if (fault == Fault::TestDestroyed) {
        // At RoundTripStep the test registration exists, and the dropped message keeps the test
        // there, so the destruction below always meets a live registration.
        QTRY_COMPARE(first->stepState(PushSelfTest::RoundTripStep), PushSelfTest::Running);
        // It asked for the end without waiting; the answer finds no one.
        QTest::ignoreMessage(QtWarningMsg, "Got an unregistration for a different token??");
        first.reset();
    } else {
        QVERIFY(finished.wait(10000));
        QCOMPARE(first->stepState(PushSelfTest::CleanupStep), PushSelfTest::Failed);
        QCOMPARE(first->stepReason(PushSelfTest::CleanupStep),
                 u"The distributor did not confirm the removal of the test registration; "
                 "the next self-test removes it."_s);
        if (fault == Fault::UnansweredRegistration)
            QCOMPARE(first->stepReason(PushSelfTest::TestRegistrationStep),
                     u"The distributor gave the test registration no endpoint within 1.5 s."_s);
    }
    // Exactly one Register was sent, even when it got no answer. Its token is the one the next
    // test has to end.
    const QStringList firstTokens = testTokens(m_distributor->calls(), u"Register"_s);
    QCOMPARE(firstTokens.size(), 1);
    // What it remembers is the application's alone.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // Both files must still be there: the connector's state and the record. entryList() sorts by
    // name, and "-" comes before ".", which gives this order.
    QCOMPARE(leftoverStateFiles(), (QStringList{u"corvane-corvane-self-test"_s, u"corvane.selftest"_s}));
    // Qt reports the current user's rights a second time as ReadUser and WriteUser, so these are
    // masked out. What remains must be read and write for the owner; any bit for the group or
    // others makes the comparison fail.
    for (const QString &file : leftoverStateFiles())
        QCOMPARE(QFileInfo(folder + u'/' + file).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);

    m_relay = Relay::Deliver;
    // Puts the distributor back to the answers of init(), so the second test can end the leftover
    // and then pass by itself.
    QVERIFY(m_distributor->setConfirmsUnregister(true));
    QVERIFY(m_distributor->setRegisterAnswer(Answer::Succeed,
                                             QStringLiteral("http://127.0.0.1:%1/push/{token}").arg(m_service->serverPort())));
    QVERIFY(m_distributor->clearCalls());
    PushSelfTest next(m_application.get());
    next.setTimeout(1500);
    QSignalSpy nextFinished(&next, &PushSelfTest::finished);
    QVERIFY(nextFinished.isValid());
    // From here on any warning fails the test. It is set only now because the first test's
    // destruction is expected to warn.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    next.start();
    QVERIFY(nextFinished.wait(10000));
    QVERIFY2(next.passed(), qPrintable(next.stepReason(PushSelfTest::CleanupStep)));

    // The leftover's token registers again and ends first, then a new one
    // comes and goes; the application's registration is not touched.
    const QList<TestDistributor::Call> calls = m_distributor->calls();
    const QStringList registered = testTokens(calls, u"Register"_s);
    // With t1 left over and t2 new, the calls are Register t1, Unregister t1, Register t2,
    // Unregister t2, so both lists read t1, t2.
    QCOMPARE(registered.size(), 2);
    QCOMPARE(registered.first(), firstTokens.first());
    QVERIFY(registered.last() != firstTokens.first());
    QCOMPARE(testTokens(calls, u"Unregister"_s), registered);
    // Gives the position of a call, or the size of the list when there is none. The checks above
    // have shown that both calls looked up below exist, so the comparison is between real
    // positions.
    const auto at = [&](const QString &member, const QString &token) {
        return std::find_if(calls.cbegin(), calls.cend(), [&](const TestDistributor::Call &call) {
            return call.member == member && call.dictionary().value(u"token"_s) == token;
        }) - calls.cbegin();
    };
    QVERIFY(at(u"Unregister"_s, registered.first()) < at(u"Register"_s, registered.last()));
    QCOMPARE(m_application->state(), Connector::Registered);
    QCOMPARE(leftoverStateFiles(), QStringList());
}

// Two tests at once would share the one test registration: the second
// says so and touches nothing of the first.
void tst_PushSelfTest::oneTestAtATime()
{
    m_application->registerClient(u"Chat"_s);
    QTRY_COMPARE(m_application->state(), Connector::Registered);
    PushSelfTest first(m_application.get());
    PushSelfTest second(m_application.get());
    QSignalSpy firstFinished(&first, &PushSelfTest::finished);
    QSignalSpy secondFinished(&second, &PushSelfTest::finished);
    QVERIFY(firstFinished.isValid() && secondFinished.isValid());
    first.start();
    // The first test has to hold the test registration before the second starts; otherwise it
    // would be open which of them is turned away.
    QTRY_COMPARE(first.stepState(PushSelfTest::TestRegistrationStep), PushSelfTest::Running);
    second.start();
    QVERIFY(secondFinished.wait(10000));
    QCOMPARE(second.stepState(PushSelfTest::TestRegistrationStep), PushSelfTest::Failed);
    QCOMPARE(second.stepReason(PushSelfTest::TestRegistrationStep),
             u"Another self-test of this application is running."_s);
    QCOMPARE(second.stepState(PushSelfTest::CleanupStep), PushSelfTest::Passed);
    // The first test may have finished while the loop ran for the second, and then wait() would
    // not see the signal any more.
    QVERIFY(firstFinished.size() == 1 || firstFinished.wait(10000));
    QVERIFY(first.passed());
    QCOMPARE(leftoverStateFiles(), QStringList());
}

void tst_PushSelfTest::unusableRecord_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("symlink");

    // Each row breaks the record in another way: no INI text at all, a token that is not a UUID, a
    // well-formed token without its key, and a symlink in place of the file.
    QTest::newRow("not INI") << QByteArray("\x01\x02 not a record\n") << false;
    QTest::newRow("token of another form")
            << QByteArray("[Client]\nToken=../../x\nVapidPublicKey=BAAA\n") << false;
    QTest::newRow("no key") << QByteArray("[Client]\nToken=0d5b6a4e-2f0c-4d8e-9a51-3b7c1e2f4a6d\n") << false;
    // Here the text goes into another file and the record is only a link to it, so the removal
    // must take the link and leave that file.
    QTest::newRow("symlink") << QByteArray("[Client]\nToken=0d5b6a4e-2f0c-4d8e-9a51-3b7c1e2f4a6d\n") << true;
}

// A record that is not one is dropped with one warning; the test goes on,
// registers anew, and a file a symlink pointed at stays as it was.
void tst_PushSelfTest::unusableRecord()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, symlink);

    // QFile::open() creates no folders and init() removed the config location, so the application
    // registers first, which stores its state in this folder.
    m_application->registerClient(u"Chat"_s);
    QTRY_COMPARE(m_application->state(), Connector::Registered);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString record = folder + u"/corvane.selftest"_s;
    const QString target = folder + u"/elsewhere"_s;
    // In the symlink row this names the target, so the same object reads the target back at the
    // end.
    QFile file(symlink ? target : record);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
    file.close();
    if (symlink)
        QVERIFY(QFile::link(target, record));
    QVERIFY(m_distributor->clearCalls());

    PushSelfTest test(m_application.get());
    QSignalSpy finished(&test, &PushSelfTest::finished);
    QVERIFY(finished.isValid());
    // ignoreMessage() also fails the test when the message does not come, so this checks the
    // warning as well as silencing it.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(u"Removed %1: it is not a record of a test registration"_s.arg(record)));
    test.start();
    QVERIFY(finished.wait(10000));
    QVERIFY(test.passed());
    // Only the new registration came and went.
    QCOMPARE(testTokens(m_distributor->calls(), u"Register"_s).size(), 1);
    QCOMPARE(leftoverStateFiles(), QStringList());
    if (symlink) {
        // The link is gone by now, and the file it pointed at must still have every byte.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), text);
    }
}

// What the test cannot remember it does not register.
void tst_PushSelfTest::recordNotWritten()
{
    m_application->registerClient(u"Chat"_s);
    QTRY_COMPARE(m_application->state(), Connector::Registered);
    const QString record = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u"/corvane.selftest"_s;
    // A folder stands where the record belongs, so it can be neither read nor written as a file.
    // The folder inside keeps it from being empty, and thus from being removed as an empty one.
    QVERIFY(QDir().mkpath(record + u"/inside"_s));
    QVERIFY(m_distributor->clearCalls());

    PushSelfTest test(m_application.get());
    QSignalSpy finished(&test, &PushSelfTest::finished);
    QVERIFY(finished.isValid());
    // Two warnings are required: the first when the test looks for a leftover, the second when it
    // tries to store its own record.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(u"Ignored %1: it is not a record of a test registration"_s.arg(record)));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(u"Could not write %1"_s.arg(record)));
    test.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(test.stepState(PushSelfTest::TestRegistrationStep), PushSelfTest::Failed);
    QCOMPARE(test.stepReason(PushSelfTest::TestRegistrationStep),
             u"The test registration could not be kept track of, so it is not made: its state was not written."_s);
    // No Register may have left the process, since nothing would remember its token.
    QCOMPARE(testTokens(m_distributor->calls(), u"Register"_s), QStringList());
    QVERIFY(QFileInfo(record + u"/inside"_s).isDir());
}

#ifdef CORVANE_QML_IMPORT_PATH
// A PushRegistration for serviceName and a PushSelfTest of it, as properties
// push and test of the object returned; null, with a failure, when QML refused.
std::unique_ptr<QObject> tst_PushSelfTest::qmlSelfTest(QQmlEngine *engine, const QString &serviceName)
{
    // The import path must be known to the engine before the component is compiled, or the Corvane
    // imports are not found.
    engine->addImportPath(QStringLiteral(CORVANE_QML_IMPORT_PATH));
    QQmlComponent component(engine);
    component.setData(QStringLiteral(R"(
        import QtQml
        import Corvane
        import Corvane.SelfTest
        QtObject {
            property PushRegistration push: PushRegistration { serviceName: "%1" }
            property PushSelfTest test: PushSelfTest { registration: push; timeout: 1500 }
        })")
                              .arg(serviceName)
                              .toUtf8(),
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    // QVERIFY2 leaves its function with a plain return, which a function with a result does not
    // allow; the lambda takes that return. The failure is recorded, null goes back, and the
    // caller's QVERIFY(root) ends the test.
    [&] { QVERIFY2(root, qPrintable(component.errorString())); }();
    return root;
}

void tst_PushSelfTest::qmlType()
{
    // Declared before root, so that it is destroyed after the objects it created.
    QQmlEngine engine;
    const std::unique_ptr<QObject> root = qmlSelfTest(&engine, u"qml-app"_s);
    QVERIFY(root);
    auto *push = root->property("push").value<QObject *>();
    auto *test = root->property("test").value<QObject *>();
    QVERIFY(push && test);

    // Parameters of QML functions without types are QVariant to the meta-object, so the name has
    // to be passed as one.
    QVERIFY(QMetaObject::invokeMethod(push, "register", Q_ARG(QVariant, u"Chat"_s)));
    QTRY_COMPARE(push->property("state").toInt(), int(Connector::Registered));

    // What the QML type hands a sender reads back as the same subscription
    // that the connector gives C++.
    const QVariantMap written = push->property("subscription").toMap();
    // Goes from the map to C++ and back: the endpoint has to match, and the JSON written again has
    // to equal the map it came from.
    const WebPushSubscription subscription = WebPushSubscription::fromJsonObject(QJsonObject::fromVariantMap(written));
    QVERIFY2(subscription.isValid(), qPrintable(subscription.errorString()));
    QCOMPARE(subscription.endpoint(), push->property("endpoint").toString());
    QCOMPARE(subscription.toJsonObject(), QJsonObject::fromVariantMap(written));

    // Before a test every step is listed, not run.
    QVariantList steps = test->property("steps").toList();
    // The list has one entry for each step in the order of the enumeration, so a step's value is
    // its index.
    QCOMPARE(steps.size(), PushSelfTest::stepCount());
    QCOMPARE(steps.at(0).toMap().value(u"title"_s).toString(), PushSelfTest::stepTitle(PushSelfTest::DistributorStep));
    QCOMPARE(steps.at(0).toMap().value(u"state"_s).toInt(), int(PushSelfTest::NotRun));

    // The objects are known here only as QObject, so the signals are named as text. A misspelt
    // signature would show only at run time, which is why isValid() is checked.
    QSignalSpy finished(test, SIGNAL(finished(bool)));
    QSignalSpy stepChanged(test, SIGNAL(stepChanged(int, int, QString)));
    QSignalSpy stepsChanged(test, SIGNAL(stepsChanged()));
    QVERIFY(finished.isValid() && stepChanged.isValid() && stepsChanged.isValid());
    QVERIFY(QMetaObject::invokeMethod(test, "start"));
    QVERIFY(test->property("running").toBool());
    QVERIFY(finished.wait(10000));
    QVERIFY(finished.first().first().toBool());
    QVERIFY(test->property("passed").toBool());
    QVERIFY(!test->property("running").toBool());
    // Each stepChanged comes with one stepsChanged, the signal by which bindings on steps learn
    // that the list is new.
    QCOMPARE(stepsChanged.size(), stepChanged.size());
    steps = test->property("steps").toList();
    for (const QVariant &step : std::as_const(steps)) {
        const QVariantMap entry = step.toMap();
        QCOMPARE(entry.value(u"state"_s).toInt(), int(PushSelfTest::Passed));
        QVERIFY(!entry.value(u"reason"_s).toString().isEmpty());
    }
    QCOMPARE(steps.last().toMap().value(u"reason"_s).toString(), u"The test registration was removed."_s);
    QCOMPARE(m_service->requests.size(), 1);
    QCOMPARE(leftoverStateFiles(), QStringList());
}

// Where the chain breaks shows in the list: the failed step with its
// reason, the later ones skipped, the clean-up passed.
void tst_PushSelfTest::qmlTypeFails()
{
    QQmlEngine engine;
    // Unlike qmlType(), this never calls register(), so the chain breaks at RegistrationStep.
    const std::unique_ptr<QObject> root = qmlSelfTest(&engine, u"qml-unregistered"_s);
    QVERIFY(root);
    auto *test = root->property("test").value<QObject *>();
    QSignalSpy finished(test, SIGNAL(finished(bool)));
    QVERIFY(finished.isValid());
    QVERIFY(QMetaObject::invokeMethod(test, "start"));
    QVERIFY(finished.wait(10000));
    QVERIFY(!finished.first().first().toBool());
    QVERIFY(!test->property("passed").toBool());
    const QVariantList steps = test->property("steps").toList();
    QCOMPARE(steps.size(), PushSelfTest::stepCount());
    const auto state = [&](PushSelfTest::Step step) { return steps.at(step).toMap().value(u"state"_s).toInt(); };
    QCOMPARE(state(PushSelfTest::DistributorStep), int(PushSelfTest::Passed));
    QCOMPARE(state(PushSelfTest::RegistrationStep), int(PushSelfTest::Failed));
    QCOMPARE(steps.at(PushSelfTest::RegistrationStep).toMap().value(u"reason"_s).toString(),
             u"The application has not registered for push messages."_s);
    for (const PushSelfTest::Step later : {PushSelfTest::TestRegistrationStep, PushSelfTest::DeliveryStep,
                                           PushSelfTest::RoundTripStep})
        QCOMPARE(state(later), int(PushSelfTest::Skipped));
    QCOMPARE(state(PushSelfTest::CleanupStep), int(PushSelfTest::Passed));
    // The enumeration reads the same in QML.
    QQmlComponent names(&engine);
    // Reads the enumeration through the QML module and compares it with the C++ values, so a step
    // or state that is missing in QML turns up as undefined.
    names.setData("import QtQml\nimport Corvane.SelfTest\nQtObject { property var states: "
                  "[PushSelfTest.NotRun, PushSelfTest.Running, PushSelfTest.Passed, PushSelfTest.Failed, "
                  "PushSelfTest.Skipped, PushSelfTest.CleanupStep] }\n",
                  QUrl());
    std::unique_ptr<QObject> values(names.create());
    QVERIFY2(values, qPrintable(names.errorString()));
    QCOMPARE(values->property("states").toList(),
             (QVariantList{int(PushSelfTest::NotRun), int(PushSelfTest::Running), int(PushSelfTest::Passed),
                           int(PushSelfTest::Failed), int(PushSelfTest::Skipped), int(PushSelfTest::CleanupStep)}));
    // The test stopped before DeliveryStep, so the push service was never asked.
    QCOMPARE(m_service->requests.size(), 0);
}

void tst_PushSelfTest::qmlTypeWithoutRegistration()
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(CORVANE_QML_IMPORT_PATH));
    QQmlComponent component(&engine);
    // The URL given here becomes the start of the expected warning. PushSelfTest stands on the
    // third line of the text in the first column, hence "selftest.qml:3:1".
    component.setData("import QtQml\nimport Corvane.SelfTest\nPushSelfTest {}\n", QUrl(u"file:///selftest.qml"_s));
    std::unique_ptr<QObject> test(component.create());
    QVERIFY2(test, qPrintable(component.errorString()));
    QTest::ignoreMessage(QtWarningMsg,
                         "file:///selftest.qml:3:1: QML PushSelfTest: start() needs a complete PushRegistration as registration");
    // invokeMethod() succeeds because the method exists; that nothing started is shown by running
    // staying false and by the distributor having no calls.
    QVERIFY(QMetaObject::invokeMethod(test.get(), "start"));
    QVERIFY(!test->property("running").toBool());
    QCOMPARE(m_distributor->calls().size(), 0);
}
#endif

CORVANE_DBUS_TEST_MAIN(tst_PushSelfTest)
#include "tst_pushselftest.moc"
