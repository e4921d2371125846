// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-loopback-distributor as applications and senders meet it: the
// program runs as a separate process on the test's private bus, with its data
// directory in a fresh temporary directory per test; applications are
// TestConnector objects on connections of their own (and one program that
// only D-Bus activation starts); pushes are requests that web-push made.

#include "dbustestmain.h"
#include "distributorprocess.h"
#include "testconnector.h"
#include "webpushsender.h"

#include <Corvane/contentencryption.h>

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>
#include <QtNetwork/QTcpServer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <signal.h>
#include <sys/stat.h>

#include <memory>

using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

// Outer bounds only; everything is awaited as a condition.
constexpr int startTimeout = 20000;
constexpr int callTimeout = 15000;

const QString application = u"org.example.chat"_s;
const QString succeeded = u"REGISTRATION_SUCCEEDED"_s;

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString newToken()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A Web Push subscription of the application's: keys and the endpoint.
struct Subscription
{
    Corvane::ContentEncryption keys = Corvane::ContentEncryption::generateKeys();
    QString endpoint;

    PushTarget target() const { return {endpoint, keys.publicKey(), keys.authSecret()}; }
};

// The second a TestConnector recorded one Message; the plain text is what
// the subscription's keys decrypt.
QByteArray decryptedMessage(const TestConnector::Call &call, const Subscription &subscription)
{
    return subscription.keys.decrypt(call.args.value(u"message"_s).toByteArray());
}

// A connector on a connection of its own that answers Message with a value
// that is not a{sv}, as a broken or hostile application might.
class WrongReplyConnector : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QVariantList arguments = message.arguments();
        if (message.member() == u"NewEndpoint" && message.signature() == u"a{sv}")
            endpoint = qdbus_cast<QVariantMap>(arguments.constFirst().value<QDBusArgument>())
                           .value(u"endpoint"_s).toString();
        else if (message.member() == u"Message")
            ++messages;
        connection.send(message.createReply(QVariant::fromValue(QList<int>{1, 2, 3})));
        return true;
    }

    QString endpoint;
    int messages = 0;
};

} // namespace

class tst_LoopbackDistributor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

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
    void limitsRegistrationsPerApplication();
    void survivesWrongAcknowledgement();
    void keepsRegistrationsAcrossRestart();
    void refusesTakenPort();
    void unregisters_data();
    void unregisters();
    void activatesStoppedApplication();
    void options();

private:
    bool startDistributor(const QStringList &arguments = {})
    {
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
    bool sendUnacknowledged(TestConnector &connector, const Subscription &subscription, const QString &payload,
                            const QStringList &options = {});

    std::optional<PushRequest> webPushRequest(const Subscription &subscription, const QStringList &options = {})
    {
        return m_sender.request(subscription.target(), options);
    }
    PushAnswer send(const PushRequest &request, const QString &endpoint) { return m_sender.send(request, endpoint); }
    bool sendWithWebPush(const Subscription &subscription, const QString &payload, const QStringList &options = {})
    {
        return m_sender.sendWithWebPush(subscription.target(), payload, options);
    }

    std::unique_ptr<QTemporaryDir> m_dataHome;
    std::unique_ptr<DistributorProcess> m_distributor;
    quint16 m_port = 0;
    WebPushSender m_sender;
};

void tst_LoopbackDistributor::initTestCase()
{
    QVERIFY(PrivateBus::instance());
    QVERIFY(QFile::exists(DistributorProcess::program()));
}

void tst_LoopbackDistributor::init()
{
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    m_dataHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataHome->isValid());
    m_distributor = std::make_unique<DistributorProcess>(m_dataHome->path());
}

void tst_LoopbackDistributor::cleanup()
{
    if (QTest::currentTestFailed())
        qInfo("distributor log:\n%s", qPrintable(m_distributor->log()));
    m_distributor.reset();
}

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
    if (!vapidKey.isEmpty())
        args.insert(u"vapid"_s, vapidKey);
    const QVariantMap answer = connector.register2(args);
    return answer.value(u"success"_s) == succeeded ? succeeded : answer.value(u"reason"_s).toString();
}

QString tst_LoopbackDistributor::registerAndWait(TestConnector &connector, Subscription &subscription, int version,
                                                 const QString &token, const QString &vapidKey)
{
    const qsizetype before = connector.calls(u"NewEndpoint"_s).size();
    if (registerWith(connector, version, token, vapidKey) != succeeded)
        return {};
    if (!QTest::qWaitFor([&] { return connector.calls(u"NewEndpoint"_s).size() > before; }, callTimeout))
        return {};
    subscription.endpoint = connector.calls(u"NewEndpoint"_s).constLast().args.value(u"endpoint"_s).toString();
    return subscription.endpoint;
}

