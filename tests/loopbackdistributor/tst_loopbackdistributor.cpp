// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-loopback-distributor as applications and senders meet it: the
// program runs as a separate process on the test's private bus, with its data
// directory in a fresh temporary directory per test; applications are
// TestConnector objects on connections of their own (and one program that
// only D-Bus activation starts); pushes are messages and requests of the
// sending library's Corvane::WebPushSender.

#include "dbustestmain.h"
#include "distributorprocess.h"
#include "testconnector.h"
#include "pushsender.h"
#include "vapidtoken_p.h"

#include <Corvane/contentencryption.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QDateTime>
#include <QtNetwork/QTcpSocket>
#include <QtCore/QTimer>
#include <QtCore/QSet>
#include <QtCore/QScopeGuard>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusVirtualObject>
#include <QtNetwork/QTcpServer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

// Drives the distributor program from outside and checks its D-Bus calls, HTTP statuses, log lines
// and stored files. init() makes a new data directory and process object for each test row, but
// the test starts the process itself, often through startWithRegistration(), which also registers
// a connector and puts the endpoint into a Subscription. Pushes then go through m_sender to that
// endpoint, and the test waits for calls the connector recorded or for log text. Each start copies
// the port to m_port. This declaration lets a message be a column of a data table.
Q_DECLARE_METATYPE(Corvane::WebPushMessage)

namespace {

// Outer bounds only; everything is awaited as a condition.
constexpr int callTimeout = 15000;

// The expected log lines further down spell this name out as org.example.chat, so the two must
// change together.
const QString application = u"org.example.chat"_s;
const QString succeeded = u"REGISTRATION_SUCCEEDED"_s;

QString base64Url(const QByteArray &bytes)
{
    // Without padding a 65-byte P-256 point takes 87 characters: 21 groups of three bytes give 84,
    // and the two bytes left over give three more.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString newToken()
{
    // A UUID without braces has 36 characters, well inside the 100 bytes a token may have, and a
    // new one each time keeps registrations apart.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A Web Push subscription of the application's: keys and the endpoint.
struct Subscription
{
    // Made with the object, so each Subscription has keys of its own. Registering again replaces
    // the endpoint alone, and messages encrypted earlier can still be decrypted.
    Corvane::ContentEncryption keys = Corvane::ContentEncryption::generateKeys();
    QString endpoint;

    Corvane::WebPushSubscription target() const { return {endpoint, keys.publicKey(), keys.authSecret()}; }
};

// The second a TestConnector recorded one Message; the plain text is what
// the subscription's keys decrypt.
QByteArray decryptedMessage(const TestConnector::Call &call, const Subscription &subscription)
{
    // The recorded argument is the encrypted body as the connector got it, so reading the plain
    // text from it also shows that the distributor passed the bytes on unchanged.
    return subscription.keys.decrypt(call.args.value(u"message"_s).toByteArray());
}

// A connector on a connection of its own that answers Message with a value
// that is not a{sv}, as a broken or hostile application might.
class WrongReplyConnector : public QDBusVirtualObject
{
public:
    // Asked for by Introspect calls only; method calls go to handleMessage() whatever this
    // returns.
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QVariantList arguments = message.arguments();
        // The signature picks Connector2's form, whose one argument is a map. Connector1's
        // NewEndpoint has two strings, and the cast below would not fit it.
        if (message.member() == u"NewEndpoint" && message.signature() == u"a{sv}")
            endpoint = qdbus_cast<QVariantMap>(arguments.constFirst().value<QDBusArgument>())
                           .value(u"endpoint"_s).toString();
        else if (message.member() == u"Message")
            ++messages;
        // Every call gets this array of integers for an answer, NewEndpoint included. Returning
        // true then tells QtDBus that the call is dealt with, so that it adds no error reply of
        // its own.
        connection.send(message.createReply(QVariant::fromValue(QList<int>{1, 2, 3})));
        return true;
    }

    QString endpoint;
    int messages = 0;
};

// A small tmpfs at `directory`, in a mount namespace of this thread's own, so
// that the machine sees none of it; the processes the test starts share it.
// False, with the reason, where the test may not mount.
bool mountPrivateTmpfs(const QString &directory, int kibibytes, QString *why)
{
    // Needs the CAP_SYS_ADMIN capability, so a run as an ordinary user usually ends here and the
    // callers skip their test. The thread stays in the new namespace afterwards; the callers take
    // back the mount alone.
    if (::unshare(CLONE_NEWNS) != 0) {
        *why = u"cannot make a mount namespace: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A new namespace starts with the propagation settings of the old one, and where / is shared a
    // mount made here would still show up outside. Making the whole tree private must therefore
    // come before the tmpfs is mounted.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = u"cannot make the mounts private: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // For 1024 this gives "size=1024k,mode=0700": a disk of 1 MiB that its owner alone may enter.
    const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k,mode=0700";
    if (!QDir().mkpath(directory)
        || ::mount("tmpfs", QFile::encodeName(directory).constData(), "tmpfs", 0, options.constData()) != 0) {
        *why = u"cannot mount a tmpfs: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

// Writes the file until the filesystem has no byte left; the size written.
qint64 fillFilesystem(const QString &file)
{
    QFile filler(file);
    if (!filler.open(QIODevice::WriteOnly))
        return -1;
    const QByteArray block(4096, 'f');
    qint64 written = 0;
    while (true) {
        const qint64 n = filler.write(block);
        // write() may only fill QFile's buffer, so a full disk can show at flush() instead; either
        // failure ends the loop. The block that failed is not counted, and the file stays, holding
        // the space until the caller removes it.
        if (n <= 0 || !filler.flush())
            break;
        written += n;
    }
    return written;
}

} // namespace

class tst_LoopbackDistributor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test runs the slots in the order they are declared in and takes a slot ending in _data as
    // the source of rows for the one without the suffix, so the names of a pair must match.
    void registersInEitherVersion_data();
    void registersInEitherVersion();
    void requiresVapid_data();
    void requiresVapid();
    void refusesMalformedRegister_data();
    void refusesMalformedRegister();
    void refusesForeignCallers();
    void endpointStatuses_data();
    void endpointStatuses();
    void resendsKeptMessages();
    void dropsExpiredMessages();
    void keepsAtMostHundredMessages();
    void waitsForRoomBeforeRefusing();
    void limitsRegistrationsPerApplication();
    void survivesWrongAcknowledgement();
    void keepsRegistrationsAcrossRestart();
    void refusesTakenPort();
    void unregisters_data();
    void unregisters();
    void activatesStoppedApplication();
    void options();

    void sendsNoMessageTwiceWhileItsCallIsOut();
    void deliversConnector1MessagesOnceSent();
    void limitsRegistrationsPerConnection();
    void limitsKeptBytesPerRegistration();
    void limitsEachProcess();
    void expiresSilentRegistrations();
    void forgetsApplication();
    void listEscapesApplicationText();
    void importsEarlierFile_data();
    void importsEarlierFile();
    void importKeepsTheLimits();
    void keepsEverythingOnFullDisk();
    void firstStartOnFullDisk();
    void admitsPushesPastSlowConnections();
    void servesUnderOtherNames();

private:
    bool startDistributor(const QStringList &arguments = {})
    {
        // The port is copied at each start because it can change between two of them, as with
        // --port. A test that compares ports has to save the old one first.
        const bool started = m_distributor->start(arguments);
        m_port = m_distributor->port();
        return started;
    }
    int stopDistributor() { return m_distributor->stop(); }
    bool logShows(const QString &text) const { return m_distributor->logShows(text); }

    // The answer to Register in the given version: REGISTRATION_SUCCEEDED or the reason.
    QString registerWith(TestConnector &connector, int version, const QString &token,
                         const QString &vapidKey = {}, const QString &description = {});
    // Registers and waits for NewEndpoint; empty on failure.
    QString registerAndWait(TestConnector &connector, Subscription &subscription, int version,
                            const QString &token, const QString &vapidKey = {});
    // The distributor, the connector on the bus, and one registration of it.
    bool startWithRegistration(TestConnector &connector, Subscription &subscription, const QString &token,
                               int version = 2, const QString &vapidKey = {});
    // A message the connector gets but does not acknowledge, so it stays kept.
    bool sendUnacknowledged(TestConnector &connector, const Subscription &subscription,
                            const Corvane::WebPushMessage &message, const Corvane::VapidKeyPair &signer = {});

    // The request the sender would post, for a test to post itself.
    std::optional<PushRequest> pushRequest(const Subscription &subscription,
                                           const Corvane::WebPushMessage &message = pushMessage(),
                                           const Corvane::VapidKeyPair &signer = {})
    {
        return m_sender.request(subscription.target(), message, signer);
    }
    PushAnswer send(const PushRequest &request, const QString &endpoint) { return m_sender.send(request, endpoint); }
    // One message, sent by the sender itself.
    PushAnswer deliver(const Subscription &subscription, const Corvane::WebPushMessage &message,
                       const Corvane::VapidKeyPair &signer = {})
    {
        return m_sender.deliver(subscription.target(), message, signer);
    }

    // The directory has to outlast the process that writes to it. Members are destroyed in reverse
    // order, so m_distributor goes first, and cleanup() drops it before the next init() replaces
    // the directory.
    std::unique_ptr<QTemporaryDir> m_dataHome;
    std::unique_ptr<DistributorProcess> m_distributor;
    quint16 m_port = 0;
    // Shared by all tests. No signer stays behind in it, as each delivery or request sets the key
    // pair anew.
    PushSender m_sender;
};

void tst_LoopbackDistributor::initTestCase()
{
    // When this function fails, Qt Test runs none of the tests, so a missing bus or program shows
    // up once and not in each of them.
    QVERIFY(PrivateBus::instance());
    QVERIFY(QFile::exists(DistributorProcess::program()));
}

void tst_LoopbackDistributor::init()
{
    // Makes each warning logged in the test process a failure, Qt's own included. The pattern
    // holds for one test function, so it is set again for each. qInfo(), which the helpers report
    // with, does not trigger it, nor do warnings that the distributor writes to its own log.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    m_dataHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataHome->isValid());
    m_distributor = std::make_unique<DistributorProcess>(m_dataHome->path());
}

void tst_LoopbackDistributor::cleanup()
{
    // The log lives in the process object, so it has to be printed before the reset below.
    if (QTest::currentTestFailed())
        qInfo("distributor log:\n%s", qPrintable(m_distributor->log()));
    m_distributor.reset();
}

// Brings both answer forms down to one string: Distributor1 returns a list with the result at 0
// and the reason at 1, Distributor2 a map with "success" and "reason". A missing entry reads as
// empty, so a call that failed altogether never equals `succeeded`. Version 1 has no place for a
// VAPID key and ignores vapidKey.
QString tst_LoopbackDistributor::registerWith(TestConnector &connector, int version, const QString &token,
                                              const QString &vapidKey, const QString &description)
{
    if (version == 1) {
        const QStringList answer = connector.register1(connector.busName(), token, description);
        return answer.value(0) == succeeded ? succeeded : answer.value(1);
    }
    QVariantMap args{{u"service"_s, connector.busName()}, {u"token"_s, token}};
    if (!description.isEmpty())
        args.insert(u"description"_s, description);
    // Left out when empty, since an empty "vapid" entry is an error of its own and not the same as
    // none.
    if (!vapidKey.isEmpty())
        args.insert(u"vapid"_s, vapidKey);
    const QVariantMap answer = connector.register2(args);
    return answer.value(u"success"_s) == succeeded ? succeeded : answer.value(u"reason"_s).toString();
}

QString tst_LoopbackDistributor::registerAndWait(TestConnector &connector, Subscription &subscription, int version,
                                                 const QString &token, const QString &vapidKey)
{
    // Taken before Register, because the NewEndpoint may be recorded while its answer is still
    // awaited. With one call on record the search below starts at index 1, so a token that
    // registers again is not matched with its earlier announcement.
    const qsizetype before = connector.calls(u"NewEndpoint"_s).size();
    if (registerWith(connector, version, token, vapidKey) != succeeded)
        return {};
    // This registration's own: the NewEndpoint of an earlier Register may
    // still be on its way.
    QString endpoint;
    // Runs over the new calls at each poll and keeps the endpoint of the last one with this token;
    // calls for other tokens are passed over.
    const auto arrived = [&] {
        const QList<TestConnector::Call> calls = connector.calls(u"NewEndpoint"_s);
        for (qsizetype i = before; i < calls.size(); ++i) {
            if (calls.at(i).args.value(u"token"_s).toString() == token)
                endpoint = calls.at(i).args.value(u"endpoint"_s).toString();
        }
        return !endpoint.isEmpty();
    };
    // After a refusal or a timeout the subscription is as it was, with any older endpoint still in
    // it, so callers must look at the returned string and not at the subscription.
    if (!QTest::qWaitFor(arrived, callTimeout))
        return {};
    subscription.endpoint = endpoint;
    return subscription.endpoint;
}

bool tst_LoopbackDistributor::startWithRegistration(TestConnector &connector, Subscription &subscription,
                                                    const QString &token, int version, const QString &vapidKey)
{
    // The order matters: the distributor has to own its name before the connector calls it, and
    // the connector its own name before it registers. && stops at the first step that fails.
    return startDistributor() && connector.start()
        && !registerAndWait(connector, subscription, version, token, vapidKey).isEmpty();
}

bool tst_LoopbackDistributor::sendUnacknowledged(TestConnector &connector, const Subscription &subscription,
                                                 const Corvane::WebPushMessage &message,
                                                 const Corvane::VapidKeyPair &signer)
{
    // Stays off after the return, so a test that wants the message acknowledged later must switch
    // it on again.
    connector.setAcknowledging(false);
    const qsizetype before = connector.calls(u"Message"_s).size();
    // The log and the list of calls may hold entries of earlier messages, so both are counted
    // first and the waits below look for growth, not for mere presence.
    const int keptBefore = m_distributor->logCount(u"does not acknowledge it: kept"_s);
    // Three steps in order: the push is accepted, the call arrives, and the distributor logs that
    // it keeps the message. Without the last wait, a Register could come while the Message call is
    // still out, and would then not bring the message again.
    return deliver(subscription, message, signer).status == 201
        && QTest::qWaitFor([&] { return connector.calls(u"Message"_s).size() > before; }, callTimeout)
        && QTest::qWaitFor([&] {
               return m_distributor->logCount(u"does not acknowledge it: kept"_s) > keptBefore;
           }, callTimeout);
}

void tst_LoopbackDistributor::registersInEitherVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("withVapid");
    QTest::newRow("Distributor2") << 2 << false;
    QTest::newRow("Distributor2 with VAPID") << 2 << true;
    // Has no row with a key, since Distributor1's Register takes a service, a token and a
    // description only.
    QTest::newRow("Distributor1") << 1 << false;
}

void tst_LoopbackDistributor::registersInEitherVersion()
{
    QFETCH(int, version);
    QFETCH(bool, withVapid);
    QVERIFY(startDistributor());
    TestConnector connector(u"app"_s, application);
    QVERIFY(connector.start());
    // Any P-256 point serves as an application server's public key here.
    const QString vapidKey = withVapid ? base64Url(Corvane::ContentEncryption::generateKeys().publicKey()) : QString();

    const QString token = newToken();
    QCOMPARE(registerWith(connector, version, token, vapidKey, u"Chat"_s), succeeded);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"NewEndpoint"_s).size(), 1, callTimeout);
    const TestConnector::Call first = connector.calls(u"NewEndpoint"_s).first();
    // NewEndpoint has to come through the Connector interface of the same version as the Register
    // call it answers.
    QCOMPARE(first.version, version);
    // D-Bus gives a caller by its unique name, so the well-known name is resolved to its present
    // owner before the two are compared.
    QCOMPARE(first.sender, connector.connection().interface()->serviceOwner(TestConnector::distributorName).value());
    QCOMPARE(first.args.value(u"token"_s).toString(), token);
    // NewEndpoint has no reply in the protocol: none is asked for, and none
    // waits in dbus-daemon.
    QVERIFY(!first.replyExpected);
    const QString endpoint = first.args.value(u"endpoint"_s).toString();
    // At least 160 random bits, URL-safe.
    const QRegularExpression form(u"^http://127\\.0\\.0\\.1:%1/message\\?token=[A-Za-z0-9_-]{27,}$"_s.arg(m_port));
    // Each character of this alphabet carries 6 bits: 27 of them hold 162, while 26 would hold 156
    // and fall short of 160. The anchors leave no room for anything after the token.
    QVERIFY2(form.match(endpoint).hasMatch(), qPrintable(endpoint));

