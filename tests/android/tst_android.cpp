// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Corvane's Java side on the simulated Android device: real connectors in
// the real library, the Java side of corvane-android.jar, and simulated
// distributor apps that speak the UnifiedPush Android protocol (AND_3.0.0).
// The process simulates one API level (ctest runs it as 33 and as 34).

#include <Corvane/connector.h>
#include <Corvane/distributors.h>

#include "androidscenario.h"
#include "jvmtestmain.h"
#include "messageencryption_p.h"

#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using Corvane::Connector;
namespace Scenario = Corvane::Testing::AndroidScenario;

namespace {

// Drives connectors of the library against a simulated device and compares both ends. A typical
// test registers a connector, makes the device act through Scenario calls such as push, sendRaw or
// stopApplication, waits for the connector's state or signals, and then reads the requests and
// acknowledgements the distributor recorded. init() starts a new device per test and throws away
// what the setup logged; cleanup() lets the device go idle before it looks for crashes and JNI
// warnings. Device and connectors work on different threads, so results are awaited with QTRY
// macros or awaitIdle instead of being read at once.
const QString strict = u"org.example.strict"_s;
const QString other = u"org.example.other"_s;
const QString late = u"org.example.late"_s;
const QString thief = u"org.example.thief"_s;
const QString application = u"org.quarn.corvane.testapp"_s;
const QString newEndpointAction = u"org.unifiedpush.android.connector.NEW_ENDPOINT"_s;
const QString failedAction = u"org.unifiedpush.android.connector.REGISTRATION_FAILED"_s;
const QString messageAction = u"org.unifiedpush.android.connector.MESSAGE"_s;
const QString unregisteredAction = u"org.unifiedpush.android.connector.UNREGISTERED"_s;

// One REGISTER or UNREGISTER as a simulated distributor took it.
struct Request
{
    QString action;
    QString token;
    QString application;
    // How the sender proved who it is: "pi", or "shared+pi" from API level 34, as identity()
    // checks.
    QString identity;
    QString vapid;   // "-" when absent
    // Spaces arrive as underscores ("Chat messages" as "Chat_messages"), which keeps a request at
    // six fields separated by spaces.
    QString message; // "-" when absent
};

// Returns the requests in the order the distributor took them. Reading does not clear them: a
// later call returns the earlier ones again, with the new ones at the end.
QList<Request> requests(const QString &distributor)
{
    QList<Request> taken;
    for (const QString &line : Scenario::lines("requests", {distributor})) {
        const QStringList fields = line.split(QLatin1Char(' '));
        // A line with another number of fields is left out without a failure, so a changed format
        // on the Java side shows up as a missing request.
        if (fields.size() == 6)
            taken.append({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
    }
    return taken;
}

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Debug lines of the library, which the Java side's reports reach on its own
// thread; kept while the capture lives.
class DebugCapture
{
public:
    DebugCapture()
    {
        {
            const QMutexLocker locker(&s_mutex);
            s_lines.clear();
        }
        QLoggingCategory::setFilterRules(u"org.quarn.corvane.client.debug=true"_s);
        s_previous = qInstallMessageHandler(&DebugCapture::handle);
    }
    ~DebugCapture()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    static bool contains(const QString &line)
    {
        const QMutexLocker locker(&s_mutex);
        return s_lines.contains(line);
    }
    static qsizetype count(const QString &line)
    {
        const QMutexLocker locker(&s_mutex);
        return s_lines.count(line);
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Debug lines are kept and not passed on. Other types go to the handler that was there
        // before, Qt Test's own, so QTest::ignoreMessage() still works while a capture lives.
        if (type == QtDebugMsg) {
            const QMutexLocker locker(&s_mutex);
            s_lines.append(message);
            return;
        }
        s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
};

} // namespace

class tst_Android : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void registrationAndEndpoint();
    void identity();
    void messageDecryptedAndAcknowledged();
    void receiverRunsOffTheConnectorsThread();
    void textMessageOfAnOlderDistributor();
    void stoppedDistributorReached();
    void withoutQueriesNoDistributorIsVisible();
    void unexportedReceiverGetsNoAnswer();
    void malformedVapidKeyNotSent_data();
    void malformedVapidKeyNotSent();
    void descriptionAndVapidExtras_data();
    void descriptionAndVapidExtras();
    void failureReasonsAndNewToken_data();
    void failureReasonsAndNewToken();
    void failureAfterEndpointIgnored();
    void unregistrationWithoutAnswer();
    void forgedBroadcastsIgnored_data();
    void forgedBroadcastsIgnored();
    void unknownActionsQuiet();
    void distributorUninstalledBetweenStarts();
    void savedChoice();
    void linkResult_data();
    void linkResult();
    void linkSurvivesRecreation();
    void linkBlockedInTheBackgroundEnds();
    void choiceThroughTheLibrary();
    void installedWhileRunning_data();
    void installedWhileRunning();
    void uninstalledWhileRunning();
    void coldStartKeepsBroadcasts_data();
    void coldStartKeepsBroadcasts();
    void coldStartEndpointAcknowledgedOnceWritten_data();
    void coldStartEndpointAcknowledgedOnceWritten();
    void keptBroadcastsBounded();
    void registrationsBounded();
    void damagedPreferences_data();
    void damagedPreferences();
    void raiseToForegroundService();
    void acknowledgedOnceHandled_data();
    void acknowledgedOnceHandled();
    void processDeath_data();
    void processDeath();
    void processDeathBeforeTheFirstEndpointStored();
    void unreadableBroadcastDropped();
    void uninstalledWithNoDistributorLeft();
    void coldStartStartsTheService_data();
    void coldStartStartsTheService();
    void hookGetsTheEvent_data();
    void hookGetsTheEvent();
    void qtLoopBlockedInTheBackground_data();
    void qtLoopBlockedInTheBackground();
    void cachedProcessFrozen();
    void libraryNames_data();
    void libraryNames();
    void libraryNotLoadable();

private:
    // Registers with the distributor and waits for the endpoint; returns the
    // token the distributor knows the registration by.
    QString registerWith(Connector &connector, const QString &distributor);
    // Registers with the strict distributor, waits for the endpoint's
    // acknowledgement and for the device to be idle; the token, empty on failure.
    QString registerAndSettle(Connector &connector);
    // Pushes text encrypted for the connector; returns the message id.
    QString push(const Connector &connector, const QString &distributor, const QString &token,
                 const QByteArray &text);
    // A connector registered with the strict distributor (its endpoint's id
    // acknowledged), destroyed, and the application's process stopped.
    struct Stopped
    {
        QString token;
        QByteArray publicKey;
        QByteArray authSecret;
    };
    Stopped registerAndStop();
    // A log line of the Java side, exactly once since the last look; the
    // lines never carry the secret texts given.
    void expectLogLine(const QString &line, const QStringList &secrets);
    // Looks at the device again and makes a connector, which finds no distributor.
    void expectNoDistributor(std::unique_ptr<Connector> &connector);

    // Either 33 or 34. The identity a request carries depends on it, and so does whether a
    // broadcast names its sender.
    int m_sdk = 0;
    // Holds the files of the current device; assigning the next one in init() deletes the
    // directory before it.
    std::unique_ptr<QTemporaryDir> m_deviceDirectory;
    // Lines read from the Java log but not judged yet. Reading the log takes its lines away, so
    // expectLogLine() gathers them here over several polls.
    QStringList m_log;
};

void tst_Android::initTestCase()
{
    m_sdk = Scenario::call("sdk").toInt();
    // Run with the real framework's Intent, Bundle, Uri and ComponentName
    // (tests/android/framework), each must come from that jar.
    for (const QString &line : Scenario::lines("realFrameworkClasses")) {
        QVERIFY2(line.endsWith(u" real-classes-%1.jar"_s.arg(m_sdk)), qPrintable(line));
        qInfo("The framework's own %s", qPrintable(line));
    }
    QVERIFY2(m_sdk == 33 || m_sdk == 34, qPrintable(u"simulated API level %1"_s.arg(m_sdk)));
    qInfo("Simulating API level %d", m_sdk);
}

void tst_Android::init()
{
    // Each test on a new device with only the strict distributor, and no
    // connector state left from the one before.
    QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)).removeRecursively();
    m_deviceDirectory = std::make_unique<QTemporaryDir>();
    QVERIFY(m_deviceDirectory->isValid());
    // The device has to run before a distributor can be installed on it, and the library gets the
    // application's context last, when both are in place.
    Scenario::call("start", {m_deviceDirectory->path()});
    Scenario::call("installDistributor", {strict, u"Strict"_s, u"strict"_s});
    QVERIFY(Scenario::useApplicationContext());
    // Log and journal are read only to empty them, so entries from the setup do not count in the
    // test.
    Scenario::call("log");
    Scenario::call("journal");
    m_log.clear();
}

void tst_Android::cleanup()
{
    QVERIFY(Scenario::awaitIdle());
    QCOMPARE(Scenario::call("crashes"), QString());
    // Preferences are written off the main thread and outside Corvane's locks.
    QCOMPARE(Scenario::call("diskWriteViolations"), QString());
    CORVANE_VERIFY_NO_JNI_WARNINGS();
}

// Uses qWaitFor() and an empty return value because the QTRY and QVERIFY macros return without a
// value, which a function returning a QString does not allow. Callers must check the token for
// being empty.
QString tst_Android::registerWith(Connector &connector, const QString &distributor)
{
    // Counted before registering, so that a connector that reaches Registered without sending a
    // new request is not taken for a success and an older token is not returned.
    const qsizetype before = requests(distributor).size();
    connector.registerClient(u"Chat messages"_s);
    if (!QTest::qWaitFor([&] { return connector.state() == Connector::Registered; }))
        return QString();
    const QList<Request> taken = requests(distributor);
    if (taken.size() <= before)
        return QString();
    return taken.last().token;
}

QString tst_Android::registerAndSettle(Connector &connector)
{
    const QString token = registerWith(connector, strict);
    if (token.isEmpty()
        || !QTest::qWaitFor([] { return Scenario::lines("acknowledgements", {strict}).size() == 1; })
        || !Scenario::awaitIdle())
        return QString();
    return token;
}

