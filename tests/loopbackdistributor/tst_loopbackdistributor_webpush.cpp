// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-loopback-distributor and its push endpoint met by a sender no one
// here wrote: npm web-push's sendNotification(), with VAPID keys web-push
// generated, posts to the endpoint of a Corvane::Connector in this process
// (the D-Bus road of the test's private bus). What web-push encrypted and
// signed is answered 201 with a Location, stored, and reaches the connector
// as the exact bytes sent; what web-push signs for another audience or with
// an expiry in the past is refused, and nothing of it arrives.

#include "dbustestmain.h"
#include "distributorprocess.h"

#include <Corvane/connector.h>
#include <Corvane/dbushost.h>

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

constexpr int callTimeout = 15000;
constexpr int peerTimeout = 60000; // node's start-up, on a loaded machine
const QString application = u"org.example.webpush"_s;
const QString subject = u"mailto:peer@example.org"_s;

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Every byte value, over and over: what a text would hide of a wrong decoding.
QByteArray everyByte(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i % 256);
    return bytes;
}

} // namespace

class tst_LoopbackDistributorWebPush : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void delivered_data();
    void delivered();
    void refused_data();
    void refused();

private:
    // webpushpeer.js with a command and its JSON input; its JSON output.
    QJsonObject runPeer(const QString &command, const QJsonObject &input = {});
    QJsonObject generateVapidKeys() { return runPeer(u"generate-vapid-keys"_s); }
    // A connector registered with the running distributor, under a service
    // name of its own: a stored registration of an earlier row keeps its key.
    std::unique_ptr<Connector> registeredConnector(const QString &vapidKey);
    // web-push's sendNotification() to the connector's subscription; the
    // push service's answer. `request` adds to or overrides what is sent.
    QJsonObject sendNotification(const Connector &connector, const QByteArray &payload,
                                 const QJsonObject &request);

    std::unique_ptr<QTemporaryDir> m_dataHome;
    std::unique_ptr<DistributorProcess> m_distributor;
    QJsonObject m_vapid; // web-push's VAPID key pair, with the subject
    int m_connectors = 0;
};

void tst_LoopbackDistributorWebPush::initTestCase()
{
    QVERIFY(PrivateBus::instance());
    DBusHost::setApplicationBusName(application);
    m_vapid = generateVapidKeys();
    QVERIFY(!QTest::currentTestFailed());
    // The 87-character base64url form a registration takes.
    QCOMPARE(m_vapid.value(u"publicKey"_s).toString().size(), 87);
    m_vapid.insert(u"subject"_s, subject);
}

void tst_LoopbackDistributorWebPush::init()
{
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    m_dataHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataHome->isValid());
    m_distributor = std::make_unique<DistributorProcess>(m_dataHome->path());
    QVERIFY(m_distributor->start());
}

void tst_LoopbackDistributorWebPush::cleanup()
{
    if (QTest::currentTestFailed())
        qInfo("distributor log:\n%s", qPrintable(m_distributor->log()));
    m_distributor.reset();
}

QJsonObject tst_LoopbackDistributorWebPush::runPeer(const QString &command, const QJsonObject &input)
{
    QProcess node;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"NODE_PATH"_s, QStringLiteral(CORVANE_INTEROP_NODE_PATH));
    node.setProcessEnvironment(environment);
    QSignalSpy finished(&node, &QProcess::finished);
    QJsonObject output;
    [&] {
        QVERIFY(finished.isValid());
        node.start(QStringLiteral(CORVANE_NODE_EXECUTABLE), {QStringLiteral(CORVANE_WEBPUSH_PEER_SCRIPT), command});
        node.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
        node.closeWriteChannel();
        // The connector answers the distributor's calls meanwhile, in this
        // thread's event loop.
        QVERIFY2(finished.wait(peerTimeout), qPrintable(node.errorString()));
        QCOMPARE(node.exitStatus(), QProcess::NormalExit);
        QVERIFY2(node.exitCode() == 0, node.readAllStandardError().constData());
        QJsonParseError error;
        const QByteArray printed = node.readAllStandardOutput();
        output = QJsonDocument::fromJson(printed, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, printed.constData());
    }();
    return output;
}

std::unique_ptr<Connector> tst_LoopbackDistributorWebPush::registeredConnector(const QString &vapidKey)
{
    auto connector = std::make_unique<Connector>(u"peer%1"_s.arg(++m_connectors));
    if (!vapidKey.isEmpty())
        connector->setVapidPublicKey(vapidKey);
    connector->registerClient(u"web-push test"_s);
    if (!QTest::qWaitFor([&] { return connector->state() == Connector::Registered; }, callTimeout))
        return nullptr;
    return connector;
}

QJsonObject tst_LoopbackDistributorWebPush::sendNotification(const Connector &connector, const QByteArray &payload,
                                                             const QJsonObject &request)
{
    // The subscription as the application hands it to its server.
    QJsonObject input{
        {u"subscription"_s, QJsonDocument::fromJson(connector.subscriptionJson()).object()},
        {u"payload"_s, base64Url(payload)},
        {u"TTL"_s, 60},
        {u"urgency"_s, u"normal"_s},
    };
    for (auto it = request.begin(); it != request.end(); ++it)
        input.insert(it.key(), it.value());
    return runPeer(u"send-notification"_s, input);
}

