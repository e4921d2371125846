// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-demo as a user runs it: each run is a separate process with HOME
// in a temporary directory, so the stored registration is the test's own.

#include "demoprocess.h"
#include "vapidtoken_p.h"
#include "webpushtool.h"
#include "messageencryption_p.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <signal.h>
#include <memory>

using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

constexpr int processTimeout = demoProcessTimeout;
constexpr int answerTimeout = 10000;

} // namespace

class tst_Demo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void sendsItself_data();
    void sendsItself();
    void keepsRegistrationAcrossRuns();
    void selfTest();
    void unusableRegistrationFile_data();
    void unusableRegistrationFile();
    void failsWithOneLine_data();
    void failsWithOneLine();
    void newVapidKeyRegistersAgain();
    void listensUntilSignal_data();
    void listensUntilSignal();
    void receivesFromWebPushTool_data();
    void receivesFromWebPushTool();

private:
    // One run to its end: exit code, stdout lines.
    int run(const QStringList &arguments, QList<QByteArray> *output, QByteArray *errors = nullptr);
    QString stateFile(const QString &service) const;
    QString registrationFile() const;
    int post(const QString &endpoint, const QByteArray &body, const QByteArray &authorization = {});
    // Starts --listen and waits for its subscription line.
    void startListening(DemoProcess &demo, const QStringList &arguments, DemoSubscription *subscription);

    std::unique_ptr<QTemporaryDir> m_home;
    QNetworkAccessManager m_network;
    QTcpServer m_portTaken;
};

void tst_Demo::initTestCase()
{
    QVERIFY2(m_portTaken.listen(QHostAddress::LocalHost), qPrintable(m_portTaken.errorString()));
}

void tst_Demo::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_home->isValid(), qPrintable(m_home->errorString()));
    m_network.setProxy(QNetworkProxy::NoProxy);
}

int tst_Demo::run(const QStringList &arguments, QList<QByteArray> *output, QByteArray *errors)
{
    DemoProcess demo(m_home->path());
    demo.start(arguments);
    const int exitCode = demo.finish();
    *output = demo.outputLines();
    if (errors)
        *errors = demo.errors();
    return exitCode;
}

QString tst_Demo::stateFile(const QString &service) const
{
    return m_home->path() + u"/.config/corvane-"_s + service;
}

QString tst_Demo::registrationFile() const
{
    return m_home->path() + u"/.local/share/corvane-demo/loopback-registrations.json"_s;
}

