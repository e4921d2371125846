// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-demo --dbus run as a program on a private session bus: what it says
// when there is no bus or no distributor, and a message that a distributor
// hands it over D-Bus.

#include "dbustestmain.h"
#include "demoprocess.h"
#include "distributorprocess.h"
#include "testdistributor.h"
#include "messageencryption_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <csignal>
#include <memory>

#include <sys/types.h>

using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

const QString demoBusName = u"org.quarn.corvane.demo"_s;

} // namespace

class tst_DemoDBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void failsWithOneLine_data();
    void failsWithOneLine();
    void receivesOverDBus();
    void sendsItselfThroughLoopbackDistributor();
    void keepsItsStateApartFromTheAndroidRoad();
    void choosesAmongDistributors();
    void selfTestThroughLoopbackDistributor();
    void selfTestSaysWhereItBreaks();

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

void tst_DemoDBus::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

void tst_DemoDBus::failsWithOneLine_data()
{
    QTest::addColumn<QString>("busAddress"); // empty: the private bus
    QTest::addColumn<QString>("error");

    // The library's own warning comes first, then the demo's verdict.
    QTest::newRow("no distributor on the bus")
        << QString()
        << u"org.quarn.corvane.client: No UnifiedPush distributor found.\n"
           "corvane-demo: No UnifiedPush distributor on the D-Bus session bus"_s;
    QTest::newRow("no session bus")
        << u"unix:path=%1/no-bus"_s.arg(QDir::tempPath())
        << u"corvane-demo: No D-Bus session bus (DBUS_SESSION_BUS_ADDRESS); nothing to register with"_s;
}

