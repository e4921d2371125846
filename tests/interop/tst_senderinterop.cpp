// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// What WebPushSender posts, checked by code that no one here wrote: the body
// decrypts with http_ece and with WebCrypto (through the RFC 8291 pieces of
// @block65/webcrypto-web-push), and with the receiving library; the VAPID
// JWT verifies with WebCrypto and carries the right aud, exp and sub.

#include <Corvane/contentencryption.h>
#include <Corvane/vapidkeypair.h>
#include <Corvane/webpushsender.h>

#include "fakepushservice.h"
#include "interopvalues.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

// A value that is not a JSON string, including an absent member, turns into an empty array here,
// because QJsonValue::toString() then gives an empty string.
QByteArray fromBase64Url(const QJsonValue &value)
{
    return QByteArray::fromBase64(value.toString().toLatin1(), QByteArray::Base64UrlEncoding);
}

} // namespace

// Each test builds a receiver's keys, a subscription pointing at a push service and a sender. For
// the tests on the local fake service, send() posts one message and returns the recorded request,
// check() passes that request with the receiver's keys to a Node script, and the test compares the
// script's answer with what went in. The helpers report failures through Qt Test's state rather
// than a return value, so callers look at QTest::currentTestFailed() before they use a result.
class tst_SenderInterop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void sentMessage_data();
    void sentMessage();
    void reusedToken();
    void browserSubscription();
    void http2PushService();

private:
    // Sends through a fresh sender to the test's push service; the request it posted.
    FakePushService::Request send(WebPushSender *sender, const WebPushSubscription &subscription,
                                  const WebPushMessage &message);
    // sendercheck.mjs on the request; its JSON answer.
    QJsonObject check(const FakePushService::Request &request, const ContentEncryption &receiver);
    // Expects the "vapid" member of check()'s answer, and a sentAt taken before the token was
    // made. A mismatch only leaves this function, so the tests call it as their last step.
    void verifyVapid(const QJsonObject &vapid, const VapidKeyPair &keys, const QString &subject, qint64 sentAt);

    // Replaced by init(), so requests from an earlier test or data row never count in the next
    // one. Its port is also the one the JWT's audience must name.
    std::unique_ptr<FakePushService> m_service;
};

void tst_SenderInterop::init()
{
    // The pattern matches every message, so any warning fails the test. Qt Test drops this setting
    // after each test function, which is why it is set in init() and not once for the whole run.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    m_service = std::make_unique<FakePushService>();
    QVERIFY(m_service->start());
}

FakePushService::Request tst_SenderInterop::send(WebPushSender *sender, const WebPushSubscription &subscription,
                                                 const WebPushMessage &message)
{
    // Remembering the count lets one test send several times: for the second message in
    // reusedToken() it is 1, and exactly 2 requests must be there afterwards. A message posted
    // twice would fail as well.
    const qsizetype before = m_service->requests.size();
    WebPushReply *reply = sender->send(subscription, message);
    // The spy connects before control returns to the event loop, so that wait() below can see the
    // signal.
    QSignalSpy finished(reply, &WebPushReply::finished);
    // QVERIFY and QCOMPARE leave the enclosing function with a plain return, which does not
    // compile where a value is returned. The void lambda gives them something to leave; the
    // failure is then picked up below.
    [&] {
        QVERIFY(finished.isValid());
        QVERIFY(finished.wait(20000));
        QVERIFY2(reply->result() == WebPushReply::Delivered, qPrintable(reply->errorString()));
        QCOMPARE(m_service->requests.size(), before + 1);
    }();
    // An earlier failure in the same test counts too, so after one failed send the next one also
    // returns an empty request.
    return QTest::currentTestFailed() ? FakePushService::Request() : m_service->requests.last();
}

