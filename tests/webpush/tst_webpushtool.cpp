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
#include <QtTest/QTest>

using namespace Corvane;
using Corvane::Testing::FakePushService;

namespace {

QString b64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

using Run = Corvane::Testing::WebPushTool::Run;
using Corvane::Testing::WebPushTool;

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
    QTest::newRow("--subscription FILE, payload from standard input") << u"file"_qs;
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
        result = WebPushTool::run({u"send-notification"_qs, u"--subscription"_qs, file}, expected);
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
    QTest::newRow("endpoint alone") << QStringList{u"send-notification"_qs, endpoint}
                                    << (prefix + u"--endpoint, --key and --auth go together"_qs).toUtf8();
    QTest::newRow("key off the curve") << QStringList{u"send-notification"_qs, endpoint, u"--key=BAAA"_qs, auth}
                                       << (prefix + u"invalid subscription: p256dh is not a 65-byte"_qs).toUtf8();
    QTest::newRow("not http") << QStringList{u"send-notification"_qs, u"--endpoint=file:///etc/passwd"_qs, key, auth}
                              << (prefix + u"invalid subscription: the endpoint is not an http or https URL"_qs).toUtf8();
    QTest::newRow("plain HTTP beyond loopback")
            << QStringList{u"send-notification"_qs, u"--endpoint=http://push.example.org/x"_qs, key, auth}
            << QByteArray("not sent: plain HTTP goes only to loopback addresses");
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

QTEST_GUILESS_MAIN(tst_WebPushTool)
#include "tst_webpushtool.moc"