QString tst_Android::push(const Connector &connector, const QString &distributor, const QString &token,
                          const QByteArray &text)
{
    // Encrypts as an application server would, with the connector's public key and auth secret.
    // The result is binary and scenario calls take strings, hence the Base64 below.
    const QByteArray body = Corvane::MessageEncryption::encrypt(text, connector.contentEncryptionPublicKey(),
                                                             connector.contentEncryptionAuthSecret());
    return Scenario::call("push", {distributor, token, base64(body)});
}

tst_Android::Stopped tst_Android::registerAndStop()
{
    Stopped stopped;
    {
        Connector connector(u"chat"_s);
        const QString token = registerWith(connector, strict);
        if (token.isEmpty())
            return stopped;
        stopped.publicKey = connector.contentEncryptionPublicKey();
        stopped.authSecret = connector.contentEncryptionAuthSecret();
        if (!QTest::qWaitFor([] { return Scenario::lines("acknowledgements", {strict}).size() == 1; }))
            return stopped;
        stopped.token = token;
    }
    // The endpoint, handled, leaves the Java side's record on its relay
    // thread: a stop before that would keep it for the next start.
    Scenario::call("awaitHandedOver");
    if (!Scenario::stopApplication())
        stopped.token.clear();
    return stopped;
}

// A failed check returns from this helper only. The calling test runs on, although Qt Test has
// already marked it as failed.
void tst_Android::expectLogLine(const QString &line, const QStringList &secrets)
{
    // The expression is evaluated again in each poll and appends what was logged since, so a line
    // that comes late is still found and the failure text shows the lines gathered so far.
    QTRY_VERIFY2((m_log += Scenario::lines("log")).contains(line), qPrintable(m_log.join(u'\n')));
    // Fails when the line had come twice by the time it was found.
    QCOMPARE(m_log.count(line), 1);
    for (const QString &logged : std::as_const(m_log)) {
        for (const QString &secret : secrets)
            QVERIFY2(!logged.contains(secret), qPrintable(logged));
    }
    m_log.clear();
}

void tst_Android::expectNoDistributor(std::unique_ptr<Connector> &connector)
{
    Corvane::Distributors *distributors = Corvane::Distributors::instance();
    distributors->refresh();
    QTest::ignoreMessage(QtWarningMsg, "No UnifiedPush distributor found.");
    connector = std::make_unique<Connector>(u"chat"_s);
    QCOMPARE(connector->state(), Connector::NoDistributor);
    QCOMPARE(distributors->available(), QStringList());
}

void tst_Android::registrationAndEndpoint()
{
    Connector connector(u"chat"_s);
    QCOMPARE(connector.state(), Connector::Unregistered);
    QSignalSpy endpointChanged(&connector, &Connector::endpointChanged);
    QVERIFY(endpointChanged.isValid());

    const QString token = registerWith(connector, strict);
    QVERIFY(!token.isEmpty());
    const QString endpoint = Scenario::call("endpoint", {strict, token});
    QVERIFY(endpoint.startsWith(u"https://push.example.net/"_s));
    QCOMPARE(connector.endpoint(), endpoint);
    // A single signal: the endpoint was announced once and not repeated for the same registration.
    QCOMPARE(endpointChanged.count(), 1);

    const QList<Request> taken = requests(strict);
    QCOMPARE(taken.size(), 1);
    QCOMPARE(taken[0].action, u"REGISTER"_s);
    QCOMPARE(taken[0].application, application);
    QCOMPARE(taken[0].message, u"Chat_messages"_s);
    QCOMPARE(taken[0].vapid, u"-"_s);
    // A first registration goes out under the connector's own token, so that
    // a distributor holding it from an earlier version still knows it; the
    // Java side's own tokens come only once a token ended.
    const QSettings stored(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + u"/corvane-chat"_s,
                           QSettings::IniFormat);
    const QString coreToken = stored.value(u"Client/Token"_s).toString();
    QVERIFY(!coreToken.isEmpty());
    QCOMPARE(token, coreToken);
    // The endpoint's id was acknowledged with the distributor's token.
    QTRY_COMPARE(Scenario::lines("acknowledgements", {strict}).size(), 1);
    // An acknowledgement line is the token, a space and the acknowledged id. The endpoint's id is
    // not known here, so only the start of the line is compared.
    QVERIFY(Scenario::lines("acknowledgements", {strict})[0].startsWith(token + u' '));
    QCOMPARE(Scenario::call("refusals", {strict}), QString());
    // The only distributor is taken as the choice, and saved.
    QCOMPARE(Scenario::call("preference", {u"distributor"_s}), strict);
}

void tst_Android::identity()
{
    Connector connector(u"chat"_s);
    const QString token = registerWith(connector, strict);
    QVERIFY(!token.isEmpty());
    // Adds a second request, so that the identity is checked on UNREGISTER as well as on REGISTER.
    connector.unregisterClient();
    QTRY_COMPARE(connector.state(), Connector::Unregistered);

    const QList<Request> taken = requests(strict);
    QCOMPARE(taken.size(), 2);
    QCOMPARE(taken[1].action, u"UNREGISTER"_s);
    QCOMPARE(taken[1].token, token);
    // AND_3: shared identity from API level 34, with "pi" for older
    // distributors; below it "pi", whose creator the system fills in.
    const QString expected = m_sdk >= 34 ? u"shared+pi"_s : u"pi"_s;
    for (const Request &request : taken) {
        QCOMPARE(request.identity, expected);
        QCOMPARE(request.application, application);
    }
    QCOMPARE(Scenario::call("refusals", {strict}), QString());
}

void tst_Android::messageDecryptedAndAcknowledged()
{
    Connector connector(u"chat"_s);
    QSignalSpy messageReceived(&connector, &Connector::messageReceived);
    QVERIFY(messageReceived.isValid());
    const QString token = registerWith(connector, strict);
    QVERIFY(!token.isEmpty());
    // The acknowledgement of the endpoint takes index 0. Waiting for it here makes sure that the
    // message's acknowledgement is the one at index 1.
    QTRY_COMPARE(Scenario::lines("acknowledgements", {strict}).size(), 1);

    const QString id = push(connector, strict, token, "Hello from the application server");
    QTRY_COMPARE(messageReceived.count(), 1);
    QCOMPARE(messageReceived[0][0].toByteArray(), "Hello from the application server");
    QTRY_COMPARE(Scenario::lines("acknowledgements", {strict}).size(), 2);
    // Here the id is known, as push() returned it, so the whole line is compared.
    QCOMPARE(Scenario::lines("acknowledgements", {strict})[1], token + u' ' + id);
}

void tst_Android::receiverRunsOffTheConnectorsThread()
{
    Connector connector(u"chat"_s);
    QThread *slotThread = nullptr;
    // With a direct connection the lambda runs in the thread that emits the signal, which is the
    // thread to be found out. A queued connection would run it in this object's thread whatever
    // the library did.
    connect(&connector, &Connector::messageReceived, this,
            [&slotThread] { slotThread = QThread::currentThread(); }, Qt::DirectConnection);
    const QString token = registerWith(connector, strict);
    QVERIFY(!token.isEmpty());
    // Drops the entries of the registration, so the one looked for below comes from this push.
    Scenario::call("journal");

    push(connector, strict, token, "threads");
    QTRY_VERIFY(slotThread);
    // onReceive ran on the device's main thread, which is not the thread of
    // the connectors (this one, the Qt application's): the library handed
    // the event over to it.
    QCOMPARE(slotThread, QCoreApplication::instance()->thread());
    QCOMPARE(slotThread, QThread::currentThread());
    const QStringList journal = Scenario::lines("journal");
    const QString received = messageAction + u" from "_s + strict + u" -> "_s + application + u" received on "_s
        + Scenario::call("mainThreadName");
    QVERIFY2(journal.contains(received), qPrintable(journal.join(u'\n')));
    QVERIFY(Scenario::call("mainThreadName") != u"main"_s); // the Java thread this test runs on
}

void tst_Android::textMessageOfAnOlderDistributor()
{
    Connector connector(u"chat"_s);
    QSignalSpy messageReceived(&connector, &Connector::messageReceived);
    QVERIFY(messageReceived.isValid());
    const QString token = registerWith(connector, strict);
    QVERIFY(!token.isEmpty());

    // AND_2 distributors send the message as a String; it is taken as UTF-8.
    Scenario::call("sendRaw", {strict, messageAction,
                               u"token="_s + token + u"\nmessage=caf\u00e9 unencrypted"_s, u"true"_s});
    QTRY_COMPARE(messageReceived.count(), 1);
    // U+00E9 arrives as the two bytes c3 a9. The text was never encrypted and is still delivered,
    // unchanged.
    QCOMPARE(messageReceived[0][0].toByteArray(), QByteArray("caf\xc3\xa9 unencrypted"));
}

// A distributor that the user never opened, or force-stopped, still gets the
// requests; a broadcast without the flag does not reach a stopped package.
void tst_Android::stoppedDistributorReached()
{
    Scenario::call("setStopped", {strict, u"true"_s});
    Connector connector(u"chat"_s);
    const QString token = registerWith(connector, strict);
    QVERIFY(!token.isEmpty());
    connector.unregisterClient();
    QTRY_COMPARE(connector.state(), Connector::Unregistered);
    QTRY_COMPARE(requests(strict).size(), 2);
    QCOMPARE(requests(strict)[1].action, u"UNREGISTER"_s);

    Scenario::call("installPlain", {u"org.example.other"_s});
    Scenario::call("setStopped", {application, u"true"_s});
    Scenario::call("sendRaw", {u"org.example.other"_s, u"org.unifiedpush.android.connector.MESSAGE"_s,
                               u"token=x"_s, u"false"_s});
    Scenario::call("awaitIdle");
    const QString sent = u"org.unifiedpush.android.connector.MESSAGE from org.example.other -> "_s + application;
    const QStringList journal = Scenario::lines("journal").filter(sent);
    QCOMPARE(journal, QStringList{sent + u" (stopped) (no receiver)"_s});
}