    // A known token gets its endpoint again; another token another one.
    QCOMPARE(registerWith(connector, version, token, vapidKey), succeeded);
    // The second call also shows that a repeated Register is announced again, though nothing about
    // the registration changed.
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"NewEndpoint"_s).size(), 2, callTimeout);
    QCOMPARE(connector.calls(u"NewEndpoint"_s).at(1).args.value(u"endpoint"_s).toString(), endpoint);
    const QString otherToken = newToken();
    QCOMPARE(registerWith(connector, version, otherToken, vapidKey), succeeded);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"NewEndpoint"_s).size(), 3, callTimeout);
    const TestConnector::Call other = connector.calls(u"NewEndpoint"_s).at(2);
    QCOMPARE(other.args.value(u"token"_s).toString(), otherToken);
    QVERIFY(form.match(other.args.value(u"endpoint"_s).toString()).hasMatch());
    QVERIFY(other.args.value(u"endpoint"_s).toString() != endpoint);
    QVERIFY(connector.calls(u"Message"_s).isEmpty());
    // stop() gives -1 for a process that did not end normally, so a crash during the shutdown
    // fails here.
    QCOMPARE(stopDistributor(), 0);
}

void tst_LoopbackDistributor::requiresVapid_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("withVapid");
    QTest::addColumn<QString>("answer");
    QTest::newRow("Distributor2 without key") << 2 << false << u"VAPID_REQUIRED"_s;
    QTest::newRow("Distributor2 with key") << 2 << true << succeeded;
    // Distributor1 cannot carry a key, so under --require-vapid its registrations are refused.
    QTest::newRow("Distributor1") << 1 << false << u"VAPID_REQUIRED"_s;
}

void tst_LoopbackDistributor::requiresVapid()
{
    QFETCH(int, version);
    QFETCH(bool, withVapid);
    QFETCH(QString, answer);
    QVERIFY(startDistributor({u"--require-vapid"_s}));
    TestConnector connector(u"app"_s, application);
    QVERIFY(connector.start());
    const QString vapidKey = withVapid ? base64Url(Corvane::ContentEncryption::generateKeys().publicKey()) : QString();
    QCOMPARE(registerWith(connector, version, newToken(), vapidKey), answer);
    if (answer == succeeded) {
        QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"NewEndpoint"_s).size(), 1, callTimeout);
    } else {
        // A refused registration leaves nothing to announce: the next call
        // the connector sees is for a registration that succeeded.
        QTRY_VERIFY_WITH_TIMEOUT(logShows(u"VAPID_REQUIRED"_s), callTimeout);
        // Looks at calls of every kind, and after the refusal is in the log, so a NewEndpoint sent
        // ahead of that line would have had time to arrive.
        QVERIFY(connector.calls().isEmpty());
    }
}

void tst_LoopbackDistributor::refusesMalformedRegister_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QVariantMap>("args");        // Distributor2
    QTest::addColumn<QStringList>("positional");  // Distributor1: service, token, description
    QTest::addColumn<QString>("problem");

    const QString token = newToken();
    // One byte over the limit of 100 that tokens and descriptions share.
    const QString longText = QString(101, u'x');
    // The byte 4 marks an uncompressed point and 64 bytes follow for its coordinates, so length
    // and prefix are right: 65 bytes, 87 characters. The coordinates do not satisfy the curve's
    // equation, so it passes the format check and fails at the next one. Its first 86 characters
    // fail the format check already.
    const QString pointOffCurve = base64Url(QByteArray(1, '\x04') + QByteArray(64, '\x01'));
    // Values are variants, so that a row can give a key the wrong type, such as the number 7 for a
    // token.
    const auto args = [&](std::initializer_list<std::pair<QString, QVariant>> entries) {
        QVariantMap map;
        for (const auto &[key, value] : entries)
            map.insert(key, value);
        return map;
    };
    QTest::newRow("no service") << 2 << args({{u"token"_s, token}}) << QStringList() << u"no key \"service\""_s;
    QTest::newRow("no token") << 2 << args({{u"service"_s, application}}) << QStringList() << u"no key \"token\""_s;
    QTest::newRow("token not a string") << 2 << args({{u"service"_s, application}, {u"token"_s, 7}})
                                        << QStringList() << u"key \"token\" is not a string"_s;
    QTest::newRow("empty token") << 2 << args({{u"service"_s, application}, {u"token"_s, QString()}})
                                 << QStringList() << u"token is empty"_s;
    QTest::newRow("token of 101 bytes") << 2 << args({{u"service"_s, application}, {u"token"_s, longText}})
                                        << QStringList() << u"token is empty or over 100 bytes"_s;
    // é is one QChar but two bytes in UTF-8, so 51 of them make 102 bytes. The row shows that the
    // limit counts bytes; in characters the token would pass.
    QTest::newRow("token of 51 two-byte characters")
        << 2 << args({{u"service"_s, application}, {u"token"_s, QString(51, QChar(0xe9))}}) << QStringList()
        << u"token is empty or over 100 bytes"_s;
    QTest::newRow("service not a bus name") << 2 << args({{u"service"_s, u"chat"_s}, {u"token"_s, token}})
                                            << QStringList() << u"service is not a well-known bus name"_s;
    // A legal bus name, but one that ends with its connection, so no later message could be sent
    // to the application under it.
    QTest::newRow("service a unique name") << 2 << args({{u"service"_s, u":1.5"_s}, {u"token"_s, token}})
                                           << QStringList() << u"service is not a well-known bus name"_s;
    QTest::newRow("description of 101 bytes")
        << 2 << args({{u"service"_s, application}, {u"token"_s, token}, {u"description"_s, longText}})
        << QStringList() << u"description is over 100 bytes"_s;
    QTest::newRow("description not a string")
        << 2 << args({{u"service"_s, application}, {u"token"_s, token}, {u"description"_s, QByteArray("x")}})
        << QStringList() << u"key \"description\" is not a string"_s;
    QTest::newRow("vapid not a string")
        << 2 << args({{u"service"_s, application}, {u"token"_s, token}, {u"vapid"_s, 1}}) << QStringList()
        << u"key \"vapid\" is not a string"_s;
    QTest::newRow("vapid empty") << 2 << args({{u"service"_s, application}, {u"token"_s, token}, {u"vapid"_s, QString()}})
                                 << QStringList() << u"vapid is empty"_s;
    QTest::newRow("vapid of 86 characters")
        << 2 << args({{u"service"_s, application}, {u"token"_s, token}, {u"vapid"_s, pointOffCurve.left(86)}})
        << QStringList() << u"vapid is not a base64url P-256 public key"_s;
    QTest::newRow("vapid off the curve")
        << 2 << args({{u"service"_s, application}, {u"token"_s, token}, {u"vapid"_s, pointOffCurve}})
        << QStringList() << u"vapid is not a point on P-256"_s;
    // Distributor1 takes three plain strings, so a missing key or a wrong type cannot occur;
    // lengths and names are what is left to try.
    QTest::newRow("Distributor1 token of 101 bytes") << 1 << QVariantMap() << QStringList{application, longText, {}}
                                                     << u"token is empty or over 100 bytes"_s;
    QTest::newRow("Distributor1 empty token") << 1 << QVariantMap() << QStringList{application, QString(), {}}
                                              << u"token is empty or over 100 bytes"_s;
    QTest::newRow("Distributor1 service not a bus name") << 1 << QVariantMap() << QStringList{u"a..b"_s, token, {}}
                                                         << u"service is not a well-known bus name"_s;
    QTest::newRow("Distributor1 description of 101 bytes")
        << 1 << QVariantMap() << QStringList{application, token, longText} << u"description is over 100 bytes"_s;
}

