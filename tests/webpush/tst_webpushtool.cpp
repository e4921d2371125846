// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// corvane-webpush run as a program: its keys, its options, and its exit
// status and result line for each answer of a push service of the test's own.

#include <Corvane/contentencryption.h>
#include <Corvane/vapidkeypair.h>

#include "fakepushservice.h"
#include "jwtcheck.h"
#include "webpushtool.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <memory>

using namespace Corvane;
using Corvane::Testing::FakePushService;

namespace {

QString b64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

using Run = Corvane::Testing::WebPushTool::Run;
using Corvane::Testing::WebPushTool;

// An HTTP proxy on 127.0.0.1 that keeps the request line of every request
// it gets and sends one in absolute form (RFC 9112 §3.2.2) on to one push
// service; anything else, a CONNECT too, it refuses by closing.
class CountingProxy : public QTcpServer
{
public:
    explicit CountingProxy(quint16 servicePort)
        : m_servicePort(servicePort)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = nextPendingConnection())
                relay(client);
        });
    }

    QByteArrayList seen;

private:
    void relay(QTcpSocket *client)
    {
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        auto head = std::make_shared<QByteArray>();
        auto *upstream = new QTcpSocket(client);
        connect(client, &QTcpSocket::readyRead, this, [this, client, upstream, head] {
            if (upstream->state() != QAbstractSocket::UnconnectedState) {
                upstream->write(client->readAll());
                return;
            }
            head->append(client->readAll());
            const qsizetype lineEnd = head->indexOf("\r\n");
            if (lineEnd < 0)
                return;
            seen.append(head->left(lineEnd));
            const QList<QByteArray> line = head->left(lineEnd).split(' ');
            const QByteArray target = line.value(1);
            const qsizetype pathAt = target.startsWith("http://") ? target.indexOf('/', 7) : -1;
            if (line.size() != 3 || pathAt < 0) {
                client->abort();
                return;
            }
            upstream->connectToHost(QHostAddress::LocalHost, m_servicePort);
            upstream->write(line.value(0) + ' ' + target.mid(pathAt) + ' ' + line.value(2) + head->mid(lineEnd));
        });
        connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    }

    quint16 m_servicePort;
};

} // namespace

class tst_WebPushTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void generateKeys();
    void generateKeysText();
    void exitStatus_data();
    void exitStatus();
    void networkError_data();
    void networkError();
    void subscriptionForms_data();
    void subscriptionForms();
    void vapid_data();
    void vapid();
    void badInput_data();
    void badInput();
    void help_data();
    void help();
    void pemRoundTrip();
    void noPayload_data();
    void noPayload();
    void proxy_data();
    void proxy();

private:
    QStringList target(const FakePushService &service) const;

    ContentEncryption m_receiver = ContentEncryption::generateKeys();
    QTemporaryDir m_dir;
};

void tst_WebPushTool::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QStringList tst_WebPushTool::target(const FakePushService &service) const
{
    return {u"send-notification"_qs, u"--endpoint="_qs + service.endpoint(), u"--key="_qs + b64(m_receiver.publicKey()),
            u"--auth="_qs + b64(m_receiver.authSecret())};
}

void tst_WebPushTool::generateKeys()
{
    const Run result = WebPushTool::run({u"generate-vapid-keys"_qs, u"--json"_qs});
    QCOMPARE(result.exitCode, 0);
    const QJsonObject keys = QJsonDocument::fromJson(result.output).object();
    const QString publicKey = keys.value(u"publicKey"_qs).toString();
    const QString privateKey = keys.value(u"privateKey"_qs).toString();
    QCOMPARE(publicKey.size(), 87);
    QCOMPARE(privateKey.size(), 43);
    QCOMPARE(VapidKeyPair::fromPrivateKey(privateKey.toLatin1()).publicKey(), publicKey);
}

void tst_WebPushTool::generateKeysText()
{
    const Run result = WebPushTool::run({u"generate-vapid-keys"_qs});
    QCOMPARE(result.exitCode, 0);
    const QList<QByteArray> lines = result.output.split('\n');
    const qsizetype publicAt = lines.indexOf("Public Key:");
    const qsizetype privateAt = lines.indexOf("Private Key:");
    QVERIFY(publicAt > 0 && privateAt > publicAt);
    QCOMPARE(VapidKeyPair::fromPrivateKey(lines.value(privateAt + 1)).publicKey(),
             QString::fromLatin1(lines.value(publicAt + 1)));
}