void tst_DemoDBus::failsWithOneLine()
{
    QFETCH(QString, busAddress);
    QFETCH(QString, error);

    DemoProcess demo(m_home->path());
    if (!busAddress.isEmpty())
        demo.setEnvironmentVariable(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
    demo.start({u"--dbus"_s});
    const int exitCode = demo.finish();
    QVERIFY2(exitCode > 0, demo.errors().constData());
    QCOMPARE(QString::fromUtf8(demo.errors()), error + u'\n');
    QVERIFY(demo.outputLines().isEmpty());
}

void tst_DemoDBus::receivesOverDBus()
{
    TestDistributor distributor(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
    QVERIFY2(distributor.start(u"demo"_s), qPrintable(distributor.errorString()));
    QVERIFY(distributor.setRegisterAnswer(TestDistributor::RegisterAnswer::Succeed,
                                          u"https://push.example.org/message/{token}"_s));

    DemoProcess demo(m_home->path());
    demo.start({u"--dbus"_s, u"--listen"_s, u"--service"_s, u"ctest-demo-dbus"_s});
    QTRY_VERIFY_WITH_TIMEOUT(!demo.outputLines().isEmpty(), demoProcessTimeout);
    const QJsonObject subscription = QJsonDocument::fromJson(demo.outputLines().first()).object();
    const QByteArray p256dh = QByteArray::fromBase64(
        subscription[u"keys"_s][u"p256dh"_s].toString().toLatin1(), QByteArray::Base64UrlEncoding);
    const QByteArray auth = QByteArray::fromBase64(
        subscription[u"keys"_s][u"auth"_s].toString().toLatin1(), QByteArray::Base64UrlEncoding);
    QCOMPARE(p256dh.size(), 65);
    QCOMPARE(auth.size(), 16);

    // It registered under its own bus name, which the distributor calls back.
    const QList<TestDistributor::Call> calls = distributor.calls();
    QCOMPARE(calls.size(), 1);
    const QVariantMap registration = calls.first().dictionary();
    QCOMPARE(registration.value(u"service"_s).toString(), demoBusName);
    const QString token = registration.value(u"token"_s).toString();
    QCOMPARE(subscription[u"endpoint"_s].toString(), u"https://push.example.org/message/"_s + token);

    const QByteArray text = "Over the session bus";
    const uint call = distributor.message(TestDistributor::ConnectorInterface::Connector2, demoBusName,
                                          token, Corvane::MessageEncryption::encrypt(text, p256dh, auth), u"m-1"_s);
    QVERIFY(call != 0);
    QTRY_COMPARE_WITH_TIMEOUT(demo.outputLines().size(), 2, demoProcessTimeout);
    QCOMPARE(demo.outputLines().at(1), "Message: " + text);
    QTRY_VERIFY(distributor.reply(call).call == call);
    QCOMPARE(distributor.reply(call).arguments, (QVariantList{QVariantMap{{u"id"_s, u"m-1"_s}}}));

    QCOMPARE(::kill(pid_t(demo.processId()), SIGTERM), 0);
    QCOMPARE(demo.finish(), 0);
    QCOMPARE(demo.errors(), QByteArray("Listening for push messages; Ctrl-C ends.\n"));
}

// The main job's desktop road: the demo's default run, a real Web Push
// message over HTTP to the loopback distributor, handed over D-Bus.
void tst_DemoDBus::sendsItselfThroughLoopbackDistributor()
{
    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    DistributorProcess distributor(dataHome.path());
    QVERIFY2(distributor.start(), qPrintable(distributor.log()));

    DemoProcess demo(m_home->path());
    demo.start({u"--dbus"_s, u"--service"_s, u"ctest-demo-dbus-send"_s, u"--message"_s, u"Über den Bus"_s});
    QCOMPARE(demo.finish(), 0);
    QCOMPARE(demo.errors(), QByteArray());
    const QList<QByteArray> output = demo.outputLines();
    QCOMPARE(output.size(), 2);
    QVERIFY2(isSubscription(parseSubscription(output.at(0))), output.at(0).constData());
    QCOMPARE(QString::fromUtf8(output.at(1)), u"Received: Über den Bus"_s);
    QCOMPARE(distributor.stop(), 0);
}

// scripts/demo.sh runs the Android road first, in the same home: the state
// file that road keeps for the default service, ~/.config/corvane-demo, must
// not stand where the desktop road keeps its folder, or nothing of the
// desktop road's registration is kept.
void tst_DemoDBus::keepsItsStateApartFromTheAndroidRoad()
{
    QVERIFY(QDir(m_home->path()).mkpath(u".config"_s));
    QFile androidState(m_home->path() + u"/.config/corvane-demo"_s);
    QVERIFY(androidState.open(QIODevice::WriteOnly));
    androidState.close();

    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    DistributorProcess distributor(dataHome.path());
    QVERIFY2(distributor.start(), qPrintable(distributor.log()));

    QList<DemoSubscription> subscriptions;
    for (const QString &message : {u"first"_s, u"second"_s}) {
        DemoProcess demo(m_home->path());
        demo.start({u"--dbus"_s, u"--message"_s, message});
        QCOMPARE(demo.finish(), 0);
        QCOMPARE(demo.errors(), QByteArray());
        const QList<QByteArray> output = demo.outputLines();
        QCOMPARE(output.size(), 2);
        subscriptions.append(parseSubscription(output.at(0)));
        QVERIFY2(isSubscription(subscriptions.last()), output.at(0).constData());
        QCOMPARE(QString::fromUtf8(output.at(1)), u"Received: "_s + message);
    }
    // The second run restored what the first stored.
    QCOMPARE(subscriptions.at(1).endpoint, subscriptions.at(0).endpoint);
    QCOMPARE(subscriptions.at(1).p256dh, subscriptions.at(0).p256dh);
    QCOMPARE(subscriptions.at(1).auth, subscriptions.at(0).auth);
    QCOMPARE(distributor.stop(), 0);
}

// Two loopback distributors on one bus (--name): the demo lists them, the
// one in use marked, and --distributor picks one, remembered for the next run.
void tst_DemoDBus::choosesAmongDistributors()
{
    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    DistributorProcess first(dataHome.path());
    QVERIFY2(first.start({u"--name"_s, u"alpha"_s}), qPrintable(first.log()));
    DistributorProcess second(dataHome.path());
    QVERIFY2(second.start({u"--name"_s, u"beta"_s}), qPrintable(second.log()));

    const auto list = [&] {
        DemoProcess demo(m_home->path());
        demo.start({u"--dbus"_s, u"--list-distributors"_s});
        return demo.finish() == 0 ? demo.outputLines() : QList<QByteArray>{"failed: " + demo.errors()};
    };
    QCOMPARE(list(), (QList<QByteArray>{"* org.unifiedpush.Distributor.alpha alpha",
                                        "  org.unifiedpush.Distributor.beta beta"}));

    DemoProcess demo(m_home->path());
    demo.start({u"--dbus"_s, u"--distributor"_s, u"beta"_s, u"--service"_s, u"ctest-demo-choice"_s,
                u"--message"_s, u"Through beta"_s});
    QCOMPARE(demo.finish(), 0);
    QCOMPARE(demo.outputLines().value(1), QByteArray("Received: Through beta"));
    QTRY_VERIFY(second.logShows(u"registered "_s));
    QVERIFY2(!first.logShows(u"registered "_s), qPrintable(first.log()));
    QCOMPARE(list(), (QList<QByteArray>{"  org.unifiedpush.Distributor.alpha alpha",
                                        "* org.unifiedpush.Distributor.beta beta"}));

    DemoProcess wrong(m_home->path());
    wrong.start({u"--dbus"_s, u"--distributor"_s, u"gamma"_s});
    QCOMPARE(wrong.finish(), 1);
    QVERIFY(wrong.errors().contains("corvane-demo: No distributor gamma on this device"));
    QCOMPARE(first.stop(), 0);
    QCOMPARE(second.stop(), 0);
}

// --self-test on the desktop road: every step passes, one line each, and the
// test registration is gone from the distributor afterwards.
void tst_DemoDBus::selfTestThroughLoopbackDistributor()
{
    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    DistributorProcess distributor(dataHome.path());
    QVERIFY2(distributor.start(), qPrintable(distributor.log()));

    DemoProcess demo(m_home->path());
    demo.start({u"--dbus"_s, u"--self-test"_s, u"--service"_s, u"ctest-demo-dbus-selftest"_s});
    QCOMPARE(demo.finish(), 0);
    QVERIFY2(!demo.errors().contains("corvane-demo:"), demo.errors().constData());
    const QList<QByteArray> output = demo.outputLines();
    QVERIFY2(isPassedSelfTest(output), output.join('\n').constData());
    QCOMPARE(distributor.stop(), 0);
}

// A push service that cannot be reached: the demo names the step, says why
// and exits 1; the steps after it are skipped and the clean-up still runs.
void tst_DemoDBus::selfTestSaysWhereItBreaks()
{
    TestDistributor distributor(QStringLiteral(CORVANE_TEST_DISTRIBUTOR));
    QVERIFY2(distributor.start(u"demo"_s), qPrintable(distributor.errorString()));
    // Port 1 on loopback: nothing listens there.
    QVERIFY(distributor.setRegisterAnswer(TestDistributor::RegisterAnswer::Succeed,
                                          u"http://127.0.0.1:1/message/{token}"_s));

    DemoProcess demo(m_home->path());
    demo.start({u"--dbus"_s, u"--self-test"_s, u"--service"_s, u"ctest-demo-dbus-selftest-fails"_s});
    QCOMPARE(demo.finish(), 1);
    QVERIFY2(demo.errors().endsWith("corvane-demo: The push self-test failed at \"Push service accepts\"\n"),
             demo.errors().constData());
    const QList<QByteArray> output = demo.outputLines();
    QCOMPARE(output.size(), 7);
    QVERIFY2(output.at(4).startsWith("Push service accepts: FAILED (the push service could not be reached: "),
             output.at(4).constData());
    QCOMPARE(output.at(5), "Message comes back: skipped");
    QCOMPARE(output.at(6), "Clean-up: passed (The test registration was removed.)");
    const QList<TestDistributor::Call> calls = distributor.calls();
    QVERIFY(std::any_of(calls.cbegin(), calls.cend(),
                        [](const TestDistributor::Call &call) { return call.member == u"Unregister"_s; }));
}

CORVANE_DBUS_TEST_MAIN(tst_DemoDBus)
#include "tst_demodbus.moc"