// From API level 30 an application sees another package only through its
// manifest's <queries>: without them no distributor is found, the usual
// mistake of an application that takes the jar without the AAR's manifest.
void tst_Android::withoutQueriesNoDistributorIsVisible()
{
    Scenario::call("withoutQueries");
    std::unique_ptr<Connector> connector;
    expectNoDistributor(connector);
    if (QTest::currentTestFailed())
        return;
    connector->registerClient(u"Chat"_s);
    QCOMPARE(connector->state(), Connector::NoDistributor);
    Scenario::call("awaitIdle");
    QCOMPARE(requests(strict).size(), 0);
}

// A receiver that is not exported hears only its own package: the
// distributor's answers reach nothing, which is why the manifest exports it.
void tst_Android::unexportedReceiverGetsNoAnswer()
{
    m_deviceDirectory = std::make_unique<QTemporaryDir>();
    QVERIFY(m_deviceDirectory->isValid());
    Scenario::call("start", {m_deviceDirectory->path(), u"false"_s});
    Scenario::call("installDistributor", {strict, u"Strict"_s, u"strict"_s});
    QVERIFY(Scenario::useApplicationContext());
    Scenario::call("journal");

    Connector connector(u"chat"_s);
    connector.registerClient(u"Chat"_s);
    const QString unanswered = u"org.unifiedpush.android.connector.NEW_ENDPOINT from "_s + strict + u" -> "_s
        + application + u" (no receiver)"_s;
    QStringList journal;
    QTRY_VERIFY2((journal += Scenario::lines("journal")).contains(unanswered), qPrintable(journal.join(u'\n')));
    QCOMPARE(requests(strict).size(), 1);
    QCOMPARE(connector.state(), Connector::Registering);
}

void tst_Android::malformedVapidKeyNotSent_data()
{
    QTest::addColumn<QString>("key");
    const Connector keySource(u"key-source"_s);
    const QByteArray point = keySource.contentEncryptionPublicKey();
    const auto url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    QTest::newRow("86 characters") << QString::fromLatin1(point.toBase64(url)).chopped(1);
    QTest::newRow("padded") << QString::fromLatin1(point.toBase64(QByteArray::Base64UrlEncoding));
    // '+' is base64 but not base64url, whatever the key.
    QTest::newRow("a character outside base64url") << QString::fromLatin1(point.toBase64(url)).replace(10, 1, u'+');
    QByteArray compressedTag = point;
    compressedTag[0] = 0x02;
    QTest::newRow("not an uncompressed point") << QString::fromLatin1(compressedTag.toBase64(url));
}

// The registration fails at once, with one warning, and no REGISTER goes
// out that a distributor would leave unanswered.
void tst_Android::malformedVapidKeyNotSent()
{
    QFETCH(QString, key);
    Connector connector(u"chat"_s);
    connector.setVapidPublicKey(key);
    connector.registerClient(u"Chat"_s);
    QTRY_COMPARE(connector.state(), Connector::Error);
    QCOMPARE(connector.registrationFailureReason(), u"INVALID_VAPID_KEY"_s);
    expectLogLine(u"W/Corvane: Not registering: the VAPID key is no P-256 public key in 87 characters of base64url"_s,
                  {key});
    QCOMPARE(requests(strict).size(), 0);
}

void tst_Android::descriptionAndVapidExtras_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("withKey");
    // The message extra the distributor should see, with "-" for a request that has none.
    QTest::addColumn<QString>("message");

    QTest::newRow("plain") << u"Chat"_s << false << u"Chat"_s;
    QTest::newRow("empty description, no message extra") << QString() << false << u"-"_s;
    QTest::newRow("150 bytes cut to 100") << QString(150, u'x') << false << QString(100, u'x');
    // 99 ASCII characters and a two-byte one: the cut keeps the character whole.
    QTest::newRow("cut on a character boundary") << QString(99, u'y') + u"\u00e9z"_s << false << QString(99, u'y');
    // 97 one-byte characters and a four-byte one make 101 bytes, one over the limit, so the last
    // character is dropped whole and 97 remain. In UTF-16 it is a surrogate pair, which must not
    // be split either.
    QTest::newRow("cut before a surrogate pair")
        << QString(97, u'z') + u"\U0001F600"_s << false << QString(97, u'z');
    QTest::newRow("VAPID key") << u"Chat"_s << true << u"Chat"_s;
}

void tst_Android::descriptionAndVapidExtras()
{
    QFETCH(QString, description);
    QFETCH(bool, withKey);
    QFETCH(QString, message);

    Connector connector(u"chat"_s);
    // A P-256 public key in the form a VAPID key takes: 87 characters of base64url.
    const Connector keySource(u"key-source"_s);
    const QString key = QString::fromLatin1(keySource.contentEncryptionPublicKey().toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // An uncompressed P-256 point has 65 bytes: 21 groups of three give 84 characters, and the two
    // bytes left over give 3 more without padding, so 87.
    QCOMPARE(key.size(), 87);
    // The key must be set before registerClient(), as it travels in the registration request.
    if (withKey)
        connector.setVapidPublicKey(key);
    // Registers directly because registerWith() uses a fixed description and this test varies it.
    connector.registerClient(description);
    QTRY_COMPARE(connector.state(), Connector::Registered);

    const QList<Request> taken = requests(strict);
    QCOMPARE(taken.size(), 1);
    QCOMPARE(taken[0].message, message);
    QCOMPARE(taken[0].vapid, withKey ? key : u"-"_s);
    QCOMPARE(Scenario::call("refusals", {strict}), QString());
}

void tst_Android::failureReasonsAndNewToken_data()
{
    QTest::addColumn<QString>("reason");
    QTest::newRow("INTERNAL_ERROR") << u"INTERNAL_ERROR"_s;
    QTest::newRow("NETWORK") << u"NETWORK"_s;
    QTest::newRow("ACTION_REQUIRED") << u"ACTION_REQUIRED"_s;
    QTest::newRow("VAPID_REQUIRED") << u"VAPID_REQUIRED"_s;
}

void tst_Android::failureReasonsAndNewToken()
{
    QFETCH(QString, reason);
    // The row NETWORK makes the answer fail:NETWORK. It has to be in place before the connector
    // registers.
    Scenario::call("setAnswer", {strict, u"fail:"_s + reason, u"false"_s});
    Connector connector(u"chat"_s);
    connector.registerClient(u"Chat"_s);
    QTRY_COMPARE(connector.state(), Connector::Error);
    QCOMPARE(connector.endpoint(), QString());

    Scenario::call("setAnswer", {strict, u"endpoint"_s, u"false"_s});
    // The failed request is already counted when registerWith() starts, so the token it returns
    // belongs to the second request.
    const QString second = registerWith(connector, strict);
    QVERIFY(!second.isEmpty());
    const QList<Request> taken = requests(strict);
    QCOMPARE(taken.size(), 2);
    // After REGISTRATION_FAILED the next registration goes out under a new token.
    QVERIFY(taken[0].token != taken[1].token);
    QCOMPARE(connector.endpoint(), Scenario::call("endpoint", {strict, second}));
}

void tst_Android::failureAfterEndpointIgnored()
{
    Connector connector(u"chat"_s);
    QSignalSpy messageReceived(&connector, &Connector::messageReceived);
    QVERIFY(messageReceived.isValid());
    const QString token = registerWith(connector, strict);
    QVERIFY(!token.isEmpty());

    // Token and sender are both right. What makes the broadcast one to ignore is only that the
    // registration already has an endpoint.
    Scenario::call("sendRaw", {strict, failedAction, u"token="_s + token + u"\nreason=NETWORK"_s, u"true"_s});
    expectLogLine(u"W/Corvane: Ignoring REGISTRATION_FAILED for a registration that has an endpoint"_s, {token});
    // A message under the same token still arrives, which shows that the failure did not end the
    // registration.
    push(connector, strict, token, "after");
    QTRY_COMPARE(messageReceived.count(), 1);
    QCOMPARE(connector.state(), Connector::Registered);
}

void tst_Android::unregistrationWithoutAnswer()
{
    Scenario::call("uninstall", {strict});
    Scenario::call("installDistributor", {late, u"Late"_s, u"late"_s});
    Connector connector(u"chat"_s);
    connector.registerClient(u"Chat"_s);
    QTRY_COMPARE(requests(late).size(), 1);
    QCOMPARE(connector.state(), Connector::Registering);
    QCOMPARE(Scenario::call("answerPending", {late}), u"1"_s);
    QTRY_COMPARE(connector.state(), Connector::Registered);
    const QString first = requests(late)[0].token;

    // The distributor does not answer UNREGISTER; the token is dead once it
    // is sent, and the connector hears so from the Java side.
    connector.unregisterClient();
    QTRY_COMPARE(connector.state(), Connector::Unregistered);
    QCOMPARE(connector.endpoint(), QString());
    // The connector hears of the end from the relay thread, which may come
    // before the distributor's receiver ran.
    QTRY_COMPARE(requests(late).size(), 2);
    QCOMPARE(requests(late)[1].action, u"UNREGISTER"_s);

    // A registration made meanwhile gets a new token, and the late
    // UNREGISTERED for the old one changes nothing.
    connector.registerClient(u"Chat"_s);
    QTRY_COMPARE(requests(late).size(), 3);
    QVERIFY(requests(late)[2].token != first);
    QCOMPARE(Scenario::call("answerPending", {late}), u"2"_s);
    QTRY_COMPARE(connector.state(), Connector::Registered);
    expectLogLine(u"D/Corvane: Ignoring UNREGISTERED for a registration this application ended"_s, {first});
    QVERIFY(Scenario::awaitIdle());
    QCOMPARE(connector.state(), Connector::Registered);
}

void tst_Android::forgedBroadcastsIgnored_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("extras"); // TOKEN is the registration's token
    QTest::addColumn<bool>("shareIdentity");
    QTest::addColumn<QString>("logLine");

    const QString unknown = u"W/Corvane: Ignoring MESSAGE for a token this application did not register"_s;
    QTest::newRow("unknown token") << strict << messageAction
                                   << u"token=f00dfeed-0000-4000-8000-000000000000\nbytesMessage=base64:AQID"_s
                                   << true << unknown;
    QTest::newRow("unknown token, another package")
        << thief << newEndpointAction
        << u"token=f00dfeed-0000-4000-8000-000000000000\nendpoint=https://evil.example/x"_s << false
        << u"W/Corvane: Ignoring NEW_ENDPOINT for a token this application did not register"_s;
    QTest::newRow("known token, another package that names itself")
        << thief << messageAction << u"token=TOKEN\nbytesMessage=base64:AQID"_s << true
        << u"W/Corvane: Ignoring MESSAGE from org.example.thief, which is not the distributor of the registration"_s;
    QTest::newRow("no token") << strict << messageAction << u"bytesMessage=base64:AQID"_s << true
                              << u"W/Corvane: Ignoring MESSAGE without a token"_s;
    QTest::newRow("NEW_ENDPOINT without endpoint") << strict << newEndpointAction << u"token=TOKEN\nid=x"_s << true
                                                   << u"W/Corvane: Ignoring NEW_ENDPOINT without an endpoint"_s;
    QTest::newRow("NEW_ENDPOINT with no URL") << strict << newEndpointAction
                                              << u"token=TOKEN\nendpoint=javascript:alert(1)"_s << true
                                              << u"W/Corvane: Ignoring NEW_ENDPOINT whose endpoint is no http or "
                                                 u"https URL of at most 1000 bytes"_s;
    QTest::newRow("MESSAGE without bytesMessage") << strict << messageAction << u"token=TOKEN\nid=m1"_s << true
                                                  << u"W/Corvane: Ignoring MESSAGE without bytesMessage"_s;
    QTest::newRow("MESSAGE of 0 bytes") << strict << messageAction << u"token=TOKEN\nbytesMessage=base64:"_s
                                        << true << u"W/Corvane: Ignoring MESSAGE of 0 bytes; 1 to 4096 are allowed"_s;
    QTest::newRow("MESSAGE with an id over 100 bytes")
        << strict << messageAction << u"token=TOKEN\nbytesMessage=base64:AQID\nid="_s + QString(101, u'i') << true
        << u"W/Corvane: Ignoring MESSAGE with an id of more than 100 bytes"_s;
    QTest::newRow("UNREGISTERED without a token") << strict << unregisteredAction << QString() << true
                                                  << u"W/Corvane: Ignoring UNREGISTERED without a token"_s;
    const QString unreadable =
        u"W/Corvane: Ignoring a broadcast whose extras cannot be read: android.os.BadParcelableException"_s;
    QTest::newRow("NEW_ENDPOINT with unreadable extras")
        << thief << newEndpointAction << u"token=TOKEN\nendpoint=https://evil.example/x\n!unreadable"_s << false
        << unreadable;
    QTest::newRow("MESSAGE with unreadable extras")
        << strict << messageAction << u"token=TOKEN\nbytesMessage=base64:AQID\n!unreadable"_s << true << unreadable;
}