bool tst_LoopbackDistributor::startWithRegistration(TestConnector &connector, Subscription &subscription,
                                                    const QString &token, int version, const QString &vapidKey)
{
    return startDistributor() && connector.start()
        && !registerAndWait(connector, subscription, version, token, vapidKey).isEmpty();
}

bool tst_LoopbackDistributor::sendUnacknowledged(TestConnector &connector, const Subscription &subscription,
                                                 const QString &payload, const QStringList &options)
{
    connector.setAcknowledging(false);
    const qsizetype before = connector.calls(u"Message"_s).size();
    const int keptBefore = m_distributor->logCount(u"does not acknowledge it: kept"_s);
    return sendWithWebPush(subscription, payload, options)
        && QTest::qWaitFor([&] { return connector.calls(u"Message"_s).size() > before; }, callTimeout)
        && QTest::qWaitFor([&] {
               return m_distributor->logCount(u"does not acknowledge it: kept"_s) > keptBefore;
           }, callTimeout);
}

#define REQUIRE_WEBPUSH() \
    do { \
        if (!m_sender.isAvailable()) \
            QSKIP("npm or node not found at configure time: no web-push sender"); \
    } while (false)

void tst_LoopbackDistributor::registersInEitherVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("withVapid");
    QTest::newRow("Distributor2") << 2 << false;
    QTest::newRow("Distributor2 with VAPID") << 2 << true;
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
    QCOMPARE(first.version, version);
    QCOMPARE(first.sender, connector.connection().interface()->serviceOwner(TestConnector::distributorName).value());
    QCOMPARE(first.args.value(u"token"_s).toString(), token);
    const QString endpoint = first.args.value(u"endpoint"_s).toString();
    // At least 160 random bits, URL-safe.
    const QRegularExpression form(u"^http://127\\.0\\.0\\.1:%1/message\\?token=[A-Za-z0-9_-]{27,}$"_s.arg(m_port));
    QVERIFY2(form.match(endpoint).hasMatch(), qPrintable(endpoint));

    // A known token gets its endpoint again; another token another one.
    QCOMPARE(registerWith(connector, version, token, vapidKey), succeeded);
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
    QCOMPARE(stopDistributor(), 0);
}

void tst_LoopbackDistributor::requiresVapid_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("withVapid");
    QTest::addColumn<QString>("answer");
    QTest::newRow("Distributor2 without key") << 2 << false << u"VAPID_REQUIRED"_s;
    QTest::newRow("Distributor2 with key") << 2 << true << succeeded;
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
    const QString longText = QString(101, u'x');
    const QString pointOffCurve = base64Url(QByteArray(1, '\x04') + QByteArray(64, '\x01'));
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
    QTest::newRow("token of 51 two-byte characters")
        << 2 << args({{u"service"_s, application}, {u"token"_s, QString(51, QChar(0xe9))}}) << QStringList()
        << u"token is empty or over 100 bytes"_s;
    QTest::newRow("service not a bus name") << 2 << args({{u"service"_s, u"chat"_s}, {u"token"_s, token}})
                                            << QStringList() << u"service is not a well-known bus name"_s;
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
        QCOMPARE(answer.value(u"success"_s).toString(), u"REGISTRATION_FAILED"_s);
        QCOMPARE(answer.value(u"reason"_s).toString(), u"INTERNAL_ERROR"_s);
    } else {
        QCOMPARE(connector.register1(positional.at(0), positional.at(1), positional.at(2)),
                 (QStringList{u"REGISTRATION_FAILED"_s, u"INTERNAL_ERROR"_s}));
    }
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"warning: Register (Distributor%1) from "_s.arg(version)), callTimeout);
    QVERIFY2(logShows(problem), qPrintable(m_distributor->log()));
    QCOMPARE(m_distributor->logCount(u"warning:"_s), 1);

    // Nothing was stored or announced: a valid registration afterwards is the
    // first and only thing the connector hears of.
    const QString token = newToken();
    QCOMPARE(registerWith(connector, 2, token), succeeded);
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls().size(), 1, callTimeout);
    QCOMPARE(connector.calls().first().args.value(u"token"_s).toString(), token);
    QCOMPARE(stopDistributor(), 0);
    QVERIFY(logShows(u"stopped, 1 registrations saved"_s));
}