void tst_LoopbackDistributor::refusesMalformedRegister()
{
    QFETCH(int, version);
    QFETCH(QVariantMap, args);
    QFETCH(QStringList, positional);
    QFETCH(QString, problem);
    QVERIFY(startDistributor());
    TestConnector connector(u"app"_s, application);
    QVERIFY(connector.start());

    if (version == 2) {
        const QVariantMap answer = connector.register2(args);
        // The caller gets the same INTERNAL_ERROR for each malformed call. What was wrong is told
        // in the log alone, which is where the row's `problem` is looked for.
        QCOMPARE(answer.value(u"success"_s).toString(), u"REGISTRATION_FAILED"_s);
        QCOMPARE(answer.value(u"reason"_s).toString(), u"INTERNAL_ERROR"_s);
    } else {
        QCOMPARE(connector.register1(positional.at(0), positional.at(1), positional.at(2)),
                 (QStringList{u"REGISTRATION_FAILED"_s, u"INTERNAL_ERROR"_s}));
    }
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"warning: Register (Distributor%1) from "_s.arg(version)), callTimeout);
    QVERIFY2(logShows(problem), qPrintable(m_distributor->log()));
    // Counted before the valid registration below, so it covers the refused call alone: one call,
    // one warning.
    QCOMPARE(m_distributor->logCount(u"warning:"_s), 1);

    // Nothing was stored or announced: a valid registration afterwards is the
    // first and only thing the connector hears of.
    const QString token = newToken();
    QCOMPARE(registerWith(connector, 2, token), succeeded);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls().size(), 1, callTimeout);
    QCOMPARE(connector.calls().first().args.value(u"token"_s).toString(), token);
    QCOMPARE(stopDistributor(), 0);
    // The count at the stop shows that the refused call left no record, not even one that was
    // never announced.
    QVERIFY(logShows(u"stopped, 1 registrations saved"_s));
}

void tst_LoopbackDistributor::refusesForeignCallers()
{
    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    const QString token = newToken();
    QVERIFY(startWithRegistration(connector, subscription, token));

    // Another process on the bus, with a name of its own.
    TestConnector intruder(u"intruder"_s, u"org.example.intruder"_s);
    QVERIFY(intruder.start());
    // The intruder names the application as its service. A new token and the registered one get
    // the same answer, so ownership of the name decides before the token matters.
    QCOMPARE(intruder.register2({{u"service"_s, application}, {u"token"_s, newToken()}}).value(u"reason"_s),
             u"INTERNAL_ERROR"_s);
    QCOMPARE(intruder.register2({{u"service"_s, application}, {u"token"_s, token}}).value(u"reason"_s),
             u"INTERNAL_ERROR"_s);
    QCOMPARE(intruder.register1(application, token, {}).value(1), u"INTERNAL_ERROR"_s);
    // Under its own name it still cannot take the application's token.
    QCOMPARE(registerWith(intruder, 2, token), u"INTERNAL_ERROR"_s);
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"its token belongs to another application"_s), callTimeout);
    // Unregister returns nothing to the test, so the two "ignored" lines in the log are the sign
    // that both versions were turned down.
    intruder.unregister2({{u"token"_s, token}});
    intruder.unregister1(token);
    QTRY_COMPARE_WITH_TIMEOUT(m_distributor->logCount(u"ignored: it does not own org.example.chat"_s), 2,
                              callTimeout);
    // Of four Register attempts three failed on ownership: two through Distributor2 and one
    // through Distributor1. The fourth used the intruder's own name and is logged with the other
    // text.
    QCOMPARE(m_distributor->logCount(u"refused: it does not own org.example.chat"_s), 3);

    // The registration is whole: same endpoint, messages still come.
    QCOMPARE(deliver(subscription, pushMessage("still here")).status, 201);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 1, callTimeout);
    QCOMPARE(decryptedMessage(connector.calls(u"Message"_s).first(), subscription), QByteArray("still here"));
    QVERIFY(connector.calls(u"Unregistered"_s).isEmpty());
    QCOMPARE(connector.calls(u"NewEndpoint"_s).size(), 1);
    QVERIFY(intruder.calls().isEmpty());
}

void tst_LoopbackDistributor::endpointStatuses_data()
{
    QTest::addColumn<bool>("registerVapid");    // the registration carries the server's key
    QTest::addColumn<QString>("signer");        // whose key signs: "server", "other" or none
    QTest::addColumn<Corvane::WebPushMessage>("message");
    QTest::addColumn<QString>("alteration");    // what the test changes in the sender's request
    QTest::addColumn<int>("status");

    // Each accepted row must decrypt to this same text, whatever its urgency or TTL, so one
    // comparison serves them all.
    const Corvane::WebPushMessage plain = pushMessage("the row's message");
    Corvane::WebPushMessage urgent = plain;
    urgent.setUrgency(Corvane::WebPushMessage::Urgency::High);
    const Corvane::WebPushMessage immediate = pushMessage("the row's message", 0);
    const QString server = u"server"_s;

    QTest::newRow("aes128gcm") << false << QString() << plain << QString() << 201;
    QTest::newRow("with Urgency") << false << QString() << urgent << QString() << 201;
    QTest::newRow("TTL 0") << false << QString() << immediate << QString() << 201;
    // A registration without a key takes signed messages too, which the message sent after each
    // refusal relies on.
    QTest::newRow("signed, no key registered") << false << server << plain << QString() << 201;
    QTest::newRow("unknown token") << false << QString() << plain << u"token"_s << 404;
    QTest::newRow("no Content-Encoding") << false << QString() << plain << u"no coding"_s << 400;
    QTest::newRow("aesgcm") << false << QString() << plain << u"aesgcm"_s << 400;
    QTest::newRow("4097 bytes") << false << QString() << plain << u"4097 bytes"_s << 413;
    QTest::newRow("GET") << false << QString() << plain << u"GET"_s << 405;
    QTest::newRow("PUT") << false << QString() << plain << u"PUT"_s << 405;
    QTest::newRow("VAPID signed") << true << server << plain << QString() << 201;
    // 401 is for a push without any Authorization; one that carries credentials that do not hold
    // gets 403, as the rows below show.
    QTest::newRow("VAPID no Authorization") << true << QString() << plain << QString() << 401;
    QTest::newRow("VAPID other key") << true << u"other"_s << plain << QString() << 403;
    QTest::newRow("VAPID expired") << true << server << plain << u"expired"_s << 403;
    QTest::newRow("VAPID other audience") << true << server << plain << u"other audience"_s << 403;
    QTest::newRow("VAPID signature altered") << true << server << plain << u"signature"_s << 403;
}

void tst_LoopbackDistributor::endpointStatuses()
{
    QFETCH(bool, registerVapid);
    QFETCH(QString, signer);
    QFETCH(Corvane::WebPushMessage, message);
    QFETCH(QString, alteration);
    QFETCH(int, status);
    const auto serverKeys = Corvane::VapidKeyPair::generate();
    const auto otherKeys = Corvane::VapidKeyPair::generate();
    QVERIFY(!serverKeys.isNull() && !otherKeys.isNull());
    // For a row without a signer this is a null pair, with which the sender builds a request that
    // has no Authorization header.
    const Corvane::VapidKeyPair signingKeys = signer == u"server"_s ? serverKeys
                                            : signer == u"other"_s  ? otherKeys
                                                                    : Corvane::VapidKeyPair();

    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    QVERIFY(startWithRegistration(connector, subscription, newToken(), 2,
                                  registerVapid ? serverKeys.publicKey() : QString()));

    // Built for the real endpoint and complete before anything is changed, so each branch below
    // breaks one thing and the status can be put down to it.
    auto request = pushRequest(subscription, message, signingKeys);
    QVERIFY(request);
    QString endpoint = subscription.endpoint;
    if (alteration == u"token"_s) {
        // Swaps the last character for another of the same alphabet: an ending A becomes B, any
        // other becomes A. Length and form stay right, so the token is merely unknown.
        endpoint.chop(1);
        endpoint += subscription.endpoint.endsWith(u'A') ? u'B' : u'A';
    } else if (alteration == u"no coding"_s) {
        request->removeHeader("Content-Encoding");
    } else if (alteration == u"aesgcm"_s) {
        // The coding of the drafts before RFC 8291, which the service does not take.
        request->removeHeader("Content-Encoding");
        // Appended after the old header is removed, since two Content-Encoding headers would be
        // another case than the one meant.
        request->headers.append({"Content-Encoding", QByteArray("aesgcm")});
    } else if (alteration == u"4097 bytes"_s) {
        // Zero bytes bring the body to exactly 4097, one more than the 4096 that RFC 8030 obliges
        // a push service to take.
        request->body.append(QByteArray(4097 - request->body.size(), '\0'));
    } else if (alteration == u"GET"_s || alteration == u"PUT"_s) {
        request->method = alteration.toLatin1();
    } else if (alteration == u"signature"_s) {
        // The header reads "vapid t=HEADER.CLAIMS.SIGNATURE, k=KEY". Searching backwards from the
        // comma finds the dot before the signature, and + 1 steps to its first character. Without
        // a dot the result would be -1 + 1 = 0, which the check below catches.
        QByteArray authorization = request->header("Authorization");
        // Inside the signature, where every bit of the character counts.
        const qsizetype signature = authorization.lastIndexOf('.', authorization.indexOf(',')) + 1;
        QVERIFY(signature > 1);
        // The new character is base64url as well, so the token still parses and the signature
        // check is what has to refuse it.
        authorization[signature + 10] = authorization[signature + 10] == 'A' ? 'B' : 'A';
        request->removeHeader("Authorization");
        request->headers.append({"Authorization", authorization});
    } else if (alteration == u"expired"_s || alteration == u"other audience"_s) {
        // Signed by the right key, with one claim that the service must refuse.
        const bool expired = alteration == u"expired"_s;
        const QString audience = expired ? Corvane::Vapid::audience(QUrl(endpoint)) : u"http://127.0.0.1:1"_s;
        // 60 s in the past for the expired row, with the right audience; an hour ahead for the
        // other row, so that there the audience is the one wrong claim.
        const qint64 expiry = QDateTime::currentSecsSinceEpoch() + (expired ? -60 : 3600);
        const QByteArray token = Corvane::Vapid::signJwt(serverKeys, audience, expiry, u"mailto:test@example.org"_s);
        QVERIFY(!token.isEmpty());
        // Names the registered key, so that the request is not refused for another key before its
        // claims are looked at.
        const QByteArray authorization = "vapid t=" + token + ", k=" + serverKeys.publicKey().toLatin1();
        request->removeHeader("Authorization");
        request->headers.append({"Authorization", authorization});
    }

    const PushAnswer answer = send(*request, endpoint);
    QCOMPARE(answer.status, status);
    if (status == 201) {
        QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 1, callTimeout);
        const TestConnector::Call message = connector.calls(u"Message"_s).first();
        QCOMPARE(message.version, 2);
        // The sender's Location names the message the application got.
        const QString id = message.args.value(u"id"_s).toString();
        QVERIFY(!id.isEmpty());
        QVERIFY2(answer.location.endsWith("/message/" + id.toUtf8()), answer.location.constData());
        QCOMPARE(decryptedMessage(message, subscription), QByteArray("the row's message"));
        QTRY_VERIFY_WITH_TIMEOUT(logShows(u"acknowledged by org.example.chat"_s), callTimeout);
    } else {
        // One line of reason, and nothing reached the application: the next
        // message is the first it gets.
        QVERIFY(!answer.reason.isEmpty());
        QVERIFY(!answer.reason.contains('\n'));
        QVERIFY(answer.location.isEmpty());
        // Signed in every row: a registration with a key demands it, and one without accepts it.
        // It goes to the unaltered endpoint, so it must get through even where the altered one was
        // unknown.
        auto follower = pushRequest(subscription, pushMessage("after"), serverKeys);
        QVERIFY(follower);
        QCOMPARE(send(*follower, subscription.endpoint).status, 201);
        QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 1, callTimeout);
        QCOMPARE(decryptedMessage(connector.calls(u"Message"_s).first(), subscription), QByteArray("after"));
    }
}