void tst_Android::forgedBroadcastsIgnored()
{
    QFETCH(QString, from);
    QFETCH(QString, action);
    QFETCH(QString, extras);
    QFETCH(bool, shareIdentity);
    QFETCH(QString, logLine);
    // The row in which the same package sends an unknown token still runs on both levels, since
    // that token is refused without knowing the sender.
    if (shareIdentity && from == thief && m_sdk < 34)
        QSKIP("Below API level 34 no sender names itself: the token alone tells the distributor");

    Scenario::call("installPlain", {thief});
    Connector connector(u"chat"_s);
    QSignalSpy messageReceived(&connector, &Connector::messageReceived);
    QVERIFY(messageReceived.isValid());
    QSignalSpy endpointChanged(&connector, &Connector::endpointChanged);
    QVERIFY(endpointChanged.isValid());
    const QString token = registerWith(connector, strict);
    QVERIFY(!token.isEmpty());
    const QString endpoint = connector.endpoint();

    // The token exists only once the connector has registered, so the placeholder from the table
    // is filled in here, in a copy of the row's text.
    Scenario::call("sendRaw", {from, action, QString(extras).replace(u"TOKEN"_s, token),
                               shareIdentity ? u"true"_s : u"false"_s});
    // AQID is the payload in Base64 and evil is part of the forged endpoint. The log may name the
    // action and the sender, but neither the token nor what the broadcast carried.
    expectLogLine(logLine, {token, u"AQID"_s, u"evil"_s});
    // A real message after it arrives alone, so the forged one reached no connector.
    push(connector, strict, token, "real");
    QTRY_COMPARE(messageReceived.count(), 1);
    QCOMPARE(messageReceived[0][0].toByteArray(), "real");
    QCOMPARE(connector.state(), Connector::Registered);
    QCOMPARE(connector.endpoint(), endpoint);
    // The one signal is that of the registration; a forged NEW_ENDPOINT that got through would
    // have added a second.
    QCOMPARE(endpointChanged.count(), 1);
}

void tst_Android::unknownActionsQuiet()
{
    Connector connector(u"chat"_s);
    QSignalSpy messageReceived(&connector, &Connector::messageReceived);
    QVERIFY(messageReceived.isValid());
    const QString token = registerWith(connector, strict);
    QVERIFY(!token.isEmpty());
    // Empties the log after the registration, because it is expected to be entirely empty at the
    // end.
    Scenario::call("log");

    Scenario::call("sendRaw", {strict, u"org.unifiedpush.android.connector.TEMP_UNAVAILABLE"_s,
                               u"token="_s + token, u"true"_s});
    // Sent after the unknown action, so its arrival shows that the device has moved past that
    // action, and a log line about it would be there by now.
    push(connector, strict, token, "after");
    QTRY_COMPARE(messageReceived.count(), 1);
    QCOMPARE(Scenario::call("log"), QString());
    QCOMPARE(connector.state(), Connector::Registered);
}

void tst_Android::distributorUninstalledBetweenStarts()
{
    QString firstToken;
    {
        Connector connector(u"chat"_s);
        firstToken = registerWith(connector, strict);
        QVERIFY(!firstToken.isEmpty());
    }
    // The next start: the distributor is gone, another one is installed.
    QVERIFY(Scenario::stopApplication());
    Scenario::call("uninstall", {strict});
    Scenario::call("installDistributor", {other, u"Other"_s, u"strict"_s});
    QVERIFY(Scenario::useApplicationContext());

    Connector connector(u"chat"_s);
    QSignalSpy endpointChanged(&connector, &Connector::endpointChanged);
    QVERIFY(endpointChanged.isValid());
    // The stored registration was the old distributor's: it moves to the
    // one in use, under a new token, and the old endpoint is not restored.
    QVERIFY(connector.endpoint().isEmpty());
    QTRY_COMPARE(connector.state(), Connector::Registered);
    QTRY_COMPARE(endpointChanged.count(), 1);
    const QList<Request> taken = requests(other);
    QCOMPARE(taken.size(), 1);
    QVERIFY(taken[0].token != firstToken);
    QCOMPARE(endpointChanged[0][0].toString(), Scenario::call("endpoint", {other, taken[0].token}));
    QCOMPARE(connector.endpoint(), endpointChanged[0][0].toString());
    QCOMPARE(Scenario::call("preference", {u"distributor"_s}), other);
    expectLogLine(u"W/Corvane: The saved distributor org.example.strict is no longer installed"_s, {});
}

void tst_Android::savedChoice()
{
    const DebugCapture debug;
    Scenario::call("installDistributor", {other, u"Other distributor"_s, u"strict"_s});
    {
        // Two distributors and no choice: none.
        QTest::ignoreMessage(QtWarningMsg, "No UnifiedPush distributor found.");
        const Connector connector(u"chat"_s);
        QCOMPARE(connector.state(), Connector::NoDistributor);
    }
    // The choice class, reached from C++ through JNI as the library would.
    QCOMPARE(Scenario::choice("distributors", "(Landroid/content/Context;)[Ljava/lang/String;"),
             other + u'\n' + strict); // sorted
    QCOMPARE(Scenario::choice("label", "(Landroid/content/Context;Ljava/lang/String;)Ljava/lang/String;", {other}),
             u"Other distributor"_s);
    QCOMPARE(Scenario::choice("label", "(Landroid/content/Context;Ljava/lang/String;)Ljava/lang/String;",
                              {application}),
             QString());
    QCOMPARE(Scenario::choice("saved", "(Landroid/content/Context;)Ljava/lang/String;"), QString());
    QCOMPARE(Scenario::choice("select", "(Landroid/content/Context;Ljava/lang/String;)Z", {u"org.example.none"_s}),
             u"false"_s);
    expectLogLine(u"W/Corvane: Not selecting org.example.none: it is no installed UnifiedPush distributor"_s, {});
    QCOMPARE(Scenario::choice("select", "(Landroid/content/Context;Ljava/lang/String;)Z", {other}), u"true"_s);
    QTRY_VERIFY(DebugCapture::contains(u"The Java side reports the distributor choice: org.example.other (selected)"_s));

    // The choice survives a restart, and connectors take it.
    QVERIFY(Scenario::stopApplication());
    QVERIFY(Scenario::useApplicationContext());
    QCOMPARE(Scenario::choice("saved", "(Landroid/content/Context;)Ljava/lang/String;"), other);
    Connector connector(u"chat"_s);
    QVERIFY(!registerWith(connector, other).isEmpty());
    QCOMPARE(requests(strict).size(), 0);
}