int tst_Demo::post(const QString &endpoint, const QByteArray &body, const QByteArray &authorization)
{
    QNetworkRequest request{QUrl(endpoint)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    request.setRawHeader("Content-Encoding", "aes128gcm");
    request.setRawHeader("TTL", "60");
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    const std::unique_ptr<QNetworkReply> reply(m_network.post(request, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(answerTimeout))
        return 0;
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

void tst_Demo::startListening(DemoProcess &demo, const QStringList &arguments, DemoSubscription *subscription)
{
    demo.start(arguments + QStringList{u"--listen"_s});
    QTRY_VERIFY_WITH_TIMEOUT(!demo.outputLines().isEmpty(), processTimeout);
    *subscription = parseSubscription(demo.outputLines().first());
    QVERIFY2(isSubscription(*subscription), demo.outputLines().first().constData());
}

void tst_Demo::sendsItself_data()
{
    QTest::addColumn<QString>("message");

    QTest::newRow("text") << u"Grüße aus dem Test ✓"_s;
    // Only the padding delimiter: it arrives as an empty message.
    QTest::newRow("empty") << QString();
}

void tst_Demo::sendsItself()
{
    QFETCH(QString, message);
    QList<QByteArray> output;
    QByteArray errors;
    QCOMPARE(run({u"--service"_s, u"ctest-demo-send"_s, u"--message"_s, message}, &output, &errors), 0);
    QCOMPARE(errors, QByteArray());
    QCOMPARE(output.size(), 2);
    QVERIFY2(isSubscription(parseSubscription(output.at(0))), output.at(0).constData());
    QCOMPARE(QString::fromUtf8(output.at(1)), u"Received: "_s + message);
    QVERIFY(QFile::exists(stateFile(u"ctest-demo-send"_s)));
}

// --self-test on the Android road: every step passes, one line each, and
// nothing of the test registration stays.
void tst_Demo::selfTest()
{
    QList<QByteArray> output;
    QByteArray errors;
    QCOMPARE(run({u"--self-test"_s, u"--service"_s, u"ctest-demo-selftest"_s}, &output, &errors), 0);
    QVERIFY2(!errors.contains("corvane-demo:"), errors.constData());
    QVERIFY2(isPassedSelfTest(output), output.join('\n').constData());
    const QStringList stateFiles = QDir(m_home->path() + u"/.config"_s).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(stateFiles, QStringList{u"corvane-ctest-demo-selftest"_s});
    // The distributor keeps the application's registration alone.
    QFile registrations(registrationFile());
    QVERIFY(registrations.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(registrations.readAll()).object().size(), 1);
}

void tst_Demo::keepsRegistrationAcrossRuns()
{
    const QStringList service{u"--service"_s, u"ctest-demo-restore"_s};
    QList<QByteArray> first;
    QList<QByteArray> second;
    QCOMPARE(run(service, &first), 0);
    // The loopback distributor keeps the endpoint's token there, owner only.
    const QFile::Permissions othersAndGroup = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QVERIFY(QFile::exists(registrationFile()));
    QCOMPARE(QFile::permissions(registrationFile()) & othersAndGroup, QFile::Permissions());
    QCOMPARE(run(service, &second), 0);
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    const DemoSubscription before = parseSubscription(first.first());
    const DemoSubscription after = parseSubscription(second.first());
    QVERIFY(isSubscription(before));
    QVERIFY(isSubscription(after));
    QCOMPARE(after.token, before.token);
    QCOMPARE(after.p256dh, before.p256dh);
    QCOMPARE(after.auth, before.auth);

    QList<QByteArray> unregistered;
    QCOMPARE(run(service + QStringList{u"--unregister"_s}, &unregistered), 0);
    QCOMPARE(unregistered, QList<QByteArray>{"Unregistered service \"ctest-demo-restore\"."});
    QVERIFY(!QFile::exists(stateFile(u"ctest-demo-restore"_s)));

    QList<QByteArray> fresh;
    QCOMPARE(run(service, &fresh), 0);
    QVERIFY(!fresh.isEmpty());
    const DemoSubscription renewed = parseSubscription(fresh.first());
    QVERIFY(isSubscription(renewed));
    QVERIFY(renewed.token != before.token);
    QVERIFY(renewed.p256dh != before.p256dh);
}

void tst_Demo::unusableRegistrationFile_data()
{
    QTest::addColumn<bool>("directory");
    QTest::addColumn<QString>("warning");
    QTest::newRow("damaged") << false << u"is damaged; starting without stored registrations"_s;
    QTest::newRow("a directory") << true << u"is not a regular file; registrations are kept in memory only"_s;
}

// What stands at the loopback distributor's file is outside input: one
// warning that names it, and the demo works as it would without it.
void tst_Demo::unusableRegistrationFile()
{
    QFETCH(bool, directory);
    QFETCH(QString, warning);

    const QString path = registrationFile();
    QVERIFY(QDir().mkpath(directory ? path : QFileInfo(path).absolutePath()));
    if (!directory) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("{\"registration\": [1, 2") > 0);
    }
    QList<QByteArray> output;
    QByteArray errors;
    QCOMPARE(run({u"--service"_s, u"ctest-demo-file"_s}, &output, &errors), 0);
    QCOMPARE(output.size(), 2);
    QCOMPARE(QString::fromUtf8(errors), u"corvane-demo: %1 %2\n"_s.arg(path, warning));
    QCOMPARE(QFileInfo(path).isDir(), directory);
}

void tst_Demo::failsWithOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    const Corvane::VapidKeyPair applicationServer = Corvane::VapidKeyPair::generate();
    QVERIFY(!applicationServer.isNull());
    QTest::newRow("VAPID key the service refuses")
        << QStringList{u"--vapid"_s, u"not a key"_s}
        << u"corvane-demo: The push service refused the registration"_s;
    // The demo sends without VAPID, which such a subscription does not take.
    QTest::newRow("unsigned message for a VAPID subscription")
        << QStringList{u"--vapid"_s, applicationServer.publicKey()}
        << u"corvane-demo: The push service answered 401 No Authorization header; this subscription requires "
           "vapid t=<JWT>, k=<key>"_s;
    const QString port = QString::number(m_portTaken.serverPort());
    QTest::newRow("port taken")
        << QStringList{u"--port"_s, port}
        << u"corvane-demo: Cannot listen on 127.0.0.1:%1: The bound address is already in use"_s.arg(port);
    QTest::newRow("unregister alongside listen")
        << QStringList{u"--unregister"_s, u"--listen"_s}
        << u"corvane-demo: --listen, --unregister and --self-test exclude each other"_s;
}

void tst_Demo::failsWithOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    QList<QByteArray> output;
    QByteArray errors;
    const int exitCode = run(QStringList{u"--service"_s, u"ctest-demo-fail"_s} + arguments, &output, &errors);
    QVERIFY2(exitCode > 0, errors.constData());
    QCOMPARE(QString::fromUtf8(errors), error + u'\n');
}