void tst_WebPushTool::exitStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("201") << 201 << QByteArray() << 0 << QByteArray("delivered (201) /m/1\n");
    QTest::newRow("400") << 400 << QByteArray("bad") << 3 << QByteArray("refused (400): 400 bad\n");
    QTest::newRow("401") << 401 << QByteArray("who") << 3 << QByteArray("refused (401): 401 who\n");
    QTest::newRow("403") << 403 << QByteArray("no") << 3 << QByteArray("refused (403): 403 no\n");
    QTest::newRow("404") << 404 << QByteArray("gone") << 4 << QByteArray("subscription gone (404): 404 gone\n");
    QTest::newRow("410") << 410 << QByteArray("gone") << 4 << QByteArray("subscription gone (410): 410 gone\n");
    QTest::newRow("413") << 413 << QByteArray("big") << 5 << QByteArray("too large (413): 413 big\n");
    QTest::newRow("429") << 429 << QByteArray("slow") << 6
                         << QByteArray("rate limited (429), retry after 9 s: 429 slow\n");
    QTest::newRow("500") << 500 << QByteArray("oops") << 7 << QByteArray("server error (500), retry after 9 s: 500 oops\n");
    QTest::newRow("502") << 502 << QByteArray("oops") << 7 << QByteArray("server error (502), retry after 9 s: 502 oops\n");
    QTest::newRow("302") << 302 << QByteArray() << 3
                         << QByteArray("refused (302): the push service answered 302 with a redirect, not followed: "
                                       "/m/1\n");
}

void tst_WebPushTool::exitStatus()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, line);
    FakePushService service;
    QVERIFY(service.start());
    service.status = status;
    service.reason = "Reason";
    service.answerHeaders = {{"Location", "/m/1"}, {"Retry-After", "9"}};
    service.answerBody = body;
    const Run result = WebPushTool::run(target(service) << u"--payload=Hello"_qs);
    QCOMPARE(result.output, line);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(service.requests.size(), 1);
    QCOMPARE(m_receiver.decrypt(service.requests.first().body), QByteArray("Hello"));
}

void tst_WebPushTool::networkError_data()
{
    QTest::addColumn<FakePushService::Behaviour>("behaviour");
    QTest::addColumn<QByteArray>("lineStart");
    QTest::newRow("never answers") << FakePushService::Behaviour::Silent
                                   << QByteArray("network error: the push service did not answer within 300 ms\n");
    QTest::newRow("resets the connection") << FakePushService::Behaviour::Reset << QByteArray("network error: ");
    QTest::newRow("201 cut off in its head") << FakePushService::Behaviour::CutHead << QByteArray("network error: ");
    QTest::newRow("201 with a 2 GB body") << FakePushService::Behaviour::EndlessBody
                                          << QByteArray("network error (201): the push service's answer (status 201) "
                                                        "went on beyond");
}

// Whatever the push service does short of a whole answer, the tool says
// "network error" and exits 2, within its timeout; never "delivered".
void tst_WebPushTool::networkError()
{
    QFETCH(FakePushService::Behaviour, behaviour);
    QFETCH(QByteArray, lineStart);
    FakePushService service;
    QVERIFY(service.start());
    service.behaviour = behaviour;
    const Run result = WebPushTool::run(target(service) << u"--payload=Hello"_qs << u"--timeout=300"_qs);
    QVERIFY2(result.output.startsWith(lineStart), result.output.constData());
    QCOMPARE(result.output.count('\n'), 1);
    QCOMPARE(result.exitCode, 2);
}

void tst_WebPushTool::subscriptionForms_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("--subscription FILE --payload -") << u"file"_qs;
    QTest::newRow("--subscription -") << u"stdin"_qs;
    QTest::newRow("--payload -") << u"payload-dash"_qs;
}