void tst_LoopbackDistributor::resendsKeptMessages()
{
    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    const QString token = newToken();
    QVERIFY(startWithRegistration(connector, subscription, token));

    QVERIFY(sendUnacknowledged(connector, subscription, pushMessage("kept")));
    // Remembered so that the message sent again can be told from a new one with the same content.
    const QString id = connector.calls(u"Message"_s).first().args.value(u"id"_s).toString();
    QVERIFY(!id.isEmpty());

    // Not acknowledged: sent again, after the endpoint, at the next Register.
    connector.clearCalls();
    // Has to be on before Register, since the kept message may come right after the answer.
    connector.setAcknowledging(true);
    QCOMPARE(registerWith(connector, 2, token), succeeded);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls().size(), 2, callTimeout);
    QCOMPARE(connector.calls().at(0).method, u"NewEndpoint"_s);
    const TestConnector::Call again = connector.calls().at(1);
    QCOMPARE(again.method, u"Message"_s);
    QCOMPARE(again.args.value(u"id"_s).toString(), id);
    QCOMPARE(decryptedMessage(again, subscription), QByteArray("kept"));
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"acknowledged by org.example.chat"_s), callTimeout);

    // Acknowledged now: the next Register brings the endpoint only, and the
    // next message is a new one.
    connector.clearCalls();
    QCOMPARE(registerWith(connector, 2, token), succeeded);
    // Sent after Register, so a second copy of the acknowledged message would have come first and
    // taken index 1 in the calls below.
    QCOMPARE(deliver(subscription, pushMessage("fresh")).status, 201);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls().size(), 2, callTimeout);
    QCOMPARE(connector.calls().at(0).method, u"NewEndpoint"_s);
    QCOMPARE(decryptedMessage(connector.calls().at(1), subscription), QByteArray("fresh"));
    QVERIFY(connector.calls().at(1).args.value(u"id"_s).toString() != id);
}

void tst_LoopbackDistributor::dropsExpiredMessages()
{
    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    const QString token = newToken();
    QVERIFY(startWithRegistration(connector, subscription, token));

    // TTL 0 (RFC 8030 section 5.2): delivered now if it can be, never kept.
    QVERIFY(sendUnacknowledged(connector, subscription, pushMessage("now or never", 0)));

    connector.clearCalls();
    connector.setAcknowledging(true);
    QCOMPARE(registerWith(connector, 2, token), succeeded);
    // Marks the end of what Register sets off: had the expired message been sent again, it would
    // be the first Message, ahead of this one.
    QCOMPARE(deliver(subscription, pushMessage("later")).status, 201);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 1, callTimeout);
    QCOMPARE(decryptedMessage(connector.calls(u"Message"_s).first(), subscription), QByteArray("later"));
    QCOMPARE(connector.calls().first().method, u"NewEndpoint"_s);
    // Sets expiry apart from a message that was merely not sent again: the distributor says that
    // it dropped exactly one.
    QVERIFY(logShows(u"1 kept messages for org.example.chat expired"_s));
}

void tst_LoopbackDistributor::keepsAtMostHundredMessages()
{
    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    QVERIFY(startWithRegistration(connector, subscription, newToken()));
    connector.setAcknowledging(false);

    // One request of the sender's, sent again and again: the service has no
    // reason to tell the copies apart.
    const auto request = pushRequest(subscription);
    QVERIFY(request);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(send(*request, subscription.endpoint).status, 201);
    // Each body is 124 bytes, 21 of text and 103 added by the encryption, so the first hundred
    // come to 12,400 bytes, far below the registration's share of 256 KiB. It is the number of
    // messages that refuses the 101st.
    const PushAnswer refused = send(*request, subscription.endpoint);
    QCOMPARE(refused.status, 429);
    QVERIFY(!refused.reason.isEmpty());
    // The refused push must not reach the application either, so the count stops at 100.
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 100, callTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"100 messages wait for acknowledgement"_s), callTimeout);
}

// Issue 29: a push to a full backlog waits a short while for the
// application to take some of it, and is then taken instead of refused.
void tst_LoopbackDistributor::waitsForRoomBeforeRefusing()
{
    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    QVERIFY(startWithRegistration(connector, subscription, newToken()));
    // The answers are held back, not refused, so all hundred messages can still be acknowledged;
    // that is what later makes room. With acknowledging switched off, none ever would.
    connector.setHoldingReplies(true);
    const auto request = pushRequest(subscription);
    QVERIFY(request);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(send(*request, subscription.endpoint).status, 201);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 100, callTimeout);
    // The application takes its messages once the 101st push waits.
    QTimer release;
    // send() below blocks in an event loop of its own, so the release has to come from something
    // that runs inside that loop. The timer looks at the log every 5 ms for the line that says a
    // push is waiting.
    release.setInterval(5);
    connect(&release, &QTimer::timeout, this, [&] {
        if (logShows(u"waits up to"_s)) {
            release.stop();
            connector.releaseReplies();
        }
    });
    release.start();
    QCOMPARE(send(*request, subscription.endpoint).status, 201);
    // The timer stops only when it saw the waiting line. Still active, it would mean that the push
    // was taken without having waited, and the 201 above would prove nothing.
    QVERIFY(!release.isActive());
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 101, callTimeout);
}

// One application cannot make the distributor hold registrations without end.
void tst_LoopbackDistributor::limitsRegistrationsPerApplication()
{
    TestConnector connector(u"app"_s, application);
    QVERIFY(startDistributor() && connector.start());
    for (int i = 0; i < 16; ++i)
        QCOMPARE(registerWith(connector, 2, newToken()), succeeded);
    // Each token makes a registration of its own, so this is the 17th. The connection has made 16
    // as well by now, but the log line names the application's limit.
    QCOMPARE(registerWith(connector, 2, newToken()), u"ACTION_REQUIRED"_s);
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"refused: it has as many registrations as one application may"_s),
                             callTimeout);
    QVERIFY(m_distributor->isRunning());
}

// A Message reply that is not a{sv} is no acknowledgement, and must not take
// the distributor down: the message stays kept for the next registration.
void tst_LoopbackDistributor::survivesWrongAcknowledgement()
{
    QVERIFY(startDistributor());
    // TestConnector's Message returns a map by its type and cannot give a wrong answer, so this
    // test serves the path through a virtual object and calls Register by hand over the same
    // connection.
    QDBusConnection bus = QDBusConnection::connectToBus(PrivateBus::instance()->address(), u"wrong-reply"_s);
    QVERIFY(bus.isConnected());
    WrongReplyConnector wrong;
    // Registered before the name is taken, so that no call can reach the name while nothing serves
    // the path.
    QVERIFY(bus.registerVirtualObject(u"/org/unifiedpush/Connector"_s, &wrong));
    QVERIFY(bus.registerService(u"org.example.wrong"_s));

    Subscription subscription;
    QDBusMessage registration = QDBusMessage::createMethodCall(TestConnector::distributorName,
        u"/org/unifiedpush/Distributor"_s, u"org.unifiedpush.Distributor2"_s, u"Register"_s);
    registration << QVariantMap{{u"service"_s, u"org.example.wrong"_s}, {u"token"_s, newToken()}};
    const QDBusMessage answer = bus.call(registration);
    QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(!wrong.endpoint.isEmpty(), callTimeout);
    subscription.endpoint = wrong.endpoint;

    QCOMPARE(deliver(subscription, pushMessage("never acknowledged")).status, 201);
    QTRY_COMPARE_WITH_TIMEOUT(wrong.messages, 1, callTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"does not acknowledge it: kept"_s), callTimeout);
    QVERIFY(m_distributor->isRunning());
    QCOMPARE(stopDistributor(), 0);
    // Withdrawn while `wrong` still exists. QtDBus keeps a named connection until it is told to
    // drop it, so closing it here frees the name for a later use.
    bus.unregisterObject(u"/org/unifiedpush/Connector"_s);
    QDBusConnection::disconnectFromBus(u"wrong-reply"_s);
}