QJsonObject tst_SenderInterop::check(const FakePushService::Request &request, const ContentEncryption &receiver)
{
    // JSON has no type for raw bytes, so the body and keys travel as base64url text. The private
    // key goes over at its stored length, which may be under 32 bytes.
    QJsonObject input{
        {u"body"_s, base64Url(request.body)},
        {u"receiverPrivate"_s, base64Url(receiver.privateKey())},
        {u"receiverPublic"_s, base64Url(receiver.publicKey())},
        {u"auth"_s, base64Url(receiver.authSecret())},
    };
    // Left out for a sender without VAPID keys; browserSubscription() relies on the answer then
    // having no "vapid" member.
    if (request.headers.contains("authorization"))
        input.insert(u"authorization"_s, QString::fromLatin1(request.headers.value("authorization")));
    QProcess node;
    // setProcessEnvironment() replaces the child's whole environment, so the copy starts from the
    // system's and only NODE_PATH is changed.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"NODE_PATH"_s, QStringLiteral(CORVANE_INTEROP_NODE_PATH));
    node.setProcessEnvironment(environment);
    node.start(QStringLiteral(CORVANE_NODE_EXECUTABLE), {QStringLiteral(CORVANE_SENDER_CHECK_SCRIPT)});
    node.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
    // Closes standard input once the pending data is written, which gives the script its end of
    // input. Without it a script that reads to the end would wait until the timeout.
    node.closeWriteChannel();
    [&] {
        QVERIFY2(node.waitForFinished(60000), qPrintable(node.errorString()));
        QCOMPARE(node.exitStatus(), QProcess::NormalExit);
        QVERIFY2(node.exitCode() == 0, node.readAllStandardError().constData());
    }();
    return QTest::currentTestFailed() ? QJsonObject() : QJsonDocument::fromJson(node.readAllStandardOutput()).object();
}

void tst_SenderInterop::verifyVapid(const QJsonObject &vapid, const VapidKeyPair &keys, const QString &subject,
                                    qint64 sentAt)
{
    QVERIFY2(vapid.value(u"signatureValid"_s).toBool(), QJsonDocument(vapid).toJson().constData());
    QCOMPARE(vapid.value(u"key"_s).toString(), keys.publicKey());
    // The whole object is compared, so an additional header member fails too; the order of members
    // does not matter.
    QCOMPARE(vapid.value(u"header"_s).toObject(), (QJsonObject{{u"typ"_s, u"JWT"_s}, {u"alg"_s, u"ES256"_s}}));
    const QJsonObject claims = vapid.value(u"claims"_s).toObject();
    // The audience is the endpoint's origin: scheme, host and port, no path.
    QCOMPARE(claims.value(u"aud"_s).toString(), u"http://127.0.0.1:%1"_s.arg(m_service->serverPort()));
    QCOMPARE(claims.value(u"sub"_s).toString(), subject);
    // A missing or non-integer exp becomes -1, which the next check rejects as long past.
    const qint64 exp = claims.value(u"exp"_s).toInteger(-1);
    QVERIFY2(exp > QDateTime::currentSecsSinceEpoch(), qPrintable(QString::number(exp)));
    // RFC 8292 §2: no more than 24 hours from the request.
    QVERIFY2(exp <= sentAt + 24 * 60 * 60, qPrintable(QString::number(exp - sentAt)));
}

void tst_SenderInterop::sentMessage_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("paddingLength");
    QTest::addColumn<bool>("shortScalar"); // the receiver's private key stored in fewer than 32 bytes
    QTest::addColumn<QString>("subject");

    const QString mail = u"mailto:interop@example.org"_s;
    QTest::newRow("empty") << 0 << 0 << false << mail;
    QTest::newRow("1 byte") << 1 << 0 << false << mail;
    QTest::newRow("100 bytes") << 100 << 0 << false << mail;
    // 3993 bytes fill a 4096-byte body: 86 of header, 3993 of content, 1 delimiter and 16 of tag.
    // Padding shares that room, hence 3000 + 993 in a later row.
    QTest::newRow("3993 bytes, the most") << 3993 << 0 << false << mail;
    QTest::newRow("empty, 64 padding") << 0 << 64 << false << mail;
    QTest::newRow("3000 bytes, 993 padding") << 3000 << 993 << false << mail;
    QTest::newRow("100 bytes, short receiver key") << 100 << 0 << true << mail;
    QTest::newRow("https subject") << 100 << 0 << false << u"https://push.example.org/contact"_s;
}