void tst_WebPushTool::subscriptionForms()
{
    QFETCH(QString, form);
    FakePushService service;
    QVERIFY(service.start());
    const QByteArray json = QJsonDocument(QJsonObject{{u"endpoint"_qs, service.endpoint()},
                                                      {u"expirationTime"_qs, QJsonValue()},
                                                      {u"keys"_qs, QJsonObject{{u"p256dh"_qs, b64(m_receiver.publicKey())},
                                                                               {u"auth"_qs, b64(m_receiver.authSecret())}}}})
                                    .toJson();
    const QString file = m_dir.filePath(u"subscription.json"_qs);
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(json);
    out.close();

    Run result;
    QByteArray expected;
    if (form == u"file"_qs) {
        expected = "from standard input\n";
        result = WebPushTool::run({u"send-notification"_qs, u"--subscription"_qs, file, u"--payload=-"_qs}, expected);
    } else if (form == u"stdin"_qs) {
        expected = "text";
        result = WebPushTool::run({u"send-notification"_qs, u"--subscription=-"_qs, u"--payload=text"_qs}, json);
    } else {
        expected = QByteArray(3000, 'z');
        result = WebPushTool::run(target(service) << u"--payload=-"_qs << u"--urgency=low"_qs << u"--topic=t1"_qs
                                      << u"--ttl=5"_qs << u"--encoding=aes128gcm"_qs,
                     expected);
    }
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(service.requests.size(), 1);
    QCOMPARE(m_receiver.decrypt(service.requests.first().body), expected);
    if (form == u"payload-dash"_qs) {
        QCOMPARE(service.requests.first().headers.value("urgency"), "low");
        QCOMPARE(service.requests.first().headers.value("topic"), "t1");
        QCOMPARE(service.requests.first().headers.value("ttl"), "5");
    }
}

void tst_WebPushTool::vapid_data()
{
    QTest::addColumn<QString>("keyForm");
    QTest::newRow("--vapid-pvtkey") << u"argument"_qs;
    QTest::newRow("--vapid-pvtkey-file base64url") << u"file"_qs;
    QTest::newRow("--vapid-pvtkey-file PEM") << u"pem"_qs;
}

void tst_WebPushTool::vapid()
{
    QFETCH(QString, keyForm);
    const VapidKeyPair keys = VapidKeyPair::generate();
    FakePushService service;
    QVERIFY(service.start());
    QStringList arguments = target(service)
            << u"--payload=signed"_qs << u"--vapid-subject=mailto:ops@example.org"_qs
            << u"--vapid-pubkey="_qs + keys.publicKey();
    if (keyForm == u"argument"_qs) {
        arguments << u"--vapid-pvtkey="_qs + QString::fromLatin1(keys.privateKey());
    } else {
        const QString path = m_dir.filePath(u"key"_qs);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(keyForm == u"pem"_qs ? keys.toPem() : keys.privateKey() + '\n');
        file.close();
        arguments << u"--vapid-pvtkey-file="_qs + path;
    }
    const Run result = WebPushTool::run(arguments);
    QCOMPARE(result.exitCode, 0);
    QByteArray jwt, key;
    QVERIFY(Testing::splitVapidAuthorization(service.requests.value(0).headers.value("authorization"), &jwt, &key));
    QCOMPARE(key, keys.publicKeyBytes());
    const QJsonObject claims = Testing::verifiedClaims(jwt, key);
    QCOMPARE(claims.value(u"sub"_qs).toString(), u"mailto:ops@example.org"_qs);
    QCOMPARE(claims.value(u"aud"_qs).toString(), QStringLiteral("http://127.0.0.1:%1").arg(service.serverPort()));
}