// The choice through the library's own API: the list as packages come and
// go, and a live registration that moves when the user selects another.
void tst_Android::choiceThroughTheLibrary()
{
    Corvane::Distributors *distributors = Corvane::Distributors::instance();
    QVERIFY(distributors);
    distributors->refresh(); // what earlier tests' devices had is forgotten
    QSignalSpy availableChanged(distributors, &Corvane::Distributors::availableChanged);
    QSignalSpy currentChanged(distributors, &Corvane::Distributors::currentChanged);
    QVERIFY(availableChanged.isValid() && currentChanged.isValid());
    QCOMPARE(distributors->available(), QStringList{strict});
    QCOMPARE(distributors->displayName(strict), u"Strict"_s);
    QCOMPARE(distributors->displayName(application), QString());

    Connector connector(u"chat"_s);
    const QString oldToken = registerWith(connector, strict);
    QVERIFY(!oldToken.isEmpty());
    const QByteArray publicKey = connector.contentEncryptionPublicKey();
    QCOMPARE(distributors->current(), strict);

    // Android reports no new package to the application: refresh() looks.
    Scenario::call("installDistributor", {other, u"Other"_s, u"strict"_s});
    distributors->refresh();
    QTRY_COMPARE(availableChanged.count(), 1);
    QCOMPARE(distributors->available(), (QStringList{other, strict}));
    // Looking again finds nothing new: no signal.
    QVERIFY(Scenario::awaitIdle());
    QCoreApplication::processEvents();
    const qsizetype currentChanges = currentChanged.count();
    distributors->refresh();
    QVERIFY(Scenario::awaitIdle());
    QCoreApplication::processEvents();
    QCOMPARE(availableChanged.count(), 1);
    QCOMPARE(currentChanged.count(), currentChanges);

    QSignalSpy endpointChanged(&connector, &Connector::endpointChanged);
    QSignalSpy received(&connector, &Connector::messageReceived);
    QVERIFY(endpointChanged.isValid() && received.isValid());
    QVERIFY(distributors->select(other));
    QTRY_COMPARE(requests(other).size(), 1);
    QTRY_COMPARE(connector.state(), Connector::Registered);
    const QString newToken = requests(other).first().token;
    QVERIFY(newToken != oldToken);
    QTRY_COMPARE(connector.endpoint(), Scenario::call("endpoint", {other, newToken}));
    QCOMPARE(endpointChanged.first().first().toString(), QString());
    QCOMPARE(connector.contentEncryptionPublicKey(), publicKey);
    // The old distributor was told the registration ended.
    const QList<Request> left = requests(strict);
    QCOMPARE(left.last().action, u"UNREGISTER"_s);
    QCOMPARE(left.last().token, oldToken);
    QCOMPARE(distributors->current(), other);
    QCOMPARE(distributors->chosen(), other);
    QVERIFY(currentChanged.count() >= 1);

    // The old one is no longer believed: a message it still sends under the
    // old token, sent first, is gone by the time the new one's arrives,
    // neither delivered nor acknowledged.
    const int acknowledgedBefore = Scenario::lines("acknowledgements", {strict}).size();
    const QByteArray stale = Corvane::MessageEncryption::encrypt("through the old one", publicKey,
                                                                connector.contentEncryptionAuthSecret());
    Scenario::call("sendRaw", {strict, messageAction,
                               u"token="_s + oldToken + u"\nid=o-1\nbytesMessage=base64:"_s + base64(stale),
                               u"true"_s});
    push(connector, other, newToken, "through the new one");
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toByteArray(), QByteArray("through the new one"));
    QCOMPARE(Scenario::lines("acknowledgements", {strict}).size(), acknowledgedBefore);
    // The old one's answer to the unregistration and its late message are
    // expected of a distributor just left: debug lines, no warning.
    const QStringList logged = Scenario::lines("log");
    QVERIFY2(logged.contains(u"D/Corvane: Ignoring UNREGISTERED for a registration this application ended"_s)
                     && logged.contains(u"D/Corvane: Ignoring MESSAGE for a registration this application ended"_s)
                     && !logged.join(u'\n').contains(u"W/Corvane"_s),
             qPrintable(logged.join(u'\n')));
}

// No distributor at first, then one is installed: refresh() finds it, and
// the connector that had none can register.
void tst_Android::installedWhileRunning_data()
{
    QTest::addColumn<bool>("askedBefore");
    QTest::newRow("registration asked for once it is there") << false;
    QTest::newRow("registration asked for before it was there") << true;
}

// No distributor at the start, one installed while the application runs: a
// registration asked for meanwhile goes out once the library looks again.
void tst_Android::installedWhileRunning()
{
    QFETCH(bool, askedBefore);
    Scenario::call("uninstall", {strict});
    std::unique_ptr<Connector> connector;
    expectNoDistributor(connector);
    if (QTest::currentTestFailed())
        return;
    if (askedBefore)
        connector->registerClient(u"Chat messages"_s);

    Corvane::Distributors *distributors = Corvane::Distributors::instance();
    Scenario::call("installDistributor", {strict, u"Strict"_s, u"strict"_s});
    distributors->refresh();
    if (!askedBefore) {
        QTRY_COMPARE(connector->state(), Connector::Unregistered);
        QCOMPARE(distributors->current(), strict);
        QVERIFY(!registerWith(*connector, strict).isEmpty());
        return;
    }
    QTRY_COMPARE(connector->state(), Connector::Registered);
    QCOMPARE(distributors->current(), strict);
    const QList<Request> taken = requests(strict);
    QCOMPARE(taken.size(), 1);
    QCOMPARE(connector->endpoint(), Scenario::call("endpoint", {strict, taken.first().token}));
}

// The saved distributor is uninstalled while the application runs: the Java
// side notices when the library looks again, and the registration moves to
// the one left.
void tst_Android::uninstalledWhileRunning()
{
    Corvane::Distributors *distributors = Corvane::Distributors::instance();
    Scenario::call("installDistributor", {other, u"Other"_s, u"strict"_s});
    // With two distributors installed none is taken by itself, so the one to be uninstalled has to
    // be selected explicitly.
    QVERIFY(Scenario::choice("select", "(Landroid/content/Context;Ljava/lang/String;)Z", {strict}) == u"true"_s);
    Connector connector(u"chat"_s);
    const QString oldToken = registerWith(connector, strict);
    QVERIFY(!oldToken.isEmpty());

    Scenario::call("uninstall", {strict});
    // The test does not register again. After this call the connector sends its request to the
    // other distributor by itself, under a new token.
    distributors->refresh();
    QTRY_COMPARE(requests(other).size(), 1);
    QTRY_COMPARE(connector.state(), Connector::Registered);
    QVERIFY(requests(other).first().token != oldToken);
    QCOMPARE(connector.endpoint(), Scenario::call("endpoint", {other, requests(other).first().token}));
    QCOMPARE(distributors->current(), other);
    expectLogLine(u"W/Corvane: The saved distributor org.example.strict is no longer installed"_s, {});
}

void tst_Android::linkResult_data()
{
    // Tells linkResult() how to change the device; "only" leaves the single distributor from
    // init() as it is.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("saved");
    // The package chosen, or "none", followed in parentheses by how the choice came about.
    QTest::addColumn<QString>("report");

    QTest::newRow("the only distributor") << u"only"_s << strict << u"org.example.strict (linked)"_s;
    QTest::newRow("the default of two") << u"default"_s << other << u"org.example.other (linked)"_s;
    QTest::newRow("chooser closed") << u"chooser"_s << QString() << u"none (link-failed)"_s;
    QTest::newRow("no distributor") << u"none"_s << QString() << u"none (link-failed)"_s;
    QTest::newRow("a link handler that is no distributor")
        << u"not a distributor"_s << QString() << u"none (link-failed)"_s;
}

void tst_Android::linkResult()
{
    QFETCH(QString, setup);
    QFETCH(QString, saved);
    QFETCH(QString, report);

    const DebugCapture debug;
    // Both setups have two distributors. They differ in that "default" also names one of them to
    // open the link, while "chooser" leaves the question open.
    if (setup == u"default" || setup == u"chooser")
        Scenario::call("installDistributor", {other, u"Other"_s, u"strict"_s});
    if (setup == u"default")
        Scenario::call("setDefaultLink", {other});
    // Both setups remove the only distributor; the second then adds a package that handles the
    // link without being one.
    if (setup == u"none" || setup == u"not a distributor")
        Scenario::call("uninstall", {strict});
    if (setup == u"not a distributor")
        Scenario::call("installLinkOnly", {u"org.example.linkonly"_s});

    // Through the library, which tells of the outcome by currentChanged.
    Corvane::Distributors *distributors = Corvane::Distributors::instance();
    QSignalSpy currentChanged(distributors, &Corvane::Distributors::currentChanged);
    QVERIFY(currentChanged.isValid());
    // True in every row, also where linking fails: it does not tell the outcome, which follows
    // later through the report and currentChanged.
    QVERIFY(distributors->linkDefault());
    QTRY_VERIFY(DebugCapture::contains(u"The Java side reports the distributor choice: "_s + report));
    QTRY_VERIFY(currentChanged.count() >= 1);
    // Asks the Java side directly and then the library, as both must hold the same choice, or none
    // after a failed link.
    QCOMPARE(Scenario::choice("saved", "(Landroid/content/Context;)Ljava/lang/String;"), saved);
    QCOMPARE(distributors->chosen(), saved);
    if (setup == u"not a distributor")
        expectLogLine(u"W/Corvane: The link returned org.example.linkonly, which is no installed UnifiedPush "
                      u"distributor"_s,
                      {});
}

// A rotation while the distributor's link activity is in front re-creates
// LinkActivity: it starts no second link, and the result that comes late is
// still taken, once.
void tst_Android::linkSurvivesRecreation()
{
    const DebugCapture debug;
    Scenario::call("holdLink", {u"true"_s});
    Corvane::Distributors *distributors = Corvane::Distributors::instance();
    QSignalSpy currentChanged(distributors, &Corvane::Distributors::currentChanged);
    QVERIFY(currentChanged.isValid());
    QVERIFY(distributors->linkDefault());
    QTRY_COMPARE(Scenario::call("linkActivitiesCreated"), u"1"_s);

    Scenario::call("recreateActivities");
    Scenario::call("releaseLink");
    const QString report = u"The Java side reports the distributor choice: org.example.strict (linked)"_s;
    QTRY_VERIFY(DebugCapture::contains(report));
    QTRY_VERIFY(currentChanged.count() >= 1);
    QCOMPARE(Scenario::call("linkActivitiesCreated"), u"1"_s);
    QCOMPARE(DebugCapture::count(report), 1);
    QCOMPARE(distributors->chosen(), strict);
}

