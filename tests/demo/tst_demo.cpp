// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-demo as a user runs it: each run is a separate process with HOME
// in a temporary directory, so the stored registration is the test's own.

#include "demoprocess.h"
#include "rawhttpclient.h"
#include "vapidtoken_p.h"
#include "webpushtool.h"
#include "messageencryption_p.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <sqlite3.h>

#include <signal.h>
#include <memory>
#include <vector>

using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

// How many registrations the loopback distributor's store holds; -1 when
// it cannot be read.
int storedRegistrations(const QString &path)
{
    sqlite3 *database = nullptr;
    // Opened read-only, so counting cannot create the store: a missing file fails here and the
    // count stays -1.
    const bool opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &database,
                                        SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    sqlite3_stmt *statement = nullptr;
    int count = -1;
    // Each step runs only if the one before it worked. COUNT(*) gives one row even for an empty
    // table, so 0 means a readable store with no registrations, while -1 means that some step
    // failed.
    if (opened && sqlite3_prepare_v2(database, "SELECT COUNT(*) FROM registrations", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    // The statement goes first, because sqlite3_close() refuses to close a connection that still
    // has one open. Both calls accept null, and SQLite can hand out a handle even when opening
    // failed, so they run on every path.
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return count;
}

constexpr int processTimeout = demoProcessTimeout;
// In milliseconds. Bounds one HTTP answer in post(), and the wait for the line a running demo
// prints after a push.
constexpr int answerTimeout = 10000;

} // namespace

// Most tests start the demo through run(), which waits for its end, or through startListening(),
// which leaves it running so that the test can push to it and then signal it. QtTest calls init()
// before each test function and each data row, so stored state lasts across the runs within one
// row but not into the next.
class tst_Demo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void sendsItself_data();
    void sendsItself();
    void keepsRegistrationAcrossRuns();
    void importsEarlierRegistrationFile();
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
    void deliversEveryAcceptedMessageAtShutdown();

private:
    // One run to its end: exit code, stdout lines.
    int run(const QStringList &arguments, QList<QByteArray> *output, QByteArray *errors = nullptr);
    QString stateFile(const QString &service) const;
    QString registrationFile() const;
    // Returns the HTTP status, or 0 when no answer came.
    int post(const QString &endpoint, const QByteArray &body, const QByteArray &authorization = {});
    // Starts --listen and waits for its subscription line.
    void startListening(DemoProcess &demo, const QStringList &arguments, DemoSubscription *subscription);

    std::unique_ptr<QTemporaryDir> m_home;
    QNetworkAccessManager m_network;
    // Holds a loopback port for as long as the test object lives, for the "port taken" row.
    QTcpServer m_portTaken;
};

void tst_Demo::initTestCase()
{
    // No port is given, so the system picks a free one. The failsWithOneLine_data() rows read it
    // with serverPort(), which works because QtTest runs initTestCase() before any data function.
    QVERIFY2(m_portTaken.listen(QHostAddress::LocalHost), qPrintable(m_portTaken.errorString()));
}