void tst_LoopbackDistributor::keepsRegistrationsAcrossRestart()
{
    QVERIFY(startDistributor());
    const quint16 firstPort = m_port;
    auto connector = std::make_unique<TestConnector>(u"app"_s, application);
    QVERIFY(connector->start());
    Subscription subscription;
    const QString token = newToken();
    const auto keys = Corvane::VapidKeyPair::generate();
    QVERIFY(!keys.isNull());
    const QString endpoint = registerAndWait(*connector, subscription, 2, token, keys.publicKey());
    QVERIFY(!endpoint.isEmpty());
    // A second registration, made through Distributor1 and without a key, so that the store has to
    // bring back both kinds.
    Subscription oldStyle;
    const QString oldToken = newToken();
    QVERIFY(!registerAndWait(*connector, oldStyle, 1, oldToken).isEmpty());
    // Signed, because this registration carries a key and would answer an unsigned push with 401.
    // The message stays kept over the stop below.
    QVERIFY(sendUnacknowledged(*connector, subscription, pushMessage("across the restart"), keys));

    // The store and what SQLite keeps beside it while it runs: owner only,
    // whatever the umask.
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s}) {
        struct stat running = {};
        // Looked at while the distributor runs, since SQLite normally removes the -wal and -shm
        // files when the last connection to the database closes.
        const QByteArray file = QFile::encodeName(m_distributor->registrationsPath() + suffix);
        QVERIFY2(::stat(file.constData(), &running) == 0, file.constData());
        QVERIFY2((running.st_mode & 0777) == 0600, file.constData());
    }
    const QString directory = QFileInfo(m_distributor->registrationsPath()).absolutePath();
    QCOMPARE(QFileInfo(directory).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    QCOMPARE(stopDistributor(), 0);
    QVERIFY(logShows(u"stopped, 2 registrations saved"_s));
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(m_distributor->registrationsPath()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, mode_t(0600));

    // --list: one line per registration, without the connector's token.
    QByteArray output;
    QByteArray error;
    QCOMPARE(m_distributor->run({u"--list"_s}, &output, &error), 0);
    // Trimmed first, as the newline at the end would otherwise give an empty third line.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QByteArray listed = lines.join('\n');
    QVERIFY2(listed.contains(endpoint.toUtf8()) && listed.contains(oldStyle.endpoint.toUtf8()), listed.constData());
    QVERIFY(!listed.contains(token.toUtf8()) && !listed.contains(oldToken.toUtf8()));

    // Same port, same endpoint, same VAPID key, and the kept message again.
    m_distributor->clearLog();
    QVERIFY(startDistributor());
    QCOMPARE(m_port, firstPort);
    QVERIFY(logShows(u"2 registrations"_s));
    connector->clearCalls();
    connector->setAcknowledging(true);
    // Registering the known token again has to return the endpoint from before the restart; it
    // also sets off the resending of the kept message.
    QCOMPARE(registerAndWait(*connector, subscription, 2, token, keys.publicKey()), endpoint);
    QTRY_COMPARE_WITH_TIMEOUT(connector->calls(u"Message"_s).size(), 1, callTimeout);
    QCOMPARE(decryptedMessage(connector->calls(u"Message"_s).first(), subscription), QByteArray("across the restart"));
    QCOMPARE(deliver(subscription, pushMessage("signed after"), keys).status, 201);
    QTRY_COMPARE_WITH_TIMEOUT(connector->calls(u"Message"_s).size(), 2, callTimeout);
    QCOMPARE(deliver(subscription, pushMessage("unsigned")).status, 401); // the key came back with it
    QCOMPARE(stopDistributor(), 0);

    // --port moves every endpoint, and each application hears of its new one.
    connector->clearCalls();
    // listen() without a port gets a free one from the system. It is closed again at once so that
    // the distributor can take it.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 otherPort = probe.serverPort();
    probe.close();
    m_distributor->clearLog();
    QVERIFY(startDistributor({u"--port"_s, QString::number(otherPort)}));
    QCOMPARE(m_port, otherPort);
    // No Register was made since the calls were cleared: the distributor announces the move by
    // itself, once for each of the two registrations.
    QTRY_COMPARE_WITH_TIMEOUT(connector->calls(u"NewEndpoint"_s).size(), 2, callTimeout);
    for (const TestConnector::Call &call : connector->calls(u"NewEndpoint"_s)) {
        const QString moved = call.args.value(u"endpoint"_s).toString();
        QVERIFY(moved.startsWith(u"http://127.0.0.1:%1/"_s.arg(otherPort)));
        // The query holds the endpoint's own secret, and it must survive the move; the port is all
        // that changes. The token in the call's arguments is the connector's, and it decides which
        // old endpoint to compare with.
        QCOMPARE(QUrl(moved).query(), QUrl(call.args.value(u"token"_s) == token ? endpoint : oldStyle.endpoint).query());
    }
    QCOMPARE(stopDistributor(), 0);
    m_distributor->clearLog();
    QVERIFY(startDistributor());
    QCOMPARE(m_port, otherPort); // the new port is the stored one now
}

void tst_LoopbackDistributor::refusesTakenPort()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    QVERIFY(!startDistributor({u"--port"_s, QString::number(taken.serverPort())}));
    QCOMPARE(m_distributor->exitCode(), 1);
    // No newline inside the trimmed log means that the error takes one line.
    QCOMPARE(m_distributor->log().trimmed().count(u'\n'), 0);
    QVERIFY2(logShows(u"127.0.0.1:%1"_s.arg(taken.serverPort())), qPrintable(m_distributor->log()));

    // The stored port, taken by the next start, is the same one-line error.
    m_distributor->clearLog();
    // `taken` still listens, so this start succeeds only if the refused port was not stored as the
    // one to use.
    QVERIFY(startDistributor());
    const quint16 stored = m_port;
    QCOMPARE(stopDistributor(), 0);
    QTcpServer squatter;
    // Takes the port that the stopped distributor has stored. Without --port it must report this
    // and not move to another port, as the applications know their endpoints by it.
    QVERIFY(squatter.listen(QHostAddress::LocalHost, stored));
    m_distributor->clearLog();
    QVERIFY(!startDistributor());
    QCOMPARE(m_distributor->exitCode(), 1);
    QCOMPARE(m_distributor->log().trimmed().count(u'\n'), 0);
    QVERIFY2(logShows(u"127.0.0.1:%1"_s.arg(stored)), qPrintable(m_distributor->log()));
}

void tst_LoopbackDistributor::unregisters_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("Distributor2") << 2;
    QTest::newRow("Distributor1") << 1;
}

void tst_LoopbackDistributor::unregisters()
{
    QFETCH(int, version);
    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    const QString token = newToken();
    QVERIFY(startWithRegistration(connector, subscription, token, version));
    const QString endpoint = subscription.endpoint;

    if (version == 2)
        connector.unregister2({{u"token"_s, token}});
    else
        connector.unregister1(token);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Unregistered"_s).size(), 1, callTimeout);
    const TestConnector::Call unregistered = connector.calls(u"Unregistered"_s).first();
    // Each row registers and unregisters through the same version, and the confirmation has to
    // come through it too.
    QCOMPARE(unregistered.version, version);
    QCOMPARE(unregistered.args.value(u"token"_s).toString(), token);
    QVERIFY(!unregistered.replyExpected);

    // The endpoint is gone with it, and the token starts afresh.
    const auto request = pushRequest(subscription);
    // `subscription` still holds the old endpoint, so the request can be built as before; that the
    // endpoint is gone shows in the answer alone.
    QVERIFY(request);
    QCOMPARE(send(*request, endpoint).status, 404);
    QVERIFY(connector.calls(u"Message"_s).isEmpty());
    Subscription renewed;
    const QString newEndpoint = registerAndWait(connector, renewed, version, token);
    QVERIFY(!newEndpoint.isEmpty());
    QVERIFY(newEndpoint != endpoint);
}

void tst_LoopbackDistributor::activatesStoppedApplication()
{
    const QString name = u"org.example.activated"_s;
    const QString record = m_dataHome->path() + u"/activated-calls"_s;
    // Written to the directory where the private bus looks for services, named after the bus name
    // it starts. %1 occurs twice in the text: as the name to own and as the program's first
    // argument.
    QFile serviceFile(PrivateBus::instance()->serviceDirectory() + u"/"_s + name + u".service"_s);
    QVERIFY(serviceFile.open(QIODevice::WriteOnly));
    // dbus-daemon knows the group by this spelling only.
    serviceFile.write(u"[D-BUS Service]\nName=%1\nExec=%2 %1 %3\n"_s
                          .arg(name, QStringLiteral(CORVANE_ACTIVATED_CONNECTOR), record)
                          .toUtf8());
    // Closing writes out what QFile still buffers, so dbus-daemon finds the whole entry.
    serviceFile.close();

    QVERIFY(startDistributor());
    Subscription subscription;
    const QString token = newToken();
    {
        // The application registers, then ends: it is not running any more.
        TestConnector running(u"activated"_s, name);
        QVERIFY(running.start());
        QVERIFY(!registerAndWait(running, subscription, 2, token).isEmpty());
    }
    // As long as anyone owns the name, a message goes to that owner. Only when it is free does the
    // distributor's call make dbus-daemon start the program.
    QTRY_VERIFY_WITH_TIMEOUT(!QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value(), callTimeout);

    QCOMPARE(deliver(subscription, pushMessage("wake up")).status, 201);
    QFile calls(record);
    // The program creates the file when it opens it, before any call came, so the file's existence
    // is not enough; a size above zero means that a line was flushed.
    QTRY_VERIFY_WITH_TIMEOUT(calls.exists() && calls.size() > 0, callTimeout);
    QVERIFY(calls.open(QIODevice::ReadOnly));
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"acknowledged by org.example.activated"_s), callTimeout);
    // The started program has not registered, so the first call it records is the Message itself
    // and not a NewEndpoint.
    const QJsonObject call = QJsonDocument::fromJson(calls.readLine()).object();
    QCOMPARE(call.value(u"method"_s).toString(), u"Message"_s);
    QCOMPARE(call.value(u"version"_s).toInt(), 2);
    QCOMPARE(call.value(u"token"_s).toString(), token);
    // The program writes the bytes in base64, because a JSON string cannot hold arbitrary bytes;
    // they are decoded first and decrypted then.
    QCOMPARE(subscription.keys.decrypt(QByteArray::fromBase64(call.value(u"message"_s).toString().toLatin1())),
             QByteArray("wake up"));
}

void tst_LoopbackDistributor::options()
{
    QByteArray usage;
    QByteArray error;
    QCOMPARE(m_distributor->run({u"--help"_s}, &usage, &error), 0);
    for (const char *option : {"--port", "--require-vapid", "--list", "--help"})
        QVERIFY2(usage.contains(option), option);

    // 0 and 65536 lie just outside the range on either side, and "http" is no number at all. All
    // of stderr is compared, so nothing may be printed beside this line.
    for (const QString &port : {u"0"_s, u"65536"_s, u"http"_s}) {
        QByteArray output;
        QCOMPARE(m_distributor->run({u"--port"_s, port}, &output, &error), 1);
        QCOMPARE(error, QByteArray("corvane-loopback-distributor: --port needs a number from 1 to 65535\n"));
    }

    // A second distributor on the same store, or under the same name on the
    // same bus, gives way in one line before it touches the stored port.
    QVERIFY(startDistributor());
    QByteArray output;
    // The port asked for differs from the one in use, so that the comparison at the end can show
    // that a refused start did not store it.
    QCOMPARE(m_distributor->run({u"--port"_s, QString::number(m_port + 1)}, &output, &error), 1);
    QVERIFY2(error.contains("another corvane-loopback-distributor uses") && error.trimmed().count('\n') == 0,
             error.constData());
    QTemporaryDir otherHome;
    QVERIFY(otherHome.isValid());
    // Has a directory of its own, so the check of the store passes and the bus name is what the
    // two collide on.
    DistributorProcess sameName(otherHome.path());
    QCOMPARE(sameName.run({u"--port"_s, QString::number(m_port + 1)}, &output, &error), 1);
    QVERIFY2(error.contains("org.unifiedpush.Distributor.corvane_loopback is taken")
                 && error.trimmed().count('\n') == 0, error.constData());
    const quint16 port = m_port;
    QCOMPARE(stopDistributor(), 0);
    // Started without --port, it has to come back on the stored port, whatever the two refused
    // starts asked for.
    QVERIFY(startDistributor());
    QCOMPARE(m_port, port);
}