// Android blocks an activity start from the background without a word, so
// the link never runs: linkDefault() still ends, after the distributor timeout.
void tst_Android::linkBlockedInTheBackgroundEnds()
{
    struct TimeoutGuard
    {
        const int saved = Connector::distributorTimeout();
        ~TimeoutGuard() { Connector::setDistributorTimeout(saved); }
    } guard;
    Connector::setDistributorTimeout(300);
    Scenario::call("setVisible", {u"false"_s});
    Scenario::call("journal");
    Corvane::Distributors *distributors = Corvane::Distributors::instance();
    QSignalSpy currentChanged(distributors, &Corvane::Distributors::currentChanged);
    QVERIFY(currentChanged.isValid());
    QTest::ignoreMessage(QtWarningMsg, "The link to the default distributor did not end within 300 ms: Android may "
                                       "have blocked its start from the background");
    QVERIFY(distributors->linkDefault());
    QVERIFY(currentChanged.wait(5000));
    QCOMPARE(currentChanged.count(), 1);
    QCOMPARE(Scenario::call("linkActivitiesCreated"), u"0"_s);
    const QStringList journal = Scenario::lines("journal");
    QCOMPARE(journal.size(), 1);
    QVERIFY2(journal[0].startsWith(u"Background activity start blocked: "_s), qPrintable(journal[0]));
}

void tst_Android::coldStartKeepsBroadcasts_data()
{
    QTest::addColumn<bool>("secondRestart");
    QTest::newRow("kept in the process the broadcasts started") << false;
    QTest::newRow("kept across another restart") << true;
}

void tst_Android::coldStartKeepsBroadcasts()
{
    QFETCH(bool, secondRestart);
    const Stopped stopped = registerAndStop();
    QVERIFY(!stopped.token.isEmpty());
    const QString token = stopped.token;
    QCOMPARE(Scenario::call("applicationRunning"), u"false"_s);

    // The broadcasts start the process; no connector of it has registered.
    QStringList ids;
    for (const QByteArray &text : {QByteArray("first"), QByteArray("second")}) {
        const QByteArray body = Corvane::MessageEncryption::encrypt(text, stopped.publicKey, stopped.authSecret);
        ids.append(Scenario::call("push", {strict, token, base64(body)}));
    }
    const QString pingId = Scenario::call("ping", {strict, token});
    QVERIFY(Scenario::awaitIdle());
    // What the library had been handed would reach no connector now.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(Scenario::call("applicationRunning"), u"true"_s);
    // The endpoint's id is acknowledged at once; the messages wait for the connector.
    const QStringList acknowledged = Scenario::lines("acknowledgements", {strict});
    QCOMPARE(acknowledged.size(), 2);
    QCOMPARE(acknowledged[1], token + u' ' + pingId);
    if (secondRestart)
        QVERIFY(Scenario::stopApplication());

    QVERIFY(Scenario::useApplicationContext());
    Connector connector(u"chat"_s);
    QSignalSpy messageReceived(&connector, &Connector::messageReceived);
    QVERIFY(messageReceived.isValid());
    QTRY_COMPARE(messageReceived.count(), 2);
    QCOMPARE(messageReceived[0][0].toByteArray(), "first");
    QCOMPARE(messageReceived[1][0].toByteArray(), "second");
    QTRY_COMPARE(connector.state(), Connector::Registered);
    QTRY_COMPARE(Scenario::lines("acknowledgements", {strict}).size(), 5);
    const QStringList all = Scenario::lines("acknowledgements", {strict});
    QVERIFY(all.contains(token + u' ' + ids[0]));
    QVERIFY(all.contains(token + u' ' + ids[1]));
    // Handed over once: the kept broadcasts are gone.
    QTRY_VERIFY(!Scenario::call("preferenceKeys").contains(u"kept."_s));
    // The fifth acknowledgement is the registration's own endpoint, acknowledged
    // as the library was handed it: let it reach this connector rather than
    // warn as an unknown token in the next test.
    QVERIFY(Scenario::awaitIdle());
    QCoreApplication::sendPostedEvents();
}

// The preferences are written on the relay thread, after onReceive: the
// endpoint's id of a cold start is acknowledged only once that write stored
// the endpoint, never for a write that failed.
void tst_Android::coldStartEndpointAcknowledgedOnceWritten_data()
{
    QTest::addColumn<bool>("written");
    QTest::newRow("stored") << true;
    QTest::newRow("write failed") << false;
}

void tst_Android::coldStartEndpointAcknowledgedOnceWritten()
{
    QFETCH(bool, written);
    const Stopped stopped = registerAndStop();
    QVERIFY(!stopped.token.isEmpty());
    const QString token = stopped.token;
    if (!written)
        Scenario::call("setFailCommits", {u"true"_s});

    const QString pingId = Scenario::call("ping", {strict, token});
    QVERIFY(Scenario::awaitIdle());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(Scenario::call("applicationRunning"), u"true"_s);
    const QStringList acknowledged = Scenario::lines("acknowledgements", {strict});
    if (written) {
        QCOMPARE(acknowledged.size(), 2);
        QCOMPARE(acknowledged[1], token + u' ' + pingId);
        QVERIFY(Scenario::call("preferenceKeys").contains(u"kept."_s));
    } else {
        QCOMPARE(acknowledged.size(), 1);
        expectLogLine(u"W/Corvane: Could not write the registrations to the preferences"_s, {token});
        Scenario::call("setFailCommits", {u"false"_s});
    }
}

void tst_Android::keptBroadcastsBounded()
{
    const Stopped stopped = registerAndStop();
    QVERIFY(!stopped.token.isEmpty());
    const QString token = stopped.token;
    Scenario::call("log");
    for (int i = 0; i <= 100; ++i) {
        const QByteArray body = Corvane::MessageEncryption::encrypt(QByteArray::number(i), stopped.publicKey, stopped.authSecret);
        Scenario::call("push", {strict, token, base64(body)});
    }
    QVERIFY(Scenario::awaitIdle());
    QCoreApplication::sendPostedEvents();
    expectLogLine(u"W/Corvane: Dropping the oldest kept broadcast of a registration: at most 100 are kept while "
                  u"its connector has not registered"_s,
                  {token});

    QVERIFY(Scenario::useApplicationContext());
    Connector connector(u"chat"_s);
    QSignalSpy messageReceived(&connector, &Connector::messageReceived);
    QVERIFY(messageReceived.isValid());
    QTRY_COMPARE(messageReceived.count(), 100);
    QCOMPARE(messageReceived.first()[0].toByteArray(), "1");
    QCOMPARE(messageReceived.last()[0].toByteArray(), "100");
}

// At most 64 registrations are kept: one more forgets the least recently
// registered that no connector of the process uses.
void tst_Android::registrationsBounded()
{
    auto registrationKeys = [] {
        QStringList keys;
        for (const QString &key : Scenario::lines("preferenceKeys")) {
            if (key.startsWith(u"registration."_s))
                keys.append(key);
        }
        return keys;
    };
    QString oldestKey;
    {
        std::vector<std::unique_ptr<Connector>> connectors;
        for (int i = 0; i < 64; ++i) {
            connectors.push_back(std::make_unique<Connector>(u"service-%1"_s.arg(i)));
            connectors.back()->registerClient(u"d"_s);
            if (i == 0) {
                QTRY_COMPARE(registrationKeys().size(), 1);
                oldestKey = registrationKeys().first();
            }
        }
        for (const auto &connector : connectors)
            QTRY_COMPARE(connector->state(), Connector::Registered);
        QCOMPARE(registrationKeys().size(), 64);
    }
    QVERIFY(Scenario::stopApplication());
    QVERIFY(Scenario::useApplicationContext());
    Scenario::call("log");

    Connector newcomer(u"newcomer"_s);
    QVERIFY(!registerWith(newcomer, strict).isEmpty());
    const QStringList keys = registrationKeys();
    QCOMPARE(keys.size(), 64);
    QVERIFY(!keys.contains(oldestKey));
    expectLogLine(u"I/Corvane: Forgetting the least recently registered of 64 registrations"_s, {});
}

void tst_Android::damagedPreferences_data()
{
    // Only the prefix of the key; the test looks up the full key among the stored ones.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("logLine");

    const QString kept = u"W/Corvane: Ignoring the damaged kept broadcasts of a registration"_s;
    QTest::newRow("kept, truncated") << u"kept."_s << u"truncate"_s << kept;
    QTest::newRow("kept, garbage") << u"kept."_s << u"garbage"_s << kept;
    QTest::newRow("kept, bad base64") << u"kept."_s << u"base64"_s << kept;
    QTest::newRow("kept, not a string") << u"kept."_s << u"int"_s << kept;
    QTest::newRow("registration, garbage")
        << u"registration."_s << u"garbage"_s << u"W/Corvane: Ignoring a damaged registration in the preferences"_s;
}

void tst_Android::damagedPreferences()
{
    QFETCH(QString, key);
    QFETCH(QString, damage);
    QFETCH(QString, logLine);

    const Stopped stopped = registerAndStop();
    QVERIFY(!stopped.token.isEmpty());
    const QString token = stopped.token;
    for (const QByteArray &text : {QByteArray("kept one"), QByteArray("kept two")}) {
        const QByteArray body = Corvane::MessageEncryption::encrypt(text, stopped.publicKey, stopped.authSecret);
        Scenario::call("push", {strict, token, base64(body)});
    }
    QVERIFY(Scenario::awaitIdle());

    QString fullKey;
    for (const QString &stored : Scenario::lines("preferenceKeys")) {
        if (stored.startsWith(key))
            fullKey = stored;
    }
    QVERIFY2(!fullKey.isEmpty(), qPrintable(Scenario::call("preferenceKeys")));
    const QString value = Scenario::call("preference", {fullKey});
    if (damage == u"truncate")
        Scenario::call("writePreference", {fullKey, value.left(value.size() - 7), u"false"_s});
    else if (damage == u"garbage")
        Scenario::call("writePreference", {fullKey, u"\u00ff\u0001 not what was written"_s, u"false"_s});
    else if (damage == u"base64")
        Scenario::call("writePreference", {fullKey, u"1 1\nM !!!! AAAA"_s, u"false"_s});
    else
        Scenario::call("writePreference", {fullKey, u"5"_s, u"true"_s});
    QVERIFY(Scenario::stopApplication());
    Scenario::call("log");

    QVERIFY(Scenario::useApplicationContext());
    Connector connector(u"chat"_s);
    QSignalSpy messageReceived(&connector, &Connector::messageReceived);
    QVERIFY(messageReceived.isValid());
    QTRY_COMPARE(connector.state(), Connector::Registered);
    expectLogLine(logLine, {token});
    // The registration works on; nothing of the damaged value was delivered.
    const QString current = requests(strict).last().token;
    push(connector, strict, current, "live");
    QTRY_COMPARE(messageReceived.count(), 1);
    QCOMPARE(messageReceived[0][0].toByteArray(), "live");
}