void tst_SenderInterop::sentMessage()
{
    QFETCH(int, size);
    QFETCH(int, paddingLength);
    QFETCH(bool, shortScalar);
    QFETCH(QString, subject);

    const ContentEncryption receiver = receiverKeys(shortScalar);
    QVERIFY(receiver.hasKeys());
    // receiverKeys() gives up after a bounded number of tries, so this makes sure that the short
    // key row really has a short key.
    QVERIFY(!shortScalar || receiver.privateKey().size() < 32);
    const WebPushSubscription subscription(m_service->endpoint(), receiver.publicKey(), receiver.authSecret());
    QVERIFY2(subscription.isValid(), qPrintable(subscription.errorString()));
    const VapidKeyPair keys = VapidKeyPair::generate();
    WebPushSender sender(keys, subject);
    WebPushMessage message(content(size));
    message.setPaddingLength(paddingLength);

    // Taken before sending, so it cannot be later than the token's creation and the 24-hour limit
    // is measured from the earlier moment.
    const qint64 sentAt = QDateTime::currentSecsSinceEpoch();
    const FakePushService::Request request = send(&sender, subscription, message);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(request.headers.value("content-encoding"), QByteArray("aes128gcm"));
    // The 86 bytes are a 16-byte salt, a 4-byte record size, a 1-byte key length and the sender's
    // 65-byte public key. After them come the content, 1 delimiter byte, the padding and a 16-byte
    // tag: 100 bytes without padding make 203.
    QCOMPARE(request.body.size(), 86 + size + 1 + paddingLength + 16);
    QCOMPARE(receiver.decrypt(request.body), content(size));

    const QJsonObject checked = check(request, receiver);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(fromBase64Url(checked.value(u"httpEce"_s)), content(size));
    QCOMPARE(fromBase64Url(checked.value(u"webCrypto"_s)), content(size));
    verifyVapid(checked.value(u"vapid"_s).toObject(), keys, subject, sentAt);
}

// The JWT a sender keeps for an audience still verifies on the next message,
// whose body has its own key pair and salt.
void tst_SenderInterop::reusedToken()
{
    const ContentEncryption receiver = receiverKeys(false);
    const WebPushSubscription subscription(m_service->endpoint(), receiver.publicKey(), receiver.authSecret());
    const VapidKeyPair keys = VapidKeyPair::generate();
    WebPushSender sender(keys, u"mailto:interop@example.org"_s);
    const qint64 sentAt = QDateTime::currentSecsSinceEpoch();
    const FakePushService::Request first = send(&sender, subscription, WebPushMessage("first"));
    const FakePushService::Request second = send(&sender, subscription, WebPushMessage("second"));
    QVERIFY(!QTest::currentTestFailed());
    // Comparing the full header covers the signature as well as the claims and the key.
    QCOMPARE(second.headers.value("authorization"), first.headers.value("authorization"));
    // The record size and key length in these 86 bytes are the same for both messages, so a
    // difference comes from the salt or the sender's public key.
    QCOMPARE_NE(second.body.left(86), first.body.left(86));
    const QJsonObject checked = check(second, receiver);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(fromBase64Url(checked.value(u"httpEce"_s)), QByteArray("second"));
    QCOMPARE(fromBase64Url(checked.value(u"webCrypto"_s)), QByteArray("second"));
    // sentAt dates from before the first message, for which the shared token was made.
    verifyVapid(checked.value(u"vapid"_s).toObject(), keys, u"mailto:interop@example.org"_s, sentAt);
}

// A subscription as a browser's PushSubscription.toJSON() writes it (with
// expirationTime, members in its order) reads back as the same value, and
// messages sent to it decrypt for the browser's keys; no VAPID here.
void tst_SenderInterop::browserSubscription()
{
    const ContentEncryption receiver = receiverKeys(false);
    // Written by hand because QJsonObject sorts its keys and would lose the browser's member
    // order.
    const QByteArray json = R"({"endpoint":")" + m_service->endpoint().toUtf8() + R"(","expirationTime":null,)"
            + R"("keys":{"p256dh":")" + base64Url(receiver.publicKey()).toLatin1() + R"(","auth":")"
            + base64Url(receiver.authSecret()).toLatin1() + R"("}})";
    const WebPushSubscription subscription = WebPushSubscription::fromJson(json);
    QVERIFY2(subscription.isValid(), qPrintable(subscription.errorString()));
    QCOMPARE(subscription.p256dh(), receiver.publicKey());
    QCOMPARE(subscription.auth(), receiver.authSecret());
    // The message below goes to this second copy, so a key damaged by writing and reading back
    // would also show up as a failed decryption.
    const WebPushSubscription again = WebPushSubscription::fromJson(subscription.toJson());
    QVERIFY(again == subscription);
    QCOMPARE(again.toJson(), subscription.toJson());

    WebPushSender sender;
    const FakePushService::Request request = send(&sender, again, WebPushMessage("to the browser's keys"));
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(!request.headers.contains("authorization"));
    const QJsonObject checked = check(request, receiver);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(fromBase64Url(checked.value(u"httpEce"_s)), QByteArray("to the browser's keys"));
    QCOMPARE(fromBase64Url(checked.value(u"webCrypto"_s)), QByteArray("to the browser's keys"));
    QVERIFY(!checked.contains(u"vapid"_s));
}