// A message whose Message call is out is not sent again, not even at a
// Register, until that call ends.
void tst_LoopbackDistributor::sendsNoMessageTwiceWhileItsCallIsOut()
{
    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    const QString token = newToken();
    QVERIFY(startWithRegistration(connector, subscription, token));
    // The Message call is recorded on arrival but not answered, so for the distributor it stays
    // out until releaseReplies().
    connector.setHoldingReplies(true);
    QCOMPARE(deliver(subscription, pushMessage("once")).status, 201);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 1, callTimeout);
    QVERIFY(connector.calls(u"Message"_s).first().replyExpected);

    // The distributor calls the connector in order: once the NewEndpoint of a
    // second registration is in, anything sent before it is too.
    QCOMPARE(registerWith(connector, 2, token), succeeded);
    Subscription other;
    QVERIFY(!registerAndWait(connector, other, 2, newToken()).isEmpty());
    // One for the first registration, one for its repetition and one for the new token, which
    // marks the point up to which all calls have arrived.
    QCOMPARE(connector.calls(u"NewEndpoint"_s).size(), 3);
    QCOMPARE(connector.calls(u"Message"_s).size(), 1);

    connector.releaseReplies();
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"acknowledged by org.example.chat"_s), callTimeout);
    // The same two steps once more, now that the call has ended: the known token gives the
    // distributor an occasion to send the message again, and the new token shows when that would
    // have arrived.
    QVERIFY(!registerAndWait(connector, subscription, 2, token).isEmpty());
    QVERIFY(!registerAndWait(connector, other, 2, newToken()).isEmpty());
    QCOMPARE(connector.calls(u"Message"_s).size(), 1);
}

// Connector1's Message has no reply value: once sent, the message is the
// application's, and it is not kept to be sent again.
void tst_LoopbackDistributor::deliversConnector1MessagesOnceSent()
{
    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    const QString token = newToken();
    QVERIFY(startWithRegistration(connector, subscription, token, 1));
    QCOMPARE(deliver(subscription, pushMessage("old style")).status, 201);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 1, callTimeout);
    const TestConnector::Call message = connector.calls(u"Message"_s).first();
    QCOMPARE(message.version, 1);
    QVERIFY(!message.replyExpected);
    QCOMPARE(decryptedMessage(message, subscription), QByteArray("old style"));
    // The log uses the same word for a Connector1 message, though no reply came back; sending it
    // is what counts.
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"acknowledged by org.example.chat"_s), callTimeout);

    // The restart leaves nothing but the store, so a message that was done with in memory but
    // still kept on disk would come back at the next Register.
    QCOMPARE(stopDistributor(), 0);
    QVERIFY(startDistributor());
    QVERIFY(!registerAndWait(connector, subscription, 1, token).isEmpty());
    Subscription other;
    // As calls arrive in order, the NewEndpoint of this new token shows that a resent message
    // would be in by now.
    QVERIFY(!registerAndWait(connector, other, 1, newToken()).isEmpty());
    QCOMPARE(connector.calls(u"Message"_s).size(), 1);
}

// One process cannot take the distributor's registrations by owning many
// names: what one bus connection made is counted, under whatever names.
void tst_LoopbackDistributor::limitsRegistrationsPerConnection()
{
    QVERIFY(startDistributor());
    TestConnector greedy(u"greedy"_s, u"org.example.greedy0"_s);
    QVERIFY(greedy.start());
    for (int i = 1; i <= 16; ++i) {
        const QString name = u"org.example.greedy%1"_s.arg(i);
        // Register refuses a service that the caller does not own, so each name has to be taken on
        // this connection first.
        QVERIFY(greedy.connection().registerService(name));
        const QVariantMap answer = greedy.register2({{u"service"_s, name}, {u"token"_s, newToken()}});
        QCOMPARE(answer.value(u"success"_s).toString(), succeeded);
    }
    // greedy0 has no registration yet and the other names have one each, so no application is near
    // its own limit of 16. The connection has made 16, and this would be its 17th.
    const QVariantMap refused = greedy.register2({{u"service"_s, greedy.busName()}, {u"token"_s, newToken()}});
    QCOMPARE(refused.value(u"reason"_s).toString(), u"ACTION_REQUIRED"_s);
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"its bus connection made as many registrations as one connection may"_s),
                             callTimeout);
    QVERIFY(logShows(u"corvane-loopback-distributor --forget NAME removes an application's registrations"_s));

    TestConnector other(u"other"_s, u"org.example.other"_s);
    QVERIFY(other.start());
    // A fresh connection registers without trouble, so the refusal concerns the greedy connection
    // and not the distributor as a whole.
    QCOMPARE(registerWith(other, 2, newToken()), succeeded);
    // At the per-application limit the line names the application to forget.
    TestConnector chat(u"app"_s, application);
    QVERIFY(chat.start());
    for (int i = 0; i < 16; ++i)
        QCOMPARE(registerWith(chat, 2, newToken()), succeeded);
    QCOMPARE(registerWith(chat, 2, newToken()), u"ACTION_REQUIRED"_s);
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"corvane-loopback-distributor --forget org.example.chat removes"_s),
                             callTimeout);
}

// One application's registration cannot fill the kept messages of all: it
// holds 256 KiB at most, and the 429 says whose share is full.
void tst_LoopbackDistributor::limitsKeptBytesPerRegistration()
{
    TestConnector greedy(u"greedy"_s, u"org.example.greedy"_s);
    Subscription full;
    QVERIFY(startWithRegistration(greedy, full, newToken()));
    greedy.setAcknowledging(false);
    TestConnector other(u"app"_s, application);
    // Registered before the other share is filled, so that the push at the end tests the room for
    // messages and not for registrations.
    QVERIFY(other.start());
    Subscription fine;
    QVERIFY(!registerAndWait(other, fine, 2, newToken()).isEmpty());

    // 4003 bytes each: 65 fit in 256 KiB.
    const auto request = pushRequest(full, pushMessage(QByteArray(3900, 'x')));
    QVERIFY(request);
    // The encryption adds 103 bytes to the 3900: a header of 86 (salt 16, record size 4, key
    // length 1, key 65), a delimiter of 1 and an authentication tag of 16.
    QCOMPARE(request->body.size(), 4003);
    for (int i = 0; i < 65; ++i)
        QCOMPARE(send(*request, full.endpoint).status, 201);
    // The 65 messages hold 260,195 of the 262,144 bytes; this one would bring them to 264,198. The
    // limit of 100 messages is still far off, so the bytes are what refuses it.
    const PushAnswer refused = send(*request, full.endpoint);
    QCOMPARE(refused.status, 429);
    QVERIFY2(refused.reason.contains("this subscription's share is full"), refused.reason.constData());
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"its registration holds as many message bytes as one may"_s), callTimeout);

    const auto request2 = pushRequest(fine);
    QVERIFY(request2);
    QCOMPARE(send(*request2, fine.endpoint).status, 201);
}

// One process, over however many connections and names, holds at most 64
// registrations and 4 MiB of kept messages; another application still
// registers and gets its messages.
void tst_LoopbackDistributor::limitsEachProcess()
{
    QVERIFY(startDistributor());
    QProcess greedy;
    // Complaints of the program go straight to the test's own stderr, which leaves its stdout to
    // be read as lines.
    greedy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // 20 connections with 4 names each and one registration for each name make 80 calls. That is
    // below 16 for every connection and every application, so the process's limit of 64 is the
    // first one reached.
    greedy.start(QStringLiteral(CORVANE_GREEDY_PROCESS), {u"20"_s, u"4"_s});
    // The program runs until its input closes. A guard does this because a failing check returns
    // from the function at once, and the program must end then too.
    const auto stopGreedy = qScopeGuard([&] {
        greedy.closeWriteChannel();
        if (!greedy.waitForFinished(callTimeout))
            greedy.kill();
    });
    // Whole lines only: a read may end in the middle of one.
    QByteArray output;
    // Each poll first appends what has arrived and then looks for the end mark. If the program
    // ends early the wait stops as well, and the counts below fail instead of a long timeout.
    QTRY_VERIFY_WITH_TIMEOUT((output += greedy.readAll(), output.endsWith("done\n"))
                                 || greedy.state() == QProcess::NotRunning,
                             4 * callTimeout);
    const QStringList lines = QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts);
    QStringList endpoints;
    for (const QString &line : std::as_const(lines)) {
        // "endpoint " is 9 characters long, so mid(9) leaves the URL. A "no endpoint" line does
        // not begin with it and so is not counted.
        if (line.startsWith(u"endpoint "_s))
            endpoints << line.mid(9);
    }
    QCOMPARE(endpoints.size(), 64);
    QCOMPARE(lines.count(u"refused ACTION_REQUIRED"_s), 80 - 64);
    QVERIFY(logShows(u"its process made as many registrations as one process may, over whatever connections"_s));

    // 4003 bytes each, spread so that no registration's own share fills:
    // 4 MiB hold 1047 of them.
    Subscription anyKeys;
    // Register was given no encryption keys, so the distributor cannot tell whose keys a body was
    // made with, and one body from unrelated keys can go to all 64 endpoints.
    anyKeys.endpoint = endpoints.first();
    const auto request = pushRequest(anyKeys, pushMessage(QByteArray(3900, 'x')));
    QVERIFY(request);
    QCOMPARE(request->body.size(), 4003);
    int kept = 0;
    PushAnswer answer;
    for (int i = 0; i < 2000; ++i) {
        // Takes the endpoints in turn: 1047 messages over 64 registrations are 16 or 17 each,
        // about 68 KB, well below 256 KiB and 100 messages. The bound of 2000 only ends the loop
        // if no limit is met.
        answer = send(*request, endpoints.at(i % endpoints.size()));
        if (answer.status != 201)
            break;
        ++kept;
    }
    QCOMPARE(answer.status, 429);
    QVERIFY2(answer.reason.contains("this application's share is full"), answer.reason.constData());
    // 4,194,304 / 4003 is 1047.8, so 1047 messages fit and the next one is refused.
    QCOMPARE(kept, int(4 * 1024 * 1024 / 4003));
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"the registrations of its process hold as many message bytes"_s),
                             callTimeout);

    // This connector lives in the test's own process, so it counts apart from the greedy one,
    // whose share is still full at this point.
    TestConnector other(u"app"_s, application);
    Subscription subscription;
    QVERIFY(other.start());
    QVERIFY(!registerAndWait(other, subscription, 2, newToken()).isEmpty());
    QCOMPARE(deliver(subscription, pushMessage("still served")).status, 201);
    QTRY_COMPARE_WITH_TIMEOUT(other.calls(u"Message"_s).size(), 1, callTimeout);
    QCOMPARE(decryptedMessage(other.calls(u"Message"_s).first(), subscription), QByteArray("still served"));
}

// A registration neither registered again nor served for 30 days is
// forgotten, and its application told; one used within them stays.
void tst_LoopbackDistributor::expiresSilentRegistrations()
{
    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    const QString token = newToken();
    QVERIFY(startWithRegistration(connector, subscription, token));
    QCOMPARE(stopDistributor(), 0);
    constexpr qint64 day = 24 * 3600;

    // Shifts the distributor's clock by this many seconds, so 29 days pass without waiting. It is
    // an environment variable, so it takes effect with the next start.
    m_distributor->setEnvironmentVariable(u"CORVANE_LOOPBACK_CLOCK_OFFSET"_s, QString::number(29 * day));
    QVERIFY(startDistributor());
    QVERIFY(logShows(u"1 registrations"_s));
    // Built once and posted again after the expiry, where the same request must get a 404.
    const auto request = pushRequest(subscription);
    QVERIFY(request);
    connector.clearCalls();
    QCOMPARE(send(*request, subscription.endpoint).status, 201);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 1, callTimeout);
    QVERIFY(connector.calls(u"Unregistered"_s).isEmpty());
    QCOMPARE(stopDistributor(), 0);

    // Taking that message was the last sign of life: 30 days after it, it goes.
    m_distributor->setEnvironmentVariable(u"CORVANE_LOOPBACK_CLOCK_OFFSET"_s, QString::number(60 * day));
    m_distributor->clearLog();
    // The message was taken at day 29 and the clock now stands at day 60, so 31 silent days have
    // passed. Counted from the registration alone, it would be 60.
    QVERIFY(startDistributor());
    // The connector stayed on the bus all along and makes no call here; the distributor tells it
    // of the expiry by itself after the start.
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Unregistered"_s).size(), 1, callTimeout);
    QCOMPARE(connector.calls(u"Unregistered"_s).first().args.value(u"token"_s).toString(), token);
    QVERIFY(logShows(u"registration of org.example.chat expired"_s));
    QCOMPARE(send(*request, subscription.endpoint).status, 404);
}