void tst_WebPushTool::badInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("errors");
    const QString key = u"--key="_qs + b64(m_receiver.publicKey());
    const QString auth = u"--auth="_qs + b64(m_receiver.authSecret());
    const QString endpoint = u"--endpoint=http://127.0.0.1:1/x"_qs;
    const QString prefix = u"corvane-webpush send-notification: "_qs;
    QTest::newRow("no command") << QStringList() << QByteArray("Usage: corvane-webpush");
    QTest::newRow("unknown command") << QStringList{u"send"_qs} << QByteArray("Usage: corvane-webpush");
    QTest::newRow("no subscription") << QStringList{u"send-notification"_qs, u"--payload=x"_qs}
                                     << (prefix + u"no subscription"_qs).toUtf8();
    QTest::newRow("--key without --auth") << QStringList{u"send-notification"_qs, endpoint, key}
                                          << (prefix + u"--key and --auth go together"_qs).toUtf8();
    QTest::newRow("--auth without --endpoint") << QStringList{u"send-notification"_qs, key, auth}
                                               << (prefix + u"--key and --auth need --endpoint"_qs).toUtf8();
    QTest::newRow("payload without keys") << QStringList{u"send-notification"_qs, endpoint, u"--payload=x"_qs}
                                          << QByteArray("not sent: the subscription has no keys (p256dh and auth) "
                                                        "to encrypt the payload with");
    QTest::newRow("standard input twice") << QStringList{u"send-notification"_qs, u"--subscription=-"_qs,
                                                         u"--payload=-"_qs}
                                          << (prefix + u"--subscription - and --payload - cannot both read"_qs).toUtf8();
    QTest::newRow("proxy not http") << QStringList{u"send-notification"_qs, endpoint, key, auth,
                                                   u"--proxy=socks5://127.0.0.1:1080"_qs}
                                    << (prefix + u"--proxy is not an http://HOST[:PORT] URL"_qs).toUtf8();
    QTest::newRow("key off the curve") << QStringList{u"send-notification"_qs, endpoint, u"--key=BAAA"_qs, auth}
                                       << (prefix + u"invalid subscription: p256dh is not a 65-byte"_qs).toUtf8();
    QTest::newRow("not http") << QStringList{u"send-notification"_qs, u"--endpoint=file:///etc/passwd"_qs, key, auth}
                              << (prefix + u"invalid subscription: the endpoint is not an http or https URL"_qs).toUtf8();
    QTest::newRow("plain HTTP beyond loopback")
            << QStringList{u"send-notification"_qs, u"--endpoint=http://push.example.org/x"_qs, key, auth}
            << (prefix + u"the endpoint is plain HTTP beyond loopback addresses: give --allow-http"_qs).toUtf8();
    QTest::newRow("payload too large") << QStringList{u"send-notification"_qs, endpoint, key, auth,
                                                      u"--payload="_qs + QString(3994, u'x')}
                                       << QByteArray("too large: 3994 bytes of payload");
    QTest::newRow("other encoding") << QStringList{u"send-notification"_qs, endpoint, key, auth, u"--encoding=aesgcm"_qs}
                                    << (prefix + u"only the aes128gcm encoding"_qs).toUtf8();
    QTest::newRow("bad urgency") << QStringList{u"send-notification"_qs, endpoint, key, auth, u"--urgency=now"_qs}
                                 << (prefix + u"--urgency is not"_qs).toUtf8();
    QTest::newRow("bad ttl") << QStringList{u"send-notification"_qs, endpoint, key, auth, u"--ttl=-3"_qs}
                             << (prefix + u"--ttl is not"_qs).toUtf8();
    QTest::newRow("VAPID without subject")
            << QStringList{u"send-notification"_qs, endpoint, key, auth,
                           u"--vapid-pvtkey="_qs + QString::fromLatin1(VapidKeyPair::generate().privateKey())}
            << (prefix + u"VAPID needs --vapid-subject"_qs).toUtf8();
    QTest::newRow("VAPID public key of another pair")
            << QStringList{u"send-notification"_qs, endpoint, key, auth, u"--vapid-subject=mailto:a@b.example"_qs,
                           u"--vapid-pubkey="_qs + VapidKeyPair::generate().publicKey(),
                           u"--vapid-pvtkey="_qs + QString::fromLatin1(VapidKeyPair::generate().privateKey())}
            << (prefix + u"--vapid-pubkey is not the public key"_qs).toUtf8();
    QTest::newRow("VAPID private key broken")
            << QStringList{u"send-notification"_qs, endpoint, key, auth, u"--vapid-subject=mailto:a@b.example"_qs,
                           u"--vapid-pvtkey=abc"_qs}
            << (prefix + u"the VAPID private key: the private key is not 32 bytes of base64url"_qs).toUtf8();
    QTest::newRow("unknown option") << QStringList{u"send-notification"_qs, u"--bogus"_qs}
                                    << (prefix + u"Unknown option 'bogus'."_qs).toUtf8();
}

void tst_WebPushTool::badInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, errors);
    const Run result = WebPushTool::run(arguments);
    QCOMPARE(result.exitCode, arguments.value(0) == u"send-notification"_qs && errors.startsWith("too large") ? 5 : 1);
    const QByteArray said = result.errors + result.output;
    QVERIFY2(said.startsWith(errors), said.constData());
}