void tst_Android::raiseToForegroundService()
{
    // The service is bound and the result judged on the Java side; the test sees just the answer.
    QCOMPARE(Scenario::call("bindRaiseToForeground", {strict}), u"true"_s);
}

void tst_Android::acknowledgedOnceHandled_data()
{
    QTest::addColumn<bool>("message");
    QTest::newRow("new endpoint") << false;
    QTest::newRow("message") << true;
}

// The broadcast is held, and nothing acknowledged, until the connector
// handled the event: the endpoint stored, the message emitted.
void tst_Android::acknowledgedOnceHandled()
{
    QFETCH(bool, message);
    Connector connector(u"chat"_s);
    QSignalSpy messageReceived(&connector, &Connector::messageReceived);
    QVERIFY(messageReceived.isValid());
    const QString token = registerAndSettle(connector);
    QVERIFY(!token.isEmpty());

    const QString id = message ? push(connector, strict, token, "held") : Scenario::call("ping", {strict, token});
    // The receiver ran and handed the event on; this thread, the
    // connector's, has not run since.
    Scenario::call("awaitHandedOver");
    QCOMPARE(Scenario::call("openBroadcasts"), u"1"_s);
    QCOMPARE(Scenario::lines("acknowledgements", {strict}).size(), 1);

    QTRY_COMPARE(Scenario::lines("acknowledgements", {strict}).size(), 2);
    QCOMPARE(Scenario::lines("acknowledgements", {strict})[1], token + u' ' + id);
    QCOMPARE(messageReceived.count(), message ? 1 : 0);
    QTRY_COMPARE(Scenario::call("openBroadcasts"), u"0"_s);
    QVERIFY(Scenario::awaitIdle());
    QTRY_VERIFY(!Scenario::call("preferenceKeys").contains(u"kept."_s));
}

void tst_Android::processDeath_data()
{
    QTest::addColumn<bool>("message");
    QTest::addColumn<bool>("handled");
    QTest::newRow("new endpoint, before the connector stored it") << false << false;
    QTest::newRow("message, before the connector had it") << true << false;
    QTest::newRow("new endpoint, once stored") << false << true;
    QTest::newRow("message, once emitted") << true << true;
}

// The process dies between two steps of an event; the next start gets the
// event again from what the Java side kept, handles it once, and
// acknowledges it once.
void tst_Android::processDeath()
{
    QFETCH(bool, message);
    QFETCH(bool, handled);
    QString token;
    QString id;
    QString endpoint;
    {
        Connector connector(u"chat"_s);
        QSignalSpy messageReceived(&connector, &Connector::messageReceived);
        QVERIFY(messageReceived.isValid());
        token = registerAndSettle(connector);
        QVERIFY(!token.isEmpty());
        endpoint = connector.endpoint();
        id = message ? push(connector, strict, token, "once") : Scenario::call("ping", {strict, token});
        if (handled) {
            QTRY_COMPARE(Scenario::lines("acknowledgements", {strict}).size(), 2);
            QCOMPARE(messageReceived.count(), message ? 1 : 0);
            QVERIFY(Scenario::awaitIdle());
        } else {
            Scenario::call("awaitHandedOver");
        }
        Scenario::call("killApplication");
    }
    if (!handled) {
        // The library still had the event, for a connector the process took
        // with it; the dead process's answers go nowhere.
        QTest::ignoreMessage(QtWarningMsg, message ? "Got a message for a different token??"
                                                   : "Got new endpoint for a different token??");
        QCoreApplication::sendPostedEvents();
        QCOMPARE(Scenario::lines("acknowledgements", {strict}).size(), 1);
    }
    Scenario::call("log");

    QVERIFY(Scenario::useApplicationContext());
    Connector connector(u"chat"_s);
    QSignalSpy messageReceived(&connector, &Connector::messageReceived);
    QVERIFY(messageReceived.isValid());
    QCOMPARE(connector.endpoint(), endpoint);
    QTRY_COMPARE(connector.state(), Connector::Registered);
    QVERIFY(Scenario::awaitIdle());
    // Registering again gets the endpoint anew, under an id of its own.
    QTRY_COMPARE(Scenario::lines("acknowledgements", {strict}).size(), 3);
    const QStringList acknowledged = Scenario::lines("acknowledgements", {strict});
    QCOMPARE(acknowledged.count(token + u' ' + id), 1);
    QCOMPARE(Scenario::call("refusals", {strict}), QString());
    QCOMPARE(messageReceived.count(), message && !handled ? 1 : 0);
    if (message && !handled)
        QCOMPARE(messageReceived[0][0].toByteArray(), "once");
    QCOMPARE(connector.endpoint(), endpoint);
    QTRY_VERIFY(!Scenario::call("preferenceKeys").contains(u"kept."_s));
}

// The first registration's process dies before the connector stored its
// token: the next start registers under a new token, and the registration
// left behind ends at the distributor rather than lingering there.
void tst_Android::processDeathBeforeTheFirstEndpointStored()
{
    QString firstToken;
    {
        Connector connector(u"chat"_s);
        connector.registerClient(u"Chat"_s);
        Scenario::call("awaitHandedOver");
        QCOMPARE(Scenario::call("openBroadcasts"), u"1"_s);
        firstToken = requests(strict).value(0).token;
        QVERIFY(!firstToken.isEmpty());
        Scenario::call("killApplication");
    }
    QTest::ignoreMessage(QtWarningMsg, "Got new endpoint for a different token??");
    QCoreApplication::sendPostedEvents();
    Scenario::call("log");
    QCOMPARE(Scenario::lines("acknowledgements", {strict}).size(), 0);

    QVERIFY(Scenario::useApplicationContext());
    Connector connector(u"chat"_s);
    const QString token = registerWith(connector, strict);
    QVERIFY(!token.isEmpty());
    QVERIFY(token != firstToken);
    QCOMPARE(connector.endpoint(), Scenario::call("endpoint", {strict, token}));
    QVERIFY(Scenario::awaitIdle());
    const QList<Request> taken = requests(strict);
    QCOMPARE(taken.size(), 3);
    QCOMPARE(taken[1].action, u"UNREGISTER"_s);
    QCOMPARE(taken[1].token, firstToken);
    QCOMPARE(Scenario::call("endpoint", {strict, firstToken}), QString());
    QCOMPARE(Scenario::lines("acknowledgements", {strict}).size(), 1);
    QCOMPARE(Scenario::call("refusals", {strict}), QString());
    expectLogLine(u"I/Corvane: Ending a registration that its connector left for a new one"_s, {firstToken});
}

// What throws while a broadcast is read is one line, and the process lives.
void tst_Android::unreadableBroadcastDropped()
{
    Connector connector(u"chat"_s);
    const QString token = registerWith(connector, strict);
    QVERIFY(!token.isEmpty());
    QCOMPARE(Scenario::call("receiveUnreadable", {token}), QString());
    expectLogLine(u"W/Corvane: Ignoring a broadcast whose extras cannot be read: java.lang.RuntimeException"_s, {token});
    QCOMPARE(Scenario::call("applicationRunning"), u"true"_s);
    QCOMPARE(connector.state(), Connector::Registered);
}

// The registration of a distributor that was uninstalled ends at the next
// start even with none left: its endpoint is not restored, and the
// connector registers afresh once there is one.
void tst_Android::uninstalledWithNoDistributorLeft()
{
    QString firstToken;
    {
        Connector connector(u"chat"_s);
        firstToken = registerAndSettle(connector);
        QVERIFY(!firstToken.isEmpty());
    }
    QVERIFY(Scenario::stopApplication());
    Scenario::call("uninstall", {strict});
    QVERIFY(Scenario::useApplicationContext());

    QTest::ignoreMessage(QtWarningMsg, "No UnifiedPush distributor found.");
    Connector connector(u"chat"_s);
    QCOMPARE(connector.state(), Connector::NoDistributor);
    QVERIFY(connector.endpoint().isEmpty());
    const QSettings stored(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + u"/corvane-chat"_s,
                           QSettings::IniFormat);
    QVERIFY(stored.value(u"Client/Token"_s).toString().isEmpty());
    QVERIFY(stored.value(u"Client/Endpoint"_s).toString().isEmpty());
    expectLogLine(u"W/Corvane: The saved distributor org.example.strict is no longer installed"_s, {});

    Scenario::call("installDistributor", {other, u"Other"_s, u"strict"_s});
    QSignalSpy endpointChanged(&connector, &Connector::endpointChanged);
    QVERIFY(endpointChanged.isValid());
    Corvane::Distributors::instance()->refresh();
    QTRY_COMPARE(connector.state(), Connector::Registered);
    QCOMPARE(endpointChanged.count(), 1);
    const QList<Request> taken = requests(other);
    QCOMPARE(taken.size(), 1);
    QVERIFY(taken[0].token != firstToken);
    QCOMPARE(connector.endpoint(), Scenario::call("endpoint", {other, taken[0].token}));
}

void tst_Android::coldStartStartsTheService_data()
{
    QTest::addColumn<bool>("raised");
    QTest::newRow("while the distributor raises the application") << true;
    QTest::newRow("from the background") << false;
}