void tst_LoopbackDistributor::forgetsApplication()
{
    QVERIFY(startDistributor());
    TestConnector chat(u"app"_s, application);
    TestConnector other(u"other"_s, u"org.example.other"_s);
    QVERIFY(chat.start() && other.start());
    QCOMPARE(registerWith(chat, 2, newToken()), succeeded);
    // Made through the other version, so that --forget has to find an application's registrations
    // of both kinds.
    QCOMPARE(registerWith(chat, 1, newToken()), succeeded);
    QCOMPARE(registerWith(other, 2, newToken()), succeeded);

    QByteArray output;
    QByteArray error;
    // Not behind a running distributor's back.
    QCOMPARE(m_distributor->run({u"--forget"_s, application}, &output, &error), 1);
    QVERIFY2(error.contains("stop it first") && error.trimmed().count('\n') == 0, error.constData());
    QCOMPARE(stopDistributor(), 0);

    QCOMPARE(m_distributor->run({u"--forget"_s, application}, &output, &error), 0);
    QCOMPARE(output, QByteArray("forgot 2 registrations of org.example.chat\n"));
    QCOMPARE(m_distributor->run({u"--list"_s}, &output, &error), 0);
    QCOMPARE(output.count('\n'), 1);
    // The space after the name makes sure that the whole name was matched, not just the start of a
    // longer one.
    QVERIFY2(output.startsWith("org.example.other "), output.constData());
    QVERIFY(startDistributor());
    QVERIFY(logShows(u"1 registrations"_s));
}

// What an application wrote can neither steer the terminal nor forge a line.
void tst_LoopbackDistributor::listEscapesApplicationText()
{
    QVERIFY(startDistributor());
    TestConnector connector(u"app"_s, application);
    QVERIFY(connector.start());
    // Holds a sequence that sets a terminal's title, one that clears the screen, a line break with
    // a made-up line after it, a quote and a backslash, the right-to-left override U+202E and the
    // control character U+0085.
    const QString hostile = u"\x1b]0;owned\x07\x1b[2J\r\nforged line \"x\" \\ \u202e\u0085"_s;
    QCOMPARE(registerWith(connector, 2, newToken(), {}, hostile), succeeded);
    QCOMPARE(registerWith(connector, 2, newToken(), {}, u"Chat ✓"_s), succeeded);
    QCOMPARE(stopDistributor(), 0);

    QByteArray output;
    QByteArray error;
    QCOMPARE(m_distributor->run({u"--list"_s}, &output, &error), 0);
    const QString listed = QString::fromUtf8(output);
    // One newline for each of the two registrations: the line break inside the description must
    // not add a third.
    QCOMPARE(listed.count(u'\n'), 2);
    for (const QChar c : listed) {
        // Goes by Unicode category and not by a list of known characters: U+0085 falls under
        // Other_Control and U+202E under Other_Format. The newline that ends each entry is the one
        // exception.
        const auto category = c.category();
        QVERIFY2(c == u'\n' || (category != QChar::Other_Control && category != QChar::Other_Format
                                && category != QChar::Separator_Line),
                 qPrintable(u"U+"_s + QString::number(c.unicode(), 16) + u" in --list"_s));
    }
    QVERIFY2(listed.contains(u"\"\\x1b]0;owned\\x07\\x1b[2J\\x0d\\x0aforged line \\\"x\\\" \\\\ \\u{202e}\\x85\""_s),
             qPrintable(listed));
    // Printable text outside ASCII stays readable; escaping it as well would pass the loop above
    // but not this check.
    QVERIFY2(listed.contains(u"\"Chat ✓\""_s), qPrintable(listed));
}

void tst_LoopbackDistributor::importsEarlierFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("imported");

    // 24 bytes make exactly 32 base64url characters. This is the part of the endpoint that senders
    // know, and the import must keep it.
    const QByteArray secret = QByteArray(24, 's').toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QByteArray body = QByteArray("kept body").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // In milliseconds, an hour ahead, so that the kept message is still alive when the application
    // registers.
    const QByteArray expires = QByteArray::number(QDateTime::currentMSecsSinceEpoch() + 3600 * 1000);
    QTest::newRow("distributor's file") << QByteArray(
        R"({"format": 1, "port": 0, "registrations": [{"token": "earlier-token", "service": "org.example.chat",)"
        R"( "description": "Chat", "vapid": "", "protocol": 2, "secret": ")" + secret + R"(",)"
        R"( "kept": [{"id": "earlier-id", "body": ")" + body + R"(", "expires": )" + expires + "}]}]}")
                                        << true;
    QTest::newRow("damaged") << QByteArray(R"({"format": 1, "registrations": [)") << false;
    QTest::newRow("another format") << QByteArray(R"({"format": 7, "port": 0, "registrations": []})") << false;
    // Well-formed JSON of the right format, but with an empty token, which Register would refuse
    // as well; the import has to check the content, not just the syntax.
    QTest::newRow("a registration that breaks a rule") << QByteArray(
        R"({"format": 1, "port": 0, "registrations": [{"token": "", "service": "org.example.chat",)"
        R"( "protocol": 2, "secret": ")" + secret + R"(", "kept": []}]})") << false;
}

// The JSON file of an earlier version is stored once and renamed; one that
// cannot be read stops the start with one line and stays as it was.
void tst_LoopbackDistributor::importsEarlierFile()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, imported);

    const QString directory = m_dataHome->path() + u"/corvane-loopback-distributor"_s;
    const QString path = directory + u"/registrations.json"_s;
    // The distributor has not run yet, so the test makes the directory in which the first start
    // looks for the file.
    QVERIFY(QDir().mkpath(directory));
    QFile json(path);
    QVERIFY(json.open(QIODevice::WriteOnly));
    QCOMPARE(json.write(file), file.size());
    json.close();

    if (!imported) {
        QVERIFY(!startDistributor());
        QCOMPARE(m_distributor->exitCode(), 1);
        QCOMPARE(m_distributor->log().trimmed().count(u'\n'), 0);
        // A file that does not parse and one of another format share the first wording, while a
        // registration that breaks a rule gets the second. Both name the path.
        QVERIFY2(logShows(path + u" is damaged or of another format"_s) || logShows(path + u" holds a damaged"_s),
                 qPrintable(m_distributor->log()));
        QVERIFY(QFile::exists(path));
        QVERIFY(!QFile::exists(path + u".imported"_s));
        return;
    }
    QVERIFY(startDistributor());
    QVERIFY(logShows(u"1 registrations"_s));
    QVERIFY(!QFile::exists(path));
    QVERIFY(QFile::exists(path + u".imported"_s));
    TestConnector connector(u"app"_s, application);
    QVERIFY(connector.start());
    QCOMPARE(registerWith(connector, 2, u"earlier-token"_s), succeeded);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 1, callTimeout);
    const QString secret = QString::fromLatin1(
        QByteArray(24, 's').toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The imported secret ends the endpoint, so the token part of a URL handed out earlier is
    // still known.
    QVERIFY(connector.calls(u"NewEndpoint"_s).first().args.value(u"endpoint"_s).toString().endsWith(secret));
    // Compared as raw bytes: the body in the file was never encrypted, and the distributor passes
    // it on without looking inside.
    QCOMPARE(connector.calls(u"Message"_s).first().args.value(u"message"_s).toByteArray(), QByteArray("kept body"));
    QCOMPARE(connector.calls(u"Message"_s).first().args.value(u"id"_s).toString(), u"earlier-id"_s);
}

// What an import brings is held to the limits a distributor keeps for
// registrations that come one by one; the rest is left out with one line.
void tst_LoopbackDistributor::importKeepsTheLimits()
{
    const QString directory = m_dataHome->path() + u"/corvane-loopback-distributor"_s;
    const QString path = directory + u"/registrations.json"_s;
    QVERIFY(QDir().mkpath(directory));
    const auto encoded = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    // A double holds a time in milliseconds exactly, as it is far below 2^53.
    const double expires = double(QDateTime::currentMSecsSinceEpoch() + 3600 * 1000);
    QJsonArray registrations;
    // 17 registrations, the first with 101 kept messages: each number is one over its limit, so
    // the import has to leave out one of each.
    for (int i = 0; i < 17; ++i) {
        QJsonArray kept;
        for (int m = 0; m < (i == 0 ? 101 : 0); ++m)
            kept.append(QJsonObject{{u"id"_s, u"id%1"_s.arg(m)}, {u"body"_s, encoded("kept")}, {u"expires"_s, expires}});
        // Each secret repeats one letter, from a to q, so all of them differ and no endpoint
        // occurs twice.
        registrations.append(QJsonObject{{u"token"_s, u"token-%1"_s.arg(i)}, {u"service"_s, application},
                                         {u"protocol"_s, 2}, {u"secret"_s, encoded(QByteArray(24, char('a' + i)))},
                                         {u"kept"_s, kept}});
    }
    QFile json(path);
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(QJsonObject{{u"format"_s, 1}, {u"port"_s, 0}, {u"registrations"_s, registrations}})
                   .toJson());
    json.close();

    QVERIFY(startDistributor());
    QVERIFY2(logShows(u"importing %1: 1 registrations and 1 kept messages over the distributor's limits left out"_s
                          .arg(path)), qPrintable(m_distributor->log()));
    QVERIFY(logShows(u"16 registrations"_s));
    TestConnector connector(u"app"_s, application);
    QVERIFY(connector.start());
    connector.setAcknowledging(false);
    // A known token, so it does not count as a further registration and succeeds though the
    // application already has 16.
    QCOMPARE(registerWith(connector, 2, u"token-0"_s), succeeded);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 100, callTimeout);
    // The application is at its limit, as if it had registered them all.
    QCOMPARE(registerWith(connector, 2, newToken()), u"ACTION_REQUIRED"_s);
}