void tst_WebPushTool::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("usage");
    QTest::addColumn<QByteArrayList>("options");
    QTest::addColumn<QByteArrayList>("foreign");
    const QByteArrayList sendOptions{"--endpoint", "--payload", "--proxy", "--allow-http", "--vapid-pvtkey-file",
                                     "Optional: the message"};
    const QByteArrayList keyOptions{"--json", "--pem"};
    QTest::newRow("send-notification --help")
            << QStringList{u"send-notification"_qs, u"--help"_qs}
            << QByteArray("Usage: corvane-webpush send-notification [options]\n") << sendOptions << keyOptions;
    QTest::newRow("send-notification -h") << QStringList{u"send-notification"_qs, u"-h"_qs}
                                          << QByteArray("Usage: corvane-webpush send-notification [options]\n")
                                          << sendOptions << keyOptions;
    QTest::newRow("generate-vapid-keys --help")
            << QStringList{u"generate-vapid-keys"_qs, u"--help"_qs}
            << QByteArray("Usage: corvane-webpush generate-vapid-keys [options]\n") << keyOptions
            << QByteArrayList{"--endpoint", "--payload", "--proxy", "--allow-http"};
    QTest::newRow("--help") << QStringList{u"--help"_qs} << QByteArray("Usage: corvane-webpush generate-vapid-keys")
                            << QByteArrayList{"[--payload=TEXT|-]", "[--proxy=URL]", "[--key=P256DH --auth=AUTH]",
                                              "COMMAND --help"}
                            << QByteArrayList{"Optional: the message"};
}

// Each command's own options on standard output, exit status 0.
void tst_WebPushTool::help()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, usage);
    QFETCH(QByteArrayList, options);
    QFETCH(QByteArrayList, foreign);
    const Run result = WebPushTool::run(arguments);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.errors, QByteArray());
    QVERIFY2(result.output.startsWith(usage), result.output.constData());
    for (const QByteArray &option : options)
        QVERIFY2(result.output.contains(option), option.constData());
    for (const QByteArray &option : foreign)
        QVERIFY2(!result.output.contains(option), option.constData());
}

// --pem's output, redirected into a file, is what --vapid-pvtkey-file reads;
// the public key to register with comes on standard error.
void tst_WebPushTool::pemRoundTrip()
{
    const Run generated = WebPushTool::run({u"generate-vapid-keys"_qs, u"--pem"_qs});
    QCOMPARE(generated.exitCode, 0);
    QVERIFY(generated.output.startsWith("-----BEGIN PRIVATE KEY-----\n"));
    QVERIFY(generated.output.endsWith("-----END PRIVATE KEY-----\n"));
    QCOMPARE(generated.output.count("-----"), 4);
    QVERIFY(generated.errors.startsWith("Public Key: "));
    const QString publicKey = QString::fromLatin1(generated.errors.mid(12).trimmed());
    QCOMPARE(VapidKeyPair::fromPem(generated.output).publicKey(), publicKey);

    const QString path = m_dir.filePath(u"vapid.pem"_qs);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(generated.output);
    file.close();
    FakePushService service;
    QVERIFY(service.start());
    const Run sent = WebPushTool::run(target(service) << u"--payload=signed"_qs << u"--vapid-pvtkey-file="_qs + path
                                                      << u"--vapid-pubkey="_qs + publicKey
                                                      << u"--vapid-subject=mailto:ops@example.org"_qs);
    QCOMPARE(sent.exitCode, 0);
    QByteArray jwt, key;
    QVERIFY(Testing::splitVapidAuthorization(service.requests.value(0).headers.value("authorization"), &jwt, &key));
    QCOMPARE(b64(key), publicKey);
    QVERIFY(!Testing::verifiedClaims(jwt, key).isEmpty());
}

void tst_WebPushTool::noPayload_data()
{
    QTest::addColumn<bool>("keys");
    QTest::newRow("with keys: an encrypted empty message") << true;
    QTest::newRow("--endpoint alone: an empty push") << false;
}