void tst_LoopbackDistributor::refusesForeignCallers()
{
    REQUIRE_WEBPUSH();
    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    const QString token = newToken();
    QVERIFY(startWithRegistration(connector, subscription, token));

    // Another process on the bus, with a name of its own.
    TestConnector intruder(u"intruder"_s, u"org.example.intruder"_s);
    QVERIFY(intruder.start());
    QCOMPARE(intruder.register2({{u"service"_s, application}, {u"token"_s, newToken()}}).value(u"reason"_s),
             u"INTERNAL_ERROR"_s);
    QCOMPARE(intruder.register2({{u"service"_s, application}, {u"token"_s, token}}).value(u"reason"_s),
             u"INTERNAL_ERROR"_s);
    QCOMPARE(intruder.register1(application, token, {}).value(1), u"INTERNAL_ERROR"_s);
    // Under its own name it still cannot take the application's token.
    QCOMPARE(registerWith(intruder, 2, token), u"INTERNAL_ERROR"_s);
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"its token belongs to another application"_s), callTimeout);
    intruder.unregister2({{u"token"_s, token}});
    intruder.unregister1(token);
    QTRY_COMPARE_WITH_TIMEOUT(m_distributor->logCount(u"ignored: it does not own org.example.chat"_s), 2,
                              callTimeout);
    QCOMPARE(m_distributor->logCount(u"refused: it does not own org.example.chat"_s), 3);

    // The registration is whole: same endpoint, messages still come.
    QVERIFY(sendWithWebPush(subscription, u"still here"_s));
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 1, callTimeout);
    QCOMPARE(decryptedMessage(connector.calls(u"Message"_s).first(), subscription), QByteArray("still here"));
    QVERIFY(connector.calls(u"Unregistered"_s).isEmpty());
    QCOMPARE(connector.calls(u"NewEndpoint"_s).size(), 1);
    QVERIFY(intruder.calls().isEmpty());
}

void tst_LoopbackDistributor::endpointStatuses_data()
{
    QTest::addColumn<bool>("registerVapid");    // the registration carries the server's key
    QTest::addColumn<QStringList>("options");   // for webpushrequest.js
    QTest::addColumn<QString>("alteration");    // what the test changes in web-push's request
    QTest::addColumn<int>("status");

    QTest::newRow("aes128gcm") << false << QStringList() << QString() << 201;
    QTest::newRow("with Urgency") << false << QStringList{u"--urgency=high"_s} << QString() << 201;
    QTest::newRow("TTL 0") << false << QStringList{u"--ttl=0"_s} << QString() << 201;
    QTest::newRow("signed, no key registered") << false << QStringList{u"vapid"_s} << QString() << 201;
    QTest::newRow("unknown token") << false << QStringList() << u"token"_s << 404;
    QTest::newRow("no Content-Encoding") << false << QStringList() << u"no coding"_s << 400;
    QTest::newRow("aesgcm") << false << QStringList{u"--encoding=aesgcm"_s} << QString() << 400;
    QTest::newRow("4097 bytes") << false << QStringList() << u"4097 bytes"_s << 413;
    QTest::newRow("GET") << false << QStringList() << u"GET"_s << 405;
    QTest::newRow("PUT") << false << QStringList() << u"PUT"_s << 405;
    QTest::newRow("VAPID signed") << true << QStringList{u"vapid"_s} << QString() << 201;
    QTest::newRow("VAPID no Authorization") << true << QStringList() << QString() << 401;
    QTest::newRow("VAPID other key") << true << QStringList{u"other vapid"_s} << QString() << 403;
    QTest::newRow("VAPID expired") << true
                                   << QStringList{u"vapid"_s, u"--expiration=%1"_s.arg(QDateTime::currentSecsSinceEpoch() - 60)}
                                   << QString() << 403;
    QTest::newRow("VAPID other audience") << true << QStringList{u"vapid"_s, u"--audience=http://127.0.0.1:1"_s}
                                          << QString() << 403;
    QTest::newRow("VAPID signature altered") << true << QStringList{u"vapid"_s} << u"signature"_s << 403;
}