// A full disk fails what it could not store, and loses nothing that was
// stored: no message answered 201, no registration, across a SIGKILL. An
// unregistration is confirmed once it is stored, which is when there is
// room again.
void tst_LoopbackDistributor::keepsEverythingOnFullDisk()
{
    const QString directory = m_dataHome->path() + u"/corvane-loopback-distributor"_s;
    QString why;
    // Mounted before the first start, so that the store is created on the small disk. Where the
    // test may not mount, it is skipped with the reason.
    if (!mountPrivateTmpfs(directory, 1024, &why))
        QSKIP(qPrintable(why));
    // Runs on each way out, failed checks included. The distributor may still have its files open
    // then, since cleanup() ends it later, and MNT_DETACH takes the mount away even so.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(directory).constData(), MNT_DETACH); });

    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    const QString token = newToken();
    QVERIFY(startWithRegistration(connector, subscription, token));
    Subscription leaving;
    const QString leavingToken = newToken();
    // The second registration is there to be given up while the disk is full.
    QVERIFY(!registerAndWait(connector, leaving, 2, leavingToken).isEmpty());
    connector.setAcknowledging(false);
    QVERIFY(sendUnacknowledged(connector, subscription, pushMessage("before the disk filled")));

    const QString filler = directory + u"/filler"_s;
    QVERIFY(fillFilesystem(filler) > 0);
    const auto request = pushRequest(subscription, pushMessage(QByteArray(3000, 'y')));
    QVERIFY(request);
    // Starts with the message stored before the disk filled, which has to survive along with those
    // accepted from here on.
    QSet<QByteArray> accepted{connector.calls(u"Message"_s).first().args.value(u"id"_s).toString().toLatin1()};
    QSet<QByteArray> refused;
    for (int i = 0; i < 60 && refused.size() < 3; ++i) {
        const PushAnswer answer = send(*request, subscription.endpoint);
        // Both answers are possible, as the store's files may have some space of their own left
        // when the disk has none. What matters is that a 201 is given for a stored message only,
        // which the end of the test checks.
        QVERIFY2(answer.status == 201 || answer.status == 507, qPrintable(QString::number(answer.status)));
        // sizeof counts the closing zero byte, so minus 1 gives 9, the length of "/message/", and
        // mid() leaves the id, in the form in which the connector records it.
        if (answer.status == 201)
            accepted.insert(answer.location.mid(qsizetype(sizeof("/message/") - 1)));
        else
            refused.insert(answer.reason);
    }
    QCOMPARE(refused.size() > 0, true);
    QVERIFY2((*refused.cbegin()).contains("disk is full"), (*refused.cbegin()).constData());
    QVERIFY(logShows(u"warning: 1 messages refused: cannot store the messages"_s));
    // A new token needs a new record, which cannot be written now; the application must hear that
    // it failed.
    QCOMPARE(registerWith(connector, 2, newToken()), u"INTERNAL_ERROR"_s);
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"registration of org.example.chat failed"_s), callTimeout);

    // Not told Unregistered while the store cannot forget it; told once it can.
    connector.unregister2({{u"token"_s, leavingToken}});
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"unregistration of org.example.chat not stored, tried again later"_s),
                             callTimeout);
    // A wrong Unregistered, sent at once, would come before the distributor's
    // answer to a call made after it.
    QDBusPendingCallWatcher ping(connector.connection().asyncCall(QDBusMessage::createMethodCall(
        TestConnector::distributorName, u"/"_s, u"org.freedesktop.DBus.Peer"_s, u"Ping"_s)));
    QSignalSpy pinged(&ping, &QDBusPendingCallWatcher::finished);
    QVERIFY(pinged.isValid());
    QVERIFY(pinged.wait(callTimeout));
    QVERIFY2(!ping.isError(), qPrintable(ping.error().message()));
    QVERIFY(connector.calls(u"Unregistered"_s).isEmpty());
    // Making room is all the test does here. The distributor has to try the unregistration again
    // by itself, and tells the application after that.
    QVERIFY(QFile::remove(filler));
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Unregistered"_s).size(), 1, callTimeout);
    QCOMPARE(connector.calls(u"Unregistered"_s).first().args.value(u"token"_s).toString(), leavingToken);

    // Filled once more, so that the kill hits a distributor with a full disk under it; the room
    // comes back before the restart.
    QVERIFY(fillFilesystem(filler) > 0);
    QVERIFY(m_distributor->kill());
    QVERIFY(QFile::remove(filler));
    m_distributor->clearLog();
    QVERIFY(startDistributor());
    // One registration and not two: the one given up stays gone, and the other survived the kill.
    QVERIFY2(logShows(u", 1 registrations in"_s), qPrintable(m_distributor->log()));
    connector.clearCalls();
    connector.setAcknowledging(true);
    QCOMPARE(registerAndWait(connector, subscription, 2, token), subscription.endpoint);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), accepted.size(), callTimeout);
    QSet<QByteArray> resent;
    for (const TestConnector::Call &call : connector.calls(u"Message"_s))
        resent.insert(call.args.value(u"id"_s).toString().toLatin1());
    // The count alone would also fit one message that came twice and another that was lost;
    // comparing the ids rules that out.
    QCOMPARE(resent, accepted);
    QCOMPARE(send(*request, leaving.endpoint).status, 404);
}

// A first start on a full disk fails with one line and leaves nothing that
// the next start, with room, would refuse.
void tst_LoopbackDistributor::firstStartOnFullDisk()
{
    const QString directory = m_dataHome->path() + u"/corvane-loopback-distributor"_s;
    QString why;
    if (!mountPrivateTmpfs(directory, 256, &why))
        QSKIP(qPrintable(why));
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(directory).constData(), MNT_DETACH); });
    const QString filler = directory + u"/filler"_s;
    // Filled before the distributor ever ran, so that creating the store is what fails.
    QVERIFY(fillFilesystem(filler) > 0);

    QVERIFY(!startDistributor());
    QCOMPARE(m_distributor->exitCode(), 1);
    QCOMPARE(m_distributor->log().trimmed().count(u'\n'), 0);
    QVERIFY2(logShows(u"full"_s), qPrintable(m_distributor->log()));

    QVERIFY(QFile::remove(filler));
    m_distributor->clearLog();
    // Runs in the same directory, with whatever the failed start left there, and must not trip
    // over it.
    QVERIFY2(startDistributor(), qPrintable(m_distributor->log()));
    TestConnector connector(u"app"_s, application);
    QVERIFY(connector.start());
    QCOMPARE(registerWith(connector, 2, newToken()), succeeded);
    QCOMPARE(stopDistributor(), 0);
    QVERIFY(logShows(u"stopped, 1 registrations saved"_s));
}

// 600 clients that send their heads a byte every 2 s take every connection
// there is and start again when closed; every real push still gets through.
void tst_LoopbackDistributor::admitsPushesPastSlowConnections()
{
    rlimit files = {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &files), 0);
    // Raises the soft limit to 4096 or the hard limit, whichever is less, and never lowers it:
    // 1024 with a high hard limit becomes 4096, while 8192 stays. The distributor is started
    // afterwards and inherits it.
    files.rlim_cur = qMax<rlim_t>(files.rlim_cur, qMin<rlim_t>(files.rlim_max, 4096));
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 1024)
        QSKIP("fewer than 1024 file descriptors for the slow clients");

    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    QVERIFY(startWithRegistration(connector, subscription, newToken()));
    struct SlowClient
    {
        std::unique_ptr<QTcpSocket> socket;
        int sent = 0;
    };
    std::vector<SlowClient> slow(600);
    // Used for the first connection and for each later one. The old socket is dropped with its
    // state, and the count starts again at the first byte of the head.
    const auto connectSlow = [this](SlowClient &client) {
        client.socket = std::make_unique<QTcpSocket>();
        client.sent = 0;
        client.socket->connectToHost(QHostAddress::LocalHost, m_port);
    };
    int reconnects = 0;
    for (SlowClient &client : slow)
        connectSlow(client);
    QTimer dribble;
    dribble.setInterval(2000);
    // 52 bytes, which take 104 s at one every 2 s, and no empty line at the end, so the
    // distributor never sees a complete request head from these clients.
    const QByteArray head = "POST /message?token=slow HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    connect(&dribble, &QTimer::timeout, this, [&] {
        for (SlowClient &client : slow) {
            // A client that was closed connects again at the next tick, so the pressure does not
            // fade. One that is still connecting matches neither branch and is left for a later
            // tick.
            if (client.socket->state() == QAbstractSocket::UnconnectedState) {
                connectSlow(client);
                ++reconnects;
            } else if (client.socket->state() == QAbstractSocket::ConnectedState) {
                client.socket->write(head.mid(client.sent++ % head.size(), 1));
            }
        }
    });
    dribble.start();
    // The limit is reached once the distributor closes a slow client to let
    // another in.
    QTRY_VERIFY_WITH_TIMEOUT(reconnects > 0 || std::any_of(slow.cbegin(), slow.cend(), [](const SlowClient &client) {
        return client.socket->state() == QAbstractSocket::UnconnectedState;
    }), callTimeout);

    const auto request = pushRequest(subscription);
    QVERIFY(request);
    QElapsedTimer timer;
    timer.start();
    int pushes = 0;
    // 8 s of pushes, each after a pause of 200 ms, make 40 at the most. send() and qWait() both
    // run the event loop, so the slow clients keep sending and reconnecting all the while.
    while (!timer.hasExpired(8000)) {
        const PushAnswer answer = send(*request, subscription.endpoint);
        QCOMPARE(answer.status, 201);
        ++pushes;
        QTest::qWait(200);
    }
    dribble.stop();
    // Each push answered 201 has to reach the application too, so none was merely accepted and
    // then lost among the slow connections.
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), pushes, callTimeout);
    QVERIFY2(reconnects > 0, "no slow client was ever closed: the limit was not reached");
    qInfo("%d pushes answered 201 past 600 slow clients, which connected again %d times", pushes, reconnects);
}

// Two distributors on one bus, each under a name and with a store of its
// own: what is registered with one is not the other's.
void tst_LoopbackDistributor::servesUnderOtherNames()
{
    // Shares the data home of the first one on purpose: the directory of a store takes its name
    // from --name, so the two must not meet.
    DistributorProcess second(m_dataHome->path());
    QVERIFY(startDistributor({u"--name"_s, u"first"_s}));
    QVERIFY2(second.start({u"--name"_s, u"second"_s}), qPrintable(second.log()));
    QVERIFY(second.port() != m_port);
    QVERIFY(logShows(u"serving org.unifiedpush.Distributor.first, "_s));
    QVERIFY(second.logShows(u"serving org.unifiedpush.Distributor.second, "_s));

    TestConnector connector(u"app"_s, application);
    QVERIFY(connector.start());
    connector.setDistributor(u"org.unifiedpush.Distributor.first"_s);
    Subscription viaFirst;
    // Each distributor listens on its own port, so the start of the endpoint tells which of the
    // two answered.
    QVERIFY(registerAndWait(connector, viaFirst, 2, newToken()).startsWith(u"http://127.0.0.1:%1/"_s.arg(m_port)));
    connector.setDistributor(u"org.unifiedpush.Distributor.second"_s);
    Subscription viaSecond;
    QVERIFY(registerAndWait(connector, viaSecond, 2, newToken())
                .startsWith(u"http://127.0.0.1:%1/"_s.arg(second.port())));

    QByteArray output;
    QByteArray error;
    // Listing works while that distributor runs, unlike --forget, and shows the registration made
    // with it alone.
    QCOMPARE(m_distributor->run({u"--name"_s, u"first"_s, u"--list"_s}, &output, &error), 0);
    QCOMPARE(output.count('\n'), 1);
    QVERIFY2(output.contains(viaFirst.endpoint.toUtf8()), output.constData());
    // Without --name the default store is meant, which no distributor in this test has filled; an
    // empty list is still a success.
    QCOMPARE(m_distributor->run({u"--list"_s}, &output, &error), 0);
    QCOMPARE(output, QByteArray());
    QVERIFY(QFile::exists(m_dataHome->path() + u"/corvane-loopback-distributor-second/registrations.sqlite"_s));

    // Each breaks the rules for a D-Bus name in its own way: a space, an element that starts with
    // a digit, an empty element, and a slash, which would also lead out of the data directory.
    for (const QString &name : {u"has space"_s, u"9digit"_s, u"a..b"_s, u"../up"_s}) {
        QCOMPARE(m_distributor->run({u"--name"_s, name, u"--list"_s}, &output, &error), 1);
        QVERIFY2(error.contains("--name needs a suffix"), error.constData());
    }
    // Only m_distributor is ended by cleanup(), so the second one is stopped here, where its exit
    // code can be checked.
    QCOMPARE(second.stop(), 0);
}

CORVANE_DBUS_TEST_MAIN(tst_LoopbackDistributor)

#include "tst_loopbackdistributor.moc"