void tst_Demo::init()
{
    // The assignment destroys the directory of the previous test or row, and QTemporaryDir deletes
    // its files with it. A pointer is used because the object itself cannot be assigned anew.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY2(m_home->isValid(), qPrintable(m_home->errorString()));
    // The endpoints are on the loopback interface, which a configured proxy could not reach on the
    // test's behalf.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

int tst_Demo::run(const QStringList &arguments, QList<QByteArray> *output, QByteArray *errors)
{
    DemoProcess demo(m_home->path());
    demo.start(arguments);
    // Waits for the end before the output is read, so the lines are complete. A crash or a timeout
    // comes back as -1, which matches none of the exit codes the tests expect; output and errors
    // are still filled in then, for the failure message.
    const int exitCode = demo.finish();
    *output = demo.outputLines();
    if (errors)
        *errors = demo.errors();
    return exitCode;
}

QString tst_Demo::stateFile(const QString &service) const
{
    // One file per service name: "ctest-demo-send" gives .config/corvane-ctest-demo-send under the
    // test's HOME. It is in INI format, as importsEarlierRegistrationFile() relies on when it
    // reads it.
    return m_home->path() + u"/.config/corvane-"_s + service;
}

QString tst_Demo::registrationFile() const
{
    // Unlike the state file, this path does not depend on the service name. SQLite may keep "-wal"
    // and "-shm" files beside it.
    return m_home->path() + u"/.local/share/corvane-demo/loopback-registrations.sqlite"_s;
}

// Posts one Web Push message and waits for its answer. The body is sent as given: the caller
// encrypts it, or deliberately does not, as listensUntilSignal() does with its 200 bytes of 0xff.
int tst_Demo::post(const QString &endpoint, const QByteArray &body, const QByteArray &authorization)
{
    QNetworkRequest request{QUrl(endpoint)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    request.setRawHeader("Content-Encoding", "aes128gcm");
    request.setRawHeader("TTL", "60");
    // Without a value the header is left out altogether, rather than sent empty.
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    // QNetworkAccessManager leaves deleting the reply to its caller, hence the owning pointer.
    const std::unique_ptr<QNetworkReply> reply(m_network.post(request, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // The spy only sees signals emitted after it was made, so a reply that has already finished
    // must be checked for first; waiting for it would run into the timeout.
    if (!reply->isFinished() && !finished.wait(answerTimeout))
        return 0;
    // A reply that failed before any HTTP answer, such as a refused connection, has no such
    // attribute, and the invalid variant converts to 0, the same value as for a timeout.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The QtTest macros return only from the function they stand in. A failure here therefore does not
// stop the calling test, which has to check QTest::currentTestFailed() before it uses the
// subscription.
void tst_Demo::startListening(DemoProcess &demo, const QStringList &arguments, DemoSubscription *subscription)
{
    demo.start(arguments + QStringList{u"--listen"_s});
    // Retries with the event loop running, so the demo's output can arrive meanwhile. The
    // subscription is its first line; the lines after it are messages, which is why the tests wait
    // for a size of 2 after the first push.
    QTRY_VERIFY_WITH_TIMEOUT(!demo.outputLines().isEmpty(), processTimeout);
    *subscription = parseSubscription(demo.outputLines().first());
    QVERIFY2(isSubscription(*subscription), demo.outputLines().first().constData());
}

void tst_Demo::sendsItself_data()
{
    QTest::addColumn<QString>("message");

    // The characters outside ASCII show that the text survives as UTF-8 through the command line,
    // the encryption and the printed line.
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
    // For the empty row the expected line is "Received: " with its trailing space, so an empty
    // message is still reported rather than dropped.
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
    // Looks only for the demo's own prefix and does not ask for an empty stderr, so log lines of
    // the library do not fail the test.
    QVERIFY2(!errors.contains("corvane-demo:"), errors.constData());
    QVERIFY2(isPassedSelfTest(output), output.join('\n').constData());
    // Hidden files are listed too. Since the next line compares the whole list, a state file left
    // by the self-test's own registration would show up as an extra entry.
    const QStringList stateFiles = QDir(m_home->path() + u"/.config"_s).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(stateFiles, QStringList{u"corvane-ctest-demo-selftest"_s});
    // The distributor keeps the application's registration alone.
    QCOMPARE(storedRegistrations(registrationFile()), 1);
}

// Goes through a registration's life: made, restored by a second process, ended by --unregister,
// and made anew. Token and keys must stay equal over the restore and differ after the unregister.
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
    // Masks out the owner's bits and wants nothing left: mode 0600 passes, while 0644 would leave
    // ReadGroup and ReadOther.
    QCOMPARE(QFile::permissions(registrationFile()) & othersAndGroup, QFile::Permissions());
    // The first message was acknowledged, so it is not kept to come again
    // before this one (the demo would take it for a wrong message).
    QByteArray errors;
    // The status is kept in a variable so that a failure can show the demo's stderr, which a plain
    // QCOMPARE would not.
    const int status = run(service + QStringList{u"--message"_s, u"second run"_s}, &second, &errors);
    QVERIFY2(status == 0, errors.constData());
    // value() gives an empty array when the line is missing, so a short output fails the
    // comparison instead of reading past the list.
    QCOMPARE(second.value(1), QByteArray("Received: second run"));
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
    // The whole output is compared, so a run with --unregister must print no subscription line.
    QCOMPARE(unregistered, QList<QByteArray>{"Unregistered service \"ctest-demo-restore\"."});
    QVERIFY(!QFile::exists(stateFile(u"ctest-demo-restore"_s)));

    QList<QByteArray> fresh;
    QCOMPARE(run(service, &fresh), 0);
    QVERIFY(!fresh.isEmpty());
    const DemoSubscription renewed = parseSubscription(fresh.first());
    QVERIFY(isSubscription(renewed));
    // A new token alone could come from the distributor. The changed public key shows that the
    // client side, too, started from nothing.
    QVERIFY(renewed.token != before.token);
    QVERIFY(renewed.p256dh != before.p256dh);
}

// The JSON file an earlier demo kept its registrations in is imported once:
// the restored registration keeps its endpoint, and the file is renamed.
void tst_Demo::importsEarlierRegistrationFile()
{
    const QStringList service{u"--service"_s, u"ctest-demo-import"_s};
    QList<QByteArray> first;
    QCOMPARE(run(service, &first), 0);
    const DemoSubscription before = parseSubscription(first.value(0));
    QVERIFY(isSubscription(before));
    // The earlier file is keyed by the connector's token, which the first run stored in its state
    // file. The JSON has to use that same token, or the restored registration would not match its
    // entry.
    const QString connectorToken =
        QSettings(stateFile(u"ctest-demo-import"_s), QSettings::IniFormat).value(u"Client/Token"_s).toString();
    QVERIFY(!connectorToken.isEmpty());

    // The store goes with its SQLite side files, so the second run can learn the old endpoint only
    // from the JSON file. The results are not checked because the side files need not exist.
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(registrationFile() + suffix);
    const QString legacy = QFileInfo(registrationFile()).absolutePath() + u"/loopback-registrations.json"_s;
    QFile file(legacy);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One member per registration: the connector token maps to an object with the endpoint's token
    // and the VAPID key.
    const QJsonObject earlier{{connectorToken, QJsonObject{{u"urlToken"_s, before.token},
                                                           {u"vapidPublicKey"_s, QString()}}}};
    QVERIFY(file.write(QJsonDocument(earlier).toJson()) > 0);
    // Closing writes out what is still buffered, which must be on disk before the second run,
    // another process, reads the file.
    file.close();

    QList<QByteArray> second;
    QByteArray errors;
    QCOMPARE(run(service, &second, &errors), 0);
    QCOMPARE(errors, QByteArray());
    const DemoSubscription after = parseSubscription(second.value(0));
    QVERIFY(isSubscription(after));
    QCOMPARE(after.token, before.token);
    QVERIFY(!QFile::exists(legacy));
    QVERIFY(QFile::exists(legacy + u".imported"_s));
}

// The rows tell a null array from one with bytes: null asks the test to put a directory at the
// path. The error column is the end of the expected line, compared after the path.
void tst_Demo::unusableRegistrationFile_data()
{
    QTest::addColumn<QString>("file");     // under the demo's data directory
    QTest::addColumn<QByteArray>("bytes"); // null: a directory
    QTest::addColumn<QString>("error");    // after the path

    const QString damaged = u" is damaged or of another format; move it away to start afresh"_s;
    QTest::newRow("damaged store") << u"loopback-registrations.sqlite"_s << QByteArray("not a database, not at all")
                                   << damaged;
    QTest::newRow("damaged file of an earlier version") << u"loopback-registrations.json"_s
                                                        << QByteArray("{\"registration\": [1, 2") << damaged;
    // SQLite's own wording for a path it cannot open, so this text depends on the library and not
    // on the demo.
    QTest::newRow("a directory at the store's path") << u"loopback-registrations.sqlite"_s << QByteArray()
                                                     << u": unable to open database file"_s;
}

// What stands at the loopback distributor's store is outside input: the
// demo stops with one line that names it, as corvane-loopback-distributor
// does, and leaves it as it was.
void tst_Demo::unusableRegistrationFile()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    const QString path = QFileInfo(registrationFile()).absolutePath() + u'/' + file;
    // No demo has run in this HOME yet, so the data directory is missing. The directory row
    // creates the path itself; the others create only its parent and write the file next.
    QVERIFY(QDir().mkpath(bytes.isNull() ? path : QFileInfo(path).absolutePath()));
    if (!bytes.isNull()) {
        QFile stored(path);
        QVERIFY(stored.open(QIODevice::WriteOnly));
        QCOMPARE(stored.write(bytes), bytes.size());
    }
    QList<QByteArray> output;
    QByteArray errors;
    // Exactly 1 and no stdout: the demo has to stop before it prints a subscription.
    QCOMPARE(run({u"--service"_s, u"ctest-demo-file"_s}, &output, &errors), 1);
    QVERIFY(output.isEmpty());
    const QString line = QString::fromUtf8(errors);
    // Four checks make up "one line that names the file": the demo's prefix, the full path, the
    // expected ending and a single line break, which must be the last character because the ending
    // includes it.
    QVERIFY2(line.startsWith(u"corvane-demo: "_s) && line.contains(path) && line.endsWith(error + u'\n')
                 && line.count(u'\n') == 1, qPrintable(line));
    // What stood there must be of the same kind as before, and a file must hold the same bytes:
    // the demo may neither replace nor repair it.
    QCOMPARE(QFileInfo(path).isDir(), bytes.isNull());
    if (!bytes.isNull()) {
        QFile stored(path);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), bytes);
    }
}

void tst_Demo::failsWithOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    // Only the public half is used: it ties the subscription to a key the demo does not sign with,
    // so the demo's own unsigned push is answered 401.
    const Corvane::VapidKeyPair applicationServer = Corvane::VapidKeyPair::generate();
    QVERIFY(!applicationServer.isNull());
    // The Java side sends no REGISTER with it, and says why in its one log line.
    QTest::newRow("VAPID key that is no key")
        << QStringList{u"--vapid"_s, u"not a key"_s}
        << u"W/Corvane: Not registering: the VAPID key is no P-256 public key in 87 characters of base64url\n"
           u"corvane-demo: The push service refused the registration"_s;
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
    // Greater than 0 rather than not 0, because finish() gives -1 for a crash or a timeout, and
    // neither counts as a proper failure.
    QVERIFY2(exitCode > 0, errors.constData());
    // Compares all of stderr, so an extra log line fails the row. The row with the malformed key
    // expects two lines: the library's log line and then the demo's.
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
        // A failure inside startListening() returned only from there; going on would signal and
        // compare with an unusable subscription.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(::kill(pid_t(demo.processId()), SIGTERM), 0);
        // The first demo must have ended before the second starts on the same HOME and service.
        // SIGTERM is a regular end, so the exit code is 0.
        QCOMPARE(demo.finish(), 0);
    }

    DemoProcess demo(m_home->path());
    DemoSubscription after;
    startListening(demo, service + QStringList{u"--vapid"_s, newServer.publicKey()}, &after);
    if (QTest::currentTestFailed())
        return;
    // Only the endpoint is renewed. The encryption key stays, in contrast to --unregister, after
    // which keepsRegistrationAcrossRuns() expects a new one.
    QVERIFY(after.token != before.token);
    QCOMPARE(after.p256dh, before.p256dh);

    const QUrl endpoint(after.endpoint);
    const QJsonObject claims{{u"aud"_s, u"http://"_s + endpoint.authority()},
                             {u"exp"_s, QDateTime::currentSecsSinceEpoch() + 600},
                             {u"sub"_s, u"mailto:ctest@example.invalid"_s}};
    const QByteArray text = "Under the new key";
    // Signed with the new key, whose public half is also sent as k. The 201 shows that the new
    // registration is bound to this key; the printed line below shows that the kept encryption
    // keys still open the message.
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
    // 201 only says that the push was taken. That it was decrypted and handed over shows in the
    // demo's next line, which is waited for separately.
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
    // The banner must come first on stderr; log lines may follow it.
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
    // Stays empty without VAPID and is passed to send() all the same, so both rows share one call.
    WebPushTool::VapidKeys keys;
    if (vapid) {
        QByteArray output;
        keys = WebPushTool::generateVapidKeys(&output);
        QVERIFY2(!keys.isEmpty(), output.constData());
        // The demo gets only the public key, to register with; the sender gets the whole pair, to
        // sign with.
        demoArguments << u"--vapid"_s << keys.publicKey;
    }

    DemoProcess demo(m_home->path());
    DemoSubscription subscription;
    startListening(demo, demoArguments, &subscription);
    if (QTest::currentTestFailed())
        return;

    const QString payload = vapid ? u"Signed by corvane-webpush ✓"_s : u"Sent by corvane-webpush ✓"_s;
    QByteArray senderOutput;
    // The tool takes the keys as base64url text, while parseSubscription() has them as raw bytes.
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