void tst_LoopbackDistributor::endpointStatuses()
{
    QFETCH(bool, registerVapid);
    QFETCH(QStringList, options);
    QFETCH(QString, alteration);
    QFETCH(int, status);
    REQUIRE_WEBPUSH();
    const auto serverKeys = m_sender.newVapidKeys();
    const auto otherKeys = m_sender.newVapidKeys();
    QVERIFY(serverKeys && otherKeys);
    QStringList senderOptions;
    for (const QString &option : std::as_const(options)) {
        if (option == u"vapid"_s || option == u"other vapid"_s) {
            const VapidKeys &keys = option == u"vapid"_s ? *serverKeys : *otherKeys;
            senderOptions << u"--vapid-pubkey=%1"_s.arg(keys.publicKey) << u"--vapid-pvtkey=%1"_s.arg(keys.privateKey);
        } else {
            senderOptions << option;
        }
    }

    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    QVERIFY(startWithRegistration(connector, subscription, newToken(), 2,
                                  registerVapid ? serverKeys->publicKey : QString()));

    auto request = webPushRequest(subscription, QStringList{u"--payload=the row's message"_s} + senderOptions);
    QVERIFY(request);
    QString endpoint = subscription.endpoint;
    if (alteration == u"token"_s) {
        endpoint.chop(1);
        endpoint += subscription.endpoint.endsWith(u'A') ? u'B' : u'A';
    } else if (alteration == u"no coding"_s) {
        request->removeHeader("Content-Encoding");
    } else if (alteration == u"4097 bytes"_s) {
        request->body.append(QByteArray(4097 - request->body.size(), '\0'));
    } else if (alteration == u"GET"_s || alteration == u"PUT"_s) {
        request->method = alteration.toLatin1();
    } else if (alteration == u"signature"_s) {
        QByteArray authorization = request->header("Authorization");
        // Inside the signature, where every bit of the character counts.
        const qsizetype signature = authorization.lastIndexOf('.', authorization.indexOf(',')) + 1;
        QVERIFY(signature > 1);
        authorization[signature + 10] = authorization[signature + 10] == 'A' ? 'B' : 'A';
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
        auto follower = webPushRequest(subscription, {u"--payload=after"_s, u"--vapid-pubkey=%1"_s.arg(serverKeys->publicKey),
                                                      u"--vapid-pvtkey=%1"_s.arg(serverKeys->privateKey)});
        QVERIFY(follower);
        QCOMPARE(send(*follower, subscription.endpoint).status, 201);
        QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 1, callTimeout);
        QCOMPARE(decryptedMessage(connector.calls(u"Message"_s).first(), subscription), QByteArray("after"));
    }
}

void tst_LoopbackDistributor::resendsKeptMessages()
{
    REQUIRE_WEBPUSH();
    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    const QString token = newToken();
    QVERIFY(startWithRegistration(connector, subscription, token));

    QVERIFY(sendUnacknowledged(connector, subscription, u"kept"_s));
    const QString id = connector.calls(u"Message"_s).first().args.value(u"id"_s).toString();
    QVERIFY(!id.isEmpty());

    // Not acknowledged: sent again, after the endpoint, at the next Register.
    connector.clearCalls();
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
    QVERIFY(sendWithWebPush(subscription, u"fresh"_s));
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls().size(), 2, callTimeout);
    QCOMPARE(connector.calls().at(0).method, u"NewEndpoint"_s);
    QCOMPARE(decryptedMessage(connector.calls().at(1), subscription), QByteArray("fresh"));
    QVERIFY(connector.calls().at(1).args.value(u"id"_s).toString() != id);
}

void tst_LoopbackDistributor::dropsExpiredMessages()
{
    REQUIRE_WEBPUSH();
    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    const QString token = newToken();
    QVERIFY(startWithRegistration(connector, subscription, token));

    // TTL 0 (RFC 8030 section 5.2): delivered now if it can be, never kept.
    QVERIFY(sendUnacknowledged(connector, subscription, u"now or never"_s, {u"--ttl=0"_s}));

    connector.clearCalls();
    connector.setAcknowledging(true);
    QCOMPARE(registerWith(connector, 2, token), succeeded);
    QVERIFY(sendWithWebPush(subscription, u"later"_s));
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 1, callTimeout);
    QCOMPARE(decryptedMessage(connector.calls(u"Message"_s).first(), subscription), QByteArray("later"));
    QCOMPARE(connector.calls().first().method, u"NewEndpoint"_s);
    QVERIFY(logShows(u"1 kept messages for org.example.chat expired"_s));
}