void tst_LoopbackDistributorWebPush::delivered_data()
{
    QTest::addColumn<bool>("vapid"); // registered with web-push's VAPID key, and signed by web-push
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("ttl");
    QTest::addColumn<QString>("urgency");

    QTest::newRow("VAPID, text, high") << true << QByteArray("Hello from npm web-push ✓") << 120 << u"high"_s;
    // 3993 bytes fill the 4096-byte body the push endpoint takes at most.
    QTest::newRow("VAPID, 3993 bytes of every value, very-low") << true << everyByte(3993) << 3600
                                                                << u"very-low"_s;
    QTest::newRow("no VAPID, 1 byte, low") << false << QByteArray("\0", 1) << 86400 << u"low"_s;
}

void tst_LoopbackDistributorWebPush::delivered()
{
    QFETCH(bool, vapid);
    QFETCH(QByteArray, payload);
    QFETCH(int, ttl);
    QFETCH(QString, urgency);

    auto connector = registeredConnector(vapid ? m_vapid.value(u"publicKey"_s).toString() : QString());
    QVERIFY(connector);
    QSignalSpy received(connector.get(), &Connector::messageReceived);
    QVERIFY(received.isValid());

    QJsonObject request{{u"TTL"_s, ttl}, {u"urgency"_s, urgency}};
    if (vapid)
        request.insert(u"vapid"_s, m_vapid);
    const QJsonObject answer = sendNotification(*connector, payload, request);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(answer.value(u"statusCode"_s).toInt() == 201, QJsonDocument(answer).toJson().constData());
    const QJsonObject headers = answer.value(u"headers"_s).toObject();
    static const QRegularExpression location(u"^/message/([0-9a-f-]{36})$"_s);
    const QRegularExpressionMatch match = location.match(headers.value(u"location"_s).toString());
    QVERIFY2(match.hasMatch(), qPrintable(headers.value(u"location"_s).toString()));
    const QString id = match.captured(1);
    QCOMPARE(headers.value(u"ttl"_s).toString(), QString::number(ttl));

    // Stored before the 201, under the Location's id: an aes128gcm body is
    // 86 header bytes, the content, the delimiter and a 16-byte tag.
    QTRY_VERIFY2_WITH_TIMEOUT(
        m_distributor->logShows(u"message %1 of %2 bytes for "_s.arg(id).arg(payload.size() + 103)),
        qPrintable(m_distributor->log()), callTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, callTimeout);
    QCOMPARE(received.first().first().toByteArray(), payload);
    QTRY_VERIFY_WITH_TIMEOUT(m_distributor->logShows(u"message %1 acknowledged by %2"_s.arg(id, application)),
                             callTimeout);
}

void tst_LoopbackDistributorWebPush::refused_data()
{
    QTest::addColumn<QJsonObject>("request"); // what web-push is told besides the message
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");      // %1: the push endpoint's origin

    QJsonObject otherSender = generateVapidKeys();
    QVERIFY(!QTest::currentTestFailed());
    otherSender.insert(u"subject"_s, subject);
    const qint64 now = QDateTime::currentSecsSinceEpoch();

    QTest::newRow("another audience")
        << QJsonObject{{u"vapid"_s, m_vapid}, {u"audience"_s, u"https://push.example.org"_s}} << 403
        << u"The JWT aud is not %1"_s;
    QTest::newRow("the endpoint's host without its port")
        << QJsonObject{{u"vapid"_s, m_vapid}, {u"audience"_s, u"http://127.0.0.1"_s}} << 403
        << u"The JWT aud is not %1"_s;
    QTest::newRow("expired a minute ago")
        << QJsonObject{{u"vapid"_s, m_vapid}, {u"expiration"_s, now - 60}} << 403 << u"The JWT has expired"_s;
    QTest::newRow("signed by another application server")
        << QJsonObject{{u"vapid"_s, otherSender}} << 403
        << u"vapid k is not the key this subscription was registered with"_s;
    QTest::newRow("unsigned") << QJsonObject() << 401 << u"No Authorization header"_s;
}

void tst_LoopbackDistributorWebPush::refused()
{
    QFETCH(QJsonObject, request);
    QFETCH(int, status);
    QFETCH(QString, reason);

    auto connector = registeredConnector(m_vapid.value(u"publicKey"_s).toString());
    QVERIFY(connector);
    QSignalSpy received(connector.get(), &Connector::messageReceived);
    QVERIFY(received.isValid());

    const QJsonObject answer = sendNotification(*connector, "refused", request);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(answer.value(u"statusCode"_s).toInt() == status, QJsonDocument(answer).toJson().constData());
    const QString origin = u"http://127.0.0.1:%1"_s.arg(m_distributor->port());
    const QString body = answer.value(u"body"_s).toString();
    QVERIFY2(body.contains(reason.replace(u"%1"_s, origin)), qPrintable(body));
    QVERIFY(!answer.value(u"headers"_s).toObject().contains(u"location"_s));

    // Nothing of it was stored or handed over: the next message, signed as
    // it should be, is the first and only one to arrive.
    const QJsonObject next = sendNotification(*connector, "accepted", {{u"vapid"_s, m_vapid}});
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(next.value(u"statusCode"_s).toInt(), 201);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, callTimeout);
    QCOMPARE(received.first().first().toByteArray(), QByteArray("accepted"));
    // Its acknowledgement is logged after whatever the distributor stored.
    QTRY_VERIFY_WITH_TIMEOUT(m_distributor->logShows(u" acknowledged by %1"_s.arg(application)), callTimeout);
    QCOMPARE(m_distributor->logCount(u", kept up to "_s), 1);
}

CORVANE_DBUS_TEST_MAIN(tst_LoopbackDistributorWebPush)

#include "tst_loopbackdistributor_webpush.moc"