// A stored registration under one key is ended and made anew under the
// other; the subscription printed is the new one.
void tst_Demo::newVapidKeyRegistersAgain()
{
    const Corvane::VapidKeyPair oldServer = Corvane::VapidKeyPair::generate();
    const Corvane::VapidKeyPair newServer = Corvane::VapidKeyPair::generate();
    QVERIFY(!oldServer.isNull() && !newServer.isNull());
    const QStringList service{u"--service"_s, u"ctest-demo-rekey"_s};

    DemoSubscription before;
    {
        DemoProcess demo(m_home->path());
        startListening(demo, service + QStringList{u"--vapid"_s, oldServer.publicKey()}, &before);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(::kill(pid_t(demo.processId()), SIGTERM), 0);
        QCOMPARE(demo.finish(), 0);
    }

    DemoProcess demo(m_home->path());
    DemoSubscription after;
    startListening(demo, service + QStringList{u"--vapid"_s, newServer.publicKey()}, &after);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(after.token != before.token);
    QCOMPARE(after.p256dh, before.p256dh);

    const QUrl endpoint(after.endpoint);
    const QJsonObject claims{{u"aud"_s, u"http://"_s + endpoint.authority()},
                             {u"exp"_s, QDateTime::currentSecsSinceEpoch() + 600},
                             {u"sub"_s, u"mailto:ctest@example.invalid"_s}};
    const QByteArray text = "Under the new key";
    QCOMPARE(post(after.endpoint, Corvane::MessageEncryption::encrypt(text, after.p256dh, after.auth),
                  ("vapid t=" + Corvane::Vapid::signClaims(newServer, claims) + ", k=" + newServer.publicKey().toLatin1())),
             201);
    QTRY_COMPARE_WITH_TIMEOUT(demo.outputLines().size(), 2, answerTimeout);
    QCOMPARE(demo.outputLines().at(1), "Message: " + text);
    QCOMPARE(::kill(pid_t(demo.processId()), SIGTERM), 0);
    QCOMPARE(demo.finish(), 0);
}

void tst_Demo::listensUntilSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void tst_Demo::listensUntilSignal()
{
    QFETCH(int, signalNumber);

    DemoProcess demo(m_home->path());
    DemoSubscription subscription;
    startListening(demo, {u"--service"_s, u"ctest-demo-listen"_s}, &subscription);
    if (QTest::currentTestFailed())
        return;

    const QByteArray text = "Für die Zuhörer ✓";
    QCOMPARE(post(subscription.endpoint, Corvane::MessageEncryption::encrypt(text, subscription.p256dh, subscription.auth)), 201);
    QTRY_COMPARE_WITH_TIMEOUT(demo.outputLines().size(), 2, answerTimeout);
    QCOMPARE(demo.outputLines().at(1), "Message: " + text);

    // Not an aes128gcm message the keys open, and 0xff is never UTF-8: the
    // library hands it over as received.
    QCOMPARE(post(subscription.endpoint, QByteArray(200, '\xff')), 201);
    QTRY_COMPARE_WITH_TIMEOUT(demo.outputLines().size(), 3, answerTimeout);
    QCOMPARE(demo.outputLines().at(2), QByteArray("Message of 200 bytes, not decrypted or not text"));

    QCOMPARE(::kill(pid_t(demo.processId()), signalNumber), 0);
    QCOMPARE(demo.finish(), 0);
    // The library may log why it could not decrypt; the demo itself reports no failure.
    const QByteArray errors = demo.errors();
    QVERIFY2(errors.startsWith("Listening for push messages; Ctrl-C ends.\n"), errors.constData());
    QVERIFY2(!errors.contains("corvane-demo:"), errors.constData());
}

void tst_Demo::receivesFromWebPushTool_data()
{
    QTest::addColumn<bool>("vapid");
    QTest::newRow("no VAPID") << false;
    QTest::newRow("VAPID") << true;
}

// The command-line sender aimed at the demo as a developer aims it: its
// message, signed or not, reaches the demo and decrypts.
void tst_Demo::receivesFromWebPushTool()
{
    QFETCH(bool, vapid);
    QStringList demoArguments{u"--service"_s, u"ctest-demo-webpush"_s};
    WebPushTool::VapidKeys keys;
    if (vapid) {
        QByteArray output;
        keys = WebPushTool::generateVapidKeys(&output);
        QVERIFY2(!keys.isEmpty(), output.constData());
        demoArguments << u"--vapid"_s << keys.publicKey;
    }

    DemoProcess demo(m_home->path());
    DemoSubscription subscription;
    startListening(demo, demoArguments, &subscription);
    if (QTest::currentTestFailed())
        return;

    const QString payload = vapid ? u"Signed by corvane-webpush ✓"_s : u"Sent by corvane-webpush ✓"_s;
    QByteArray senderOutput;
    const int senderExit = WebPushTool::send(subscription.endpoint, base64Url(subscription.p256dh),
                                             base64Url(subscription.auth), payload, keys, &senderOutput);
    QVERIFY2(senderExit == 0, senderOutput.constData());
    QVERIFY2(senderOutput.startsWith("delivered (201) "), senderOutput.constData());
    QVERIFY2(senderOutput.contains("/message/"), senderOutput.constData());
    QTRY_COMPARE_WITH_TIMEOUT(demo.outputLines().size(), 2, answerTimeout);
    QCOMPARE(QString::fromUtf8(demo.outputLines().at(1)), u"Message: "_s + payload);

    QCOMPARE(::kill(pid_t(demo.processId()), SIGTERM), 0);
    QCOMPARE(demo.finish(), 0);
}

QTEST_GUILESS_MAIN(tst_Demo)
#include "tst_demo.moc"