// Without --payload nothing is read, even from a pipe that never closes (a
// cron job's); with only --endpoint the push has no body, as npm web-push
// sends it, and TTL and VAPID as always.
void tst_WebPushTool::noPayload()
{
    QFETCH(bool, keys);
    FakePushService service;
    QVERIFY(service.start());
    const VapidKeyPair vapid = VapidKeyPair::generate();
    QStringList arguments = keys ? target(service)
                                 : QStringList{u"send-notification"_qs, u"--endpoint="_qs + service.endpoint()};
    arguments << u"--ttl=120"_qs << u"--vapid-subject=mailto:ops@example.org"_qs
              << u"--vapid-pvtkey="_qs + QString::fromLatin1(vapid.privateKey());
    const Run result = WebPushTool::run(arguments, QByteArray(), WebPushTool::Input::LeftOpen);
    QCOMPARE(result.output, QByteArray("delivered (201)\n"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(service.requests.size(), 1);
    const FakePushService::Request &request = service.requests.first();
    QCOMPARE(request.headers.value("ttl"), "120");
    QByteArray jwt, key;
    QVERIFY(Testing::splitVapidAuthorization(request.headers.value("authorization"), &jwt, &key));
    QCOMPARE(key, vapid.publicKeyBytes());
    if (keys) {
        QCOMPARE(request.headers.value("content-encoding"), "aes128gcm");
        QCOMPARE(m_receiver.decrypt(request.body), QByteArray(""));
    } else {
        QVERIFY(!request.headers.contains("content-encoding"));
        QVERIFY(!request.headers.contains("content-type"));
        QCOMPARE(request.headers.value("content-length"), "0");
        QCOMPARE(request.body, QByteArray());
    }
}

void tst_WebPushTool::proxy_data()
{
    QTest::addColumn<QString>("endpoint"); // %1: the push service's port
    QTest::addColumn<QByteArray>("seen"); // the request line the proxy gets (%1: the endpoint); empty for none
    QTest::addColumn<QByteArray>("lineStart");
    // The name resolves nowhere: only the proxy can deliver it.
    QTest::newRow("a name beyond loopback") << u"http://push.example.invalid:%1/push/viaproxy"_qs
                                            << QByteArray("POST %1 HTTP/1.1") << QByteArray("delivered (201)\n");
    QTest::newRow("a loopback endpoint goes direct") << u"http://127.0.0.1:%1/push/viaproxy"_qs << QByteArray()
                                                     << QByteArray("delivered (201)\n");
    // This proxy refuses to tunnel, so nothing is delivered.
    QTest::newRow("https through CONNECT") << u"https://push.example.invalid/push/viaproxy"_qs
                                           << QByteArray("CONNECT push.example.invalid:443 HTTP/1.1")
                                           << QByteArray("network error");
}

// --proxy: an HTTP proxy for the POST, as npm web-push's option gives one.
void tst_WebPushTool::proxy()
{
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, seen);
    QFETCH(QByteArray, lineStart);
    FakePushService service;
    QVERIFY(service.start());
    CountingProxy proxy(service.serverPort());
    QVERIFY(proxy.listen(QHostAddress::LocalHost));
    endpoint = endpoint.arg(service.serverPort());
    seen.replace("%1", endpoint.toLatin1());
    const Run result = WebPushTool::run({u"send-notification"_qs, u"--endpoint="_qs + endpoint,
                                         u"--key="_qs + b64(m_receiver.publicKey()),
                                         u"--auth="_qs + b64(m_receiver.authSecret()), u"--payload=proxied"_qs,
                                         u"--allow-http"_qs, u"--timeout=5000"_qs,
                                         QStringLiteral("--proxy=http://127.0.0.1:%1").arg(proxy.serverPort())});
    QVERIFY2(result.output.startsWith(lineStart), result.output.constData());
    QCOMPARE(result.exitCode, lineStart.startsWith("delivered") ? 0 : 2);
    // Qt tries a refused tunnel again, so the same line may come more than once.
    QCOMPARE(proxy.seen.isEmpty(), seen.isEmpty());
    for (const QByteArray &line : std::as_const(proxy.seen))
        QCOMPARE(line, seen);
    if (result.exitCode == 0) {
        QCOMPARE(service.requests.size(), 1);
        QCOMPARE(service.requests.first().target, "/push/viaproxy");
        QCOMPARE(m_receiver.decrypt(service.requests.first().body), QByteArray("proxied"));
    } else {
        QCOMPARE(service.requests.size(), 0);
    }
}

QTEST_GUILESS_MAIN(tst_WebPushTool)
#include "tst_webpushtool.moc"