// A MESSAGE cold-starts the process while no UI runs: Qt's main() runs only
// once the application's service starts, which Android allows from the
// background (API level 31 on) while the distributor's RAISE_TO_FOREGROUND
// binding lasts. Its connectors get the message decrypted, and it is
// acknowledged only after that.
void tst_Android::coldStartStartsTheService()
{
    QFETCH(bool, raised);
    Scenario::call("declareService");
    const Stopped stopped = registerAndStop();
    QVERIFY(!stopped.token.isEmpty());
    QCOMPARE(Scenario::call("qtMainRuns"), u"false"_s);
    if (raised)
        QCOMPARE(Scenario::call("raise", {strict, u"true"_s}), u"true"_s);

    const QByteArray body = Corvane::MessageEncryption::encrypt("woken", stopped.publicKey, stopped.authSecret);
    const QString id = Scenario::call("push", {strict, stopped.token, base64(body)});
    QVERIFY(Scenario::awaitIdle());
    QCOMPARE(Scenario::call("applicationRunning"), u"true"_s);
    QCOMPARE(Scenario::lines("acknowledgements", {strict}).size(), 1);
    if (!raised) {
        QCOMPARE(Scenario::call("serviceStarts"), QString());
        QCOMPARE(Scenario::call("qtMainRuns"), u"false"_s);
        expectLogLine(u"W/Corvane: Cannot start org.quarn.corvane.testing.android.PushService for a push event "
                      u"now: ForegroundServiceStartNotAllowedException"_s,
                      {stopped.token});
        // Kept for the next time Qt runs.
        QVERIFY(Scenario::call("preferenceKeys").contains(u"kept."_s));
        return;
    }
    QCOMPARE(Scenario::call("serviceStarts"), u"org.quarn.corvane.PUSH_EVENT"_s);
    QCOMPARE(Scenario::call("qtMainRuns"), u"true"_s);

    // The service's main(): connectors made headless.
    QVERIFY(Scenario::useApplicationContext());
    Connector connector(u"chat"_s);
    QStringList acknowledgedAtEmit;
    QByteArray received;
    connect(&connector, &Connector::messageReceived, this, [&](const QByteArray &message) {
        received = message;
        acknowledgedAtEmit = Scenario::lines("acknowledgements", {strict});
    });
    QTRY_COMPARE(received, QByteArray("woken"));
    QVERIFY(!acknowledgedAtEmit.contains(stopped.token + u' ' + id));
    QTRY_VERIFY(Scenario::lines("acknowledgements", {strict}).contains(stopped.token + u' ' + id));
    QCOMPARE(Scenario::call("raise", {strict, u"false"_s}), u"true"_s);
}

void tst_Android::hookGetsTheEvent_data()
{
    QTest::addColumn<bool>("takes");
    QTest::newRow("the hook takes the message") << true;
    QTest::newRow("the hook leaves it to the connector") << false;
}

// The Java-only hook hears of a message no connector of the process can
// take, off the main thread, with the service name and the encrypted body.
void tst_Android::hookGetsTheEvent()
{
    QFETCH(bool, takes);
    Scenario::call("declareHook", {takes ? u"true"_s : u"false"_s});
    const Stopped stopped = registerAndStop();
    QVERIFY(!stopped.token.isEmpty());
    const QByteArray body = Corvane::MessageEncryption::encrypt("hooked", stopped.publicKey, stopped.authSecret);
    const QString id = Scenario::call("push", {strict, stopped.token, base64(body)});
    QVERIFY(Scenario::awaitIdle());
    Scenario::call("awaitHandedOver");
    QCOMPARE(Scenario::call("hookCalls"), u"corvane-relay chat 3 - "_s + base64(body) + u' ' + id);

    const QString acknowledgement = stopped.token + u' ' + id;
    if (takes) {
        QTRY_VERIFY(Scenario::lines("acknowledgements", {strict}).contains(acknowledgement));
        QTRY_VERIFY(!Scenario::call("preferenceKeys").contains(u"kept."_s));
    } else {
        QCOMPARE(Scenario::lines("acknowledgements", {strict}).size(), 1);
        QVERIFY(Scenario::call("preferenceKeys").contains(u"kept."_s));
    }
    QVERIFY(Scenario::useApplicationContext());
    Connector connector(u"chat"_s);
    QSignalSpy messageReceived(&connector, &Connector::messageReceived);
    QVERIFY(messageReceived.isValid());
    QTRY_COMPARE(connector.state(), Connector::Registered);
    QVERIFY(Scenario::awaitIdle());
    QCOMPARE(messageReceived.count(), takes ? 0 : 1);
    QTRY_COMPARE(Scenario::lines("acknowledgements", {strict}).count(acknowledgement), 1);
    // The connector's own events are not the hook's.
    QCOMPARE(Scenario::call("hookCalls"), QString());
}

void tst_Android::qtLoopBlockedInTheBackground_data()
{
    QTest::addColumn<bool>("backgroundRunning");
    QTest::addColumn<bool>("message");
    QTest::newRow("message, blocked") << false << true;
    QTest::newRow("message, android.app.background_running") << true << true;
    QTest::newRow("new endpoint, blocked") << false << false;
}

// Qt blocks its event loop while the application is in the background,
// unless its manifest sets android.app.background_running. This thread
// plays that loop: it runs nothing while the device says Qt's loop is
// blocked. The broadcast ends at its bound then, the event kept on disk: a
// message is not acknowledged until the connector has it once the loop
// runs; an endpoint's id is, at the bound, since the distributor's time for
// it is short, and only once.
void tst_Android::qtLoopBlockedInTheBackground()
{
    QFETCH(bool, backgroundRunning);
    QFETCH(bool, message);
    if (backgroundRunning)
        Scenario::call("setBackgroundRunning");
    Scenario::call("setForeground", {u"true"_s});
    Connector connector(u"chat"_s);
    QSignalSpy messageReceived(&connector, &Connector::messageReceived);
    QVERIFY(messageReceived.isValid());
    const QString token = registerAndSettle(connector);
    QVERIFY(!token.isEmpty());
    Scenario::call("setForeground", {u"false"_s});
    QCOMPARE(Scenario::call("qtLoopRuns"), backgroundRunning ? u"true"_s : u"false"_s);

    const QString id = message ? push(connector, strict, token, "in the background")
                               : Scenario::call("ping", {strict, token});
    const QString acknowledgement = token + u' ' + id;
    if (!backgroundRunning) {
        Scenario::call("awaitBroadcastsEnded");
        QCOMPARE(messageReceived.count(), 0);
        QCOMPARE(Scenario::lines("acknowledgements", {strict}).contains(acknowledgement), !message);
        QVERIFY(Scenario::call("preferenceKeys").contains(u"kept."_s));
        Scenario::call("setForeground", {u"true"_s});
        QCOMPARE(Scenario::call("qtLoopRuns"), u"true"_s);
    }
    if (message) {
        QTRY_COMPARE(messageReceived.count(), 1);
        QCOMPARE(messageReceived[0][0].toByteArray(), "in the background");
    }
    QTRY_VERIFY(Scenario::lines("acknowledgements", {strict}).contains(acknowledgement));
    QTRY_VERIFY(!Scenario::call("preferenceKeys").contains(u"kept."_s));
    QVERIFY(Scenario::awaitIdle());
    QCOMPARE(messageReceived.count(), message ? 1 : 0);
    QCOMPARE(Scenario::lines("acknowledgements", {strict}).count(acknowledgement), 1);
    QCOMPARE(Scenario::call("refusals", {strict}), QString());
}

// A process is frozen 10 s after its last component ended, not while it
// holds a broadcast; then the system may kill it. A message its blocked
// loop never reached is on disk, and the next start has it.
void tst_Android::cachedProcessFrozen()
{
    QString token;
    QString id;
    {
        Scenario::call("setForeground", {u"true"_s});
        Connector connector(u"chat"_s);
        token = registerAndSettle(connector);
        QVERIFY(!token.isEmpty());
        Scenario::call("setForeground", {u"false"_s});
        id = push(connector, strict, token, "frozen");
        Scenario::call("awaitHandedOver");
        Scenario::call("passTime", {u"10000"_s});
        QCOMPARE(Scenario::call("frozen"), u"false"_s);

        Scenario::call("awaitBroadcastsEnded");
        Scenario::call("passTime", {u"9999"_s});
        QCOMPARE(Scenario::call("frozen"), u"false"_s);
        Scenario::call("passTime", {u"1"_s});
        QCOMPARE(Scenario::call("frozen"), u"true"_s);
        QCOMPARE(Scenario::call("qtLoopRuns"), u"false"_s);
        QCOMPARE(Scenario::lines("acknowledgements", {strict}).size(), 1);
        Scenario::call("killApplication");
    }
    QTest::ignoreMessage(QtWarningMsg, "Got a message for a different token??");
    QCoreApplication::sendPostedEvents();
    Scenario::call("log");

    QVERIFY(Scenario::useApplicationContext());
    Connector connector(u"chat"_s);
    QSignalSpy messageReceived(&connector, &Connector::messageReceived);
    QVERIFY(messageReceived.isValid());
    QTRY_COMPARE(messageReceived.count(), 1);
    QCOMPARE(messageReceived[0][0].toByteArray(), "frozen");
    QTRY_COMPARE(Scenario::lines("acknowledgements", {strict}).count(token + u' ' + id), 1);
}

void tst_Android::libraryNames_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("abis");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("Qt for Android's name, another ABI")
        << u"libcorvane_arm64-v8a.so"_s << u"x86_64,x86"_s
        << QStringList{u"corvane_arm64-v8a"_s, u"corvane"_s, u"corvane_x86_64"_s, u"corvane_x86"_s};
    QTest::newRow("Debian's plain name")
        << u"libcorvane.so"_s << u"arm64-v8a"_s << QStringList{u"corvane"_s, u"corvane_arm64-v8a"_s};
    QTest::newRow("the build's ABI among the device's")
        << u"libcorvane_x86_64.so"_s << u"x86_64"_s << QStringList{u"corvane_x86_64"_s, u"corvane"_s};
    QTest::newRow("no ABIs") << u"libcorvane_x86.so"_s << QString() << QStringList{u"corvane_x86"_s, u"corvane"_s};
}

void tst_Android::libraryNames()
{
    QFETCH(QString, fileName);
    QFETCH(QString, abis);
    QFETCH(QStringList, names);
    QCOMPARE(Scenario::lines("libraryNames", {fileName, abis}), names);
}

void tst_Android::libraryNotLoadable()
{
    QCOMPARE(Scenario::call("loadLibraryAs", {u"corvane_mips,corvane_none"_s}), u"false"_s);
    expectLogLine(u"W/Corvane: Cannot load libcorvane as any of corvane_mips, corvane_none (UnsatisfiedLinkError)"_s,
                  {});
}

// Expands to main(), which starts the VM and loads the library before the tests run, so they share
// one VM and one library for the whole process.
CORVANE_JVM_TEST_MAIN(tst_Android)
#include "tst_android.moc"