// Against Node's own HTTP/2 server over TLS, with a certificate the sender
// trusts only because it is told to: the messages travel as streams of one
// connection and decrypt for the receiver.
void tst_SenderInterop::http2PushService()
{
    QSslCertificate certificate;
    QSslKey key;
    QVERIFY(makeCertificate(&certificate, &key));
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    QFile certificateFile(directory.filePath(u"certificate.pem"_s));
    QFile keyFile(directory.filePath(u"key.pem"_s));
    QVERIFY(certificateFile.open(QIODevice::WriteOnly) && certificateFile.write(certificate.toPem()) > 0);
    QVERIFY(keyFile.open(QIODevice::WriteOnly) && keyFile.write(key.toPem()) > 0);
    // Closing flushes both files to disk before the Node process is given their names.
    certificateFile.close();
    keyFile.close();

    QProcess node;
    // Errors go straight to the test's own error output, which leaves standard output to the port
    // line and the final JSON.
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.start(QStringLiteral(CORVANE_NODE_EXECUTABLE), {QStringLiteral(CORVANE_H2_PUSH_SERVICE_SCRIPT),
                                                         certificateFile.fileName(), keyFile.fileName(),
                                                         u"--keep-bodies"_s});
    // The server picks its port and announces it in a first line such as "port 4433"; mid(5) below
    // keeps the "4433". Until that line is there, no endpoint can be built.
    QTRY_VERIFY_WITH_TIMEOUT(node.canReadLine(), 20000);
    const QByteArray portLine = node.readLine().trimmed();
    QVERIFY2(portLine.startsWith("port "), portLine.constData());
    const QString endpoint = u"https://127.0.0.1:%1/push/h2"_s.arg(QString::fromLatin1(portLine.mid(5)));

    const ContentEncryption receiver = receiverKeys(false);
    const WebPushSubscription subscription(endpoint, receiver.publicKey(), receiver.authSecret());
    WebPushSender sender(VapidKeyPair::generate(), u"mailto:interop@example.org"_s);
    // Untrusted first: nothing is delivered.
    WebPushReply *untrusted = sender.send(subscription, WebPushMessage("no"));
    QSignalSpy untrustedDone(untrusted, &WebPushReply::finished);
    QVERIFY(untrustedDone.isValid());
    QVERIFY(untrustedDone.wait(20000));
    QCOMPARE(untrusted->result(), WebPushReply::NetworkError);

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(certificate);
    // The same sender is used again, so this also shows that a failed attempt does not stop it
    // from delivering under a new configuration.
    sender.setSslConfiguration(configuration);
    QList<WebPushReply *> replies;
    // All twenty are started without waiting for a reply in between, so they can share the
    // connection as parallel streams.
    for (int i = 0; i < 20; ++i)
        replies.append(sender.send(subscription, WebPushMessage("h2 " + QByteArray::number(i))));
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(replies.cbegin(), replies.cend(), [](WebPushReply *r) { return r->isFinished(); }),
                             20000);
    for (WebPushReply *reply : std::as_const(replies)) {
        QVERIFY2(reply->result() == WebPushReply::Delivered, qPrintable(reply->errorString()));
        QVERIFY(reply->location().startsWith(u"/m/"_s));
    }

    // End of input is the signal to finish: the test then waits for the process to exit and reads
    // the JSON summary it leaves on standard output.
    node.closeWriteChannel();
    QVERIFY(node.waitForFinished(20000));
    const QJsonObject served = QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    QCOMPARE(served.value(u"requests"_s).toInt(), 20);
    QCOMPARE(served.value(u"http2"_s).toInt(), 20);
    // The untrusted attempt never finished its handshake; all twenty shared one connection.
    QCOMPARE(served.value(u"connections"_s).toInt(), 1);
    // A set makes the check independent of arrival order. If one payload came twice in place of
    // another, only 19 distinct ones would remain.
    QSet<QByteArray> payloads;
    for (const QJsonValue &body : served.value(u"bodies"_s).toArray())
        payloads.insert(receiver.decrypt(fromBase64Url(body)));
    QCOMPARE(payloads.size(), 20);
    QVERIFY(payloads.contains("h2 0") && payloads.contains("h2 19"));
}

// Runs with a QCoreApplication, which supplies the event loop that the sockets and signal waits
// need, without requiring a display.
QTEST_GUILESS_MAIN(tst_SenderInterop)
#include "tst_senderinterop.moc"