void tst_LoopbackDistributor::keepsAtMostHundredMessages()
{
    REQUIRE_WEBPUSH();
    TestConnector connector(u"app"_s, application);
    Subscription subscription;
    QVERIFY(startWithRegistration(connector, subscription, newToken()));
    connector.setAcknowledging(false);

    // One request of web-push's, sent again and again: the service has no
    // reason to tell the copies apart.
    const auto request = webPushRequest(subscription);
    QVERIFY(request);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(send(*request, subscription.endpoint).status, 201);
    const PushAnswer refused = send(*request, subscription.endpoint);
    QCOMPARE(refused.status, 429);
    QVERIFY(!refused.reason.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(connector.calls(u"Message"_s).size(), 100, callTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"100 messages wait for acknowledgement"_s), callTimeout);
}

// One application cannot make the distributor hold registrations without end.
void tst_LoopbackDistributor::limitsRegistrationsPerApplication()
{
    TestConnector connector(u"app"_s, application);
    QVERIFY(startDistributor() && connector.start());
    for (int i = 0; i < 16; ++i)
        QCOMPARE(registerWith(connector, 2, newToken()), succeeded);
    QCOMPARE(registerWith(connector, 2, newToken()), u"ACTION_REQUIRED"_s);
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"refused: it has as many registrations as one application may"_s),
                             callTimeout);
    QVERIFY(m_distributor->isRunning());
}

// A Message reply that is not a{sv} is no acknowledgement, and must not take
// the distributor down: the message stays kept for the next registration.
void tst_LoopbackDistributor::survivesWrongAcknowledgement()
{
    REQUIRE_WEBPUSH();
    QVERIFY(startDistributor());
    QDBusConnection bus = QDBusConnection::connectToBus(PrivateBus::instance()->address(), u"wrong-reply"_s);
    QVERIFY(bus.isConnected());
    WrongReplyConnector wrong;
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

    QVERIFY(sendWithWebPush(subscription, u"never acknowledged"_s));
    QTRY_COMPARE_WITH_TIMEOUT(wrong.messages, 1, callTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"does not acknowledge it: kept"_s), callTimeout);
    QVERIFY(m_distributor->isRunning());
    QCOMPARE(stopDistributor(), 0);
    bus.unregisterObject(u"/org/unifiedpush/Connector"_s);
    QDBusConnection::disconnectFromBus(u"wrong-reply"_s);
}