// a flood of POSTs to corvane-demo --listen
// with a SIGTERM in the middle. Every message answered 201 is printed, and
// the demo exits 0 once the messages it took are all handed over.
void tst_Demo::deliversEveryAcceptedMessageAtShutdown()
{
    // Keeps up to 24 connections open at once and sends SIGTERM after 100 of them have ended, so
    // the demo has to shut down under load.
    constexpr int inFlight = 24;
    constexpr int answersBeforeSignal = 100;
    QTemporaryDir home;
    QVERIFY2(home.isValid(), qPrintable(home.errorString()));
    DemoProcess demo(home.path());
    demo.start({u"--listen"_s, u"--service"_s, u"ctest-flood"_s});
    QTRY_VERIFY_WITH_TIMEOUT(!demo.outputLines().isEmpty(), demoProcessTimeout);
    const DemoSubscription subscription = parseSubscription(demo.outputLines().first());
    QVERIFY2(isSubscription(subscription), demo.outputLines().first().constData());
    const QUrl endpoint(subscription.endpoint);
    // The request is written by hand, so it needs the path and query of the endpoint,
    // percent-encoded, without scheme and host.
    const QByteArray target = endpoint.path(QUrl::FullyEncoded).toLatin1() + '?'
        + endpoint.query(QUrl::FullyEncoded).toLatin1();

    // Ties a text to the connection that carries it, so that a 201 can be credited to exactly that
    // message.
    struct Flight
    {
        QByteArray text;
        std::unique_ptr<RawHttpClient> client;
    };
    std::vector<Flight> flights;
    QSet<QByteArray> accepted;
    int answered = 0;
    int sent = 0;
    // Counts flights that ended without a 201 once the signal was sent. At inFlight, 24 of them,
    // the demo is taken to accept nothing more and no new flight starts.
    int failedAfterSignal = 0;
    bool signalled = false;
    QElapsedTimer timer;
    timer.start();
    // Sends until the demo no longer takes connections, then lets the last
    // answers come in.
    while (!timer.hasExpired(demoProcessTimeout)) {
        // Fills up to 24 flights again on each pass. The running number makes each text unique
        // ("flood 1", "flood 2"), without which a message printed twice could not be told from two
        // messages.
        while (failedAfterSignal < inFlight && int(flights.size()) < inFlight) {
            Flight flight{"flood " + QByteArray::number(++sent), std::make_unique<RawHttpClient>(quint16(endpoint.port()))};
            const QByteArray body = Corvane::MessageEncryption::encrypt(flight.text, subscription.p256dh, subscription.auth);
            QVERIFY(!body.isEmpty());
            // One push per connection, each answer read at the close.
            flight.client->send(rawRequest("POST", target,
                                           {"Content-Encoding: aes128gcm", "TTL: 60", "Connection: close",
                                            "Content-Length: " + QByteArray::number(body.size())},
                                           body));
            flights.push_back(std::move(flight));
        }
        // Reached only when refilling has stopped and the last flight has been counted: the
        // regular end of the loop.
        if (flights.empty())
            break;
        // Runs the event loop for a moment; the sockets make no progress without it.
        QTest::qWait(1);
        // erase() returns the flight after the removed one, so the iterator is advanced only for
        // flights that are still open.
        for (auto flight = flights.begin(); flight != flights.end();) {
            if (!flight->client->isClosed() && !flight->client->isUnconnected()) {
                ++flight;
                continue;
            }
            const int status = flight->client->response(0).status;
            if (status == 201)
                accepted.insert(flight->text);
            else if (signalled)
                ++failedAfterSignal;
            // Counts every ended flight, whatever its status, so the 100 that trigger the signal
            // are not necessarily all 201. The check on accepted.size() further down makes up for
            // that.
            ++answered;
            flight = flights.erase(flight);
        }
        if (!signalled && answered >= answersBeforeSignal) {
            QCOMPARE(::kill(pid_t(demo.processId()), SIGTERM), 0);
            signalled = true;
        }
    }
    // Flights left over mean that the loop ran into its time limit, and the sets would then be
    // incomplete.
    QVERIFY2(flights.empty(), "The flood did not end in time");
    QVERIFY(signalled);
    // Waits for the process to end before the lines are read, since messages may still be printed
    // while it shuts down.
    const int exitCode = demo.finish();
    QVERIFY2(exitCode == 0, demo.errors().constData());

    QSet<QByteArray> printed;
    const QList<QByteArray> lines = demo.outputLines();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QVERIFY2(lines.at(i).startsWith("Message: flood "), lines.at(i).constData());
        // sizeof counts the terminating null, so 10 - 1 = 9 characters are cut: "Message: flood
        // 17" becomes "flood 17", the form kept in accepted.
        printed.insert(lines.at(i).mid(qsizetype(sizeof("Message: ") - 1)));
    }
    QCOMPARE(printed.size(), lines.size() - 1); // none twice
    // At least 50 messages must have been accepted, or an empty difference below would prove
    // little.
    QVERIFY2(accepted.size() >= answersBeforeSignal / 2, qPrintable(QString::number(accepted.size())));
    // Checked in one direction only: a message may be printed although its 201 did not reach the
    // test before the connection ended.
    const QSet<QByteArray> lost = accepted - printed;
    QVERIFY2(lost.isEmpty(), qPrintable(u"%1 of %2 messages answered 201 were not printed"_s.arg(lost.size())
                                            .arg(accepted.size())));
    qInfo("%d messages sent, %d answered 201, %d printed", sent, int(accepted.size()), int(printed.size()));
}

// Runs on a QCoreApplication, so no display is needed. The include below brings in moc's output,
// which a Q_OBJECT class defined in a source file needs.
QTEST_GUILESS_MAIN(tst_Demo)
#include "tst_demo.moc"