void tst_LoopbackDistributor::keepsRegistrationsAcrossRestart()
{
    REQUIRE_WEBPUSH();
    QVERIFY(startDistributor());
    const quint16 firstPort = m_port;
    auto connector = std::make_unique<TestConnector>(u"app"_s, application);
    QVERIFY(connector->start());
    Subscription subscription;
    const QString token = newToken();
    const auto keys = m_sender.newVapidKeys();
    QVERIFY(keys);
    const QString endpoint = registerAndWait(*connector, subscription, 2, token, keys->publicKey);
    QVERIFY(!endpoint.isEmpty());
    Subscription oldStyle;
    const QString oldToken = newToken();
    QVERIFY(!registerAndWait(*connector, oldStyle, 1, oldToken).isEmpty());
    const QStringList signedBy{u"--vapid-subject=mailto:test@example.org"_s, u"--vapid-pubkey="_s + keys->publicKey,
                               u"--vapid-pvtkey="_s + keys->privateKey};
    QVERIFY(sendUnacknowledged(*connector, subscription, u"across the restart"_s, signedBy));

    QCOMPARE(stopDistributor(), 0);
    QVERIFY(logShows(u"stopped, 2 registrations saved"_s));
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(m_distributor->registrationsPath()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, mode_t(0600));

    // --list: one line per registration, without the connector's token.
    QByteArray output;
    QByteArray error;
    QCOMPARE(m_distributor->run({u"--list"_s}, &output, &error), 0);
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
    QCOMPARE(registerAndWait(*connector, subscription, 2, token, keys->publicKey), endpoint);
    QTRY_COMPARE_WITH_TIMEOUT(connector->calls(u"Message"_s).size(), 1, callTimeout);
    QCOMPARE(decryptedMessage(connector->calls(u"Message"_s).first(), subscription), QByteArray("across the restart"));
    QVERIFY(sendWithWebPush(subscription, u"signed after"_s, signedBy));
    QTRY_COMPARE_WITH_TIMEOUT(connector->calls(u"Message"_s).size(), 2, callTimeout);
    QVERIFY(!sendWithWebPush(subscription, u"unsigned"_s)); // the key came back with it: 401
    QCOMPARE(stopDistributor(), 0);

    // --port moves every endpoint, and each application hears of its new one.
    connector->clearCalls();
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 otherPort = probe.serverPort();
    probe.close();
    m_distributor->clearLog();
    QVERIFY(startDistributor({u"--port"_s, QString::number(otherPort)}));
    QCOMPARE(m_port, otherPort);
    QTRY_COMPARE_WITH_TIMEOUT(connector->calls(u"NewEndpoint"_s).size(), 2, callTimeout);
    for (const TestConnector::Call &call : connector->calls(u"NewEndpoint"_s)) {
        const QString moved = call.args.value(u"endpoint"_s).toString();
        QVERIFY(moved.startsWith(u"http://127.0.0.1:%1/"_s.arg(otherPort)));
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
    QCOMPARE(m_distributor->log().trimmed().count(u'\n'), 0);
    QVERIFY2(logShows(u"127.0.0.1:%1"_s.arg(taken.serverPort())), qPrintable(m_distributor->log()));

    // The stored port, taken by the next start, is the same one-line error.
    m_distributor->clearLog();
    QVERIFY(startDistributor());
    const quint16 stored = m_port;
    QCOMPARE(stopDistributor(), 0);
    QTcpServer squatter;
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
    REQUIRE_WEBPUSH();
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
    QCOMPARE(unregistered.version, version);
    QCOMPARE(unregistered.args.value(u"token"_s).toString(), token);

    // The endpoint is gone with it, and the token starts afresh.
    const auto request = webPushRequest(subscription);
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
    REQUIRE_WEBPUSH();
    const QString name = u"org.example.activated"_s;
    const QString record = m_dataHome->path() + u"/activated-calls"_s;
    QFile serviceFile(PrivateBus::instance()->serviceDirectory() + u"/"_s + name + u".service"_s);
    QVERIFY(serviceFile.open(QIODevice::WriteOnly));
    // dbus-daemon knows the group by this spelling only.
    serviceFile.write(u"[D-BUS Service]\nName=%1\nExec=%2 %1 %3\n"_s
                          .arg(name, QStringLiteral(CORVANE_ACTIVATED_CONNECTOR), record)
                          .toUtf8());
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
    QTRY_VERIFY_WITH_TIMEOUT(!QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value(), callTimeout);

    QVERIFY(sendWithWebPush(subscription, u"wake up"_s));
    QFile calls(record);
    QTRY_VERIFY_WITH_TIMEOUT(calls.exists() && calls.size() > 0, callTimeout);
    QVERIFY(calls.open(QIODevice::ReadOnly));
    QTRY_VERIFY_WITH_TIMEOUT(logShows(u"acknowledged by org.example.activated"_s), callTimeout);
    const QJsonObject call = QJsonDocument::fromJson(calls.readLine()).object();
    QCOMPARE(call.value(u"method"_s).toString(), u"Message"_s);
    QCOMPARE(call.value(u"version"_s).toInt(), 2);
    QCOMPARE(call.value(u"token"_s).toString(), token);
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

    for (const QString &port : {u"0"_s, u"65536"_s, u"http"_s}) {
        QByteArray output;
        QCOMPARE(m_distributor->run({u"--port"_s, port}, &output, &error), 1);
        QCOMPARE(error, QByteArray("corvane-loopback-distributor: --port needs a number from 1 to 65535\n"));
    }

    // A second distributor on the same store, or under the same name on the
    // same bus, gives way in one line before it touches the stored port.
    QVERIFY(startDistributor());
    QByteArray output;
    QCOMPARE(m_distributor->run({u"--port"_s, QString::number(m_port + 1)}, &output, &error), 1);
    QVERIFY2(error.contains("another corvane-loopback-distributor uses") && error.trimmed().count('\n') == 0,
             error.constData());
    QTemporaryDir otherHome;
    QVERIFY(otherHome.isValid());
    DistributorProcess sameName(otherHome.path());
    QCOMPARE(sameName.run({u"--port"_s, QString::number(m_port + 1)}, &output, &error), 1);
    QVERIFY2(error.contains("org.unifiedpush.Distributor.corvane_loopback is taken")
                 && error.trimmed().count('\n') == 0, error.constData());
    const quint16 port = m_port;
    QCOMPARE(stopDistributor(), 0);
    QVERIFY(startDistributor());
    QCOMPARE(m_port, port);
}

CORVANE_DBUS_TEST_MAIN(tst_LoopbackDistributor)

#include "tst_loopbackdistributor.moc"
