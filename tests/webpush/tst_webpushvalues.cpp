// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The sending library's values without the network: subscriptions and their
// JSON, VAPID key pairs in every form they are read and written, the
// message encryption against RFC 8291's worked example and the receiving
// library, the JWT and its audience, and the push service's answers.

#include <Corvane/contentencryption.h>
#include <Corvane/vapidkeypair.h>
#include <Corvane/webpushsubscription.h>

#include "jwtcheck.h"
#include "messageencryption_p.h"
#include "pushanswer_p.h"
#include "vapidtoken_p.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtTest/QTest>

#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>

using namespace Corvane;

Q_DECLARE_METATYPE(WebPushReply::Result)

namespace {

QByteArray b64(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray rfc(const QString &path)
{
    QFile file(QStringLiteral(CORVANE_WEBPUSH_VECTORS));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonValue value = QJsonDocument::fromJson(file.readAll()).object().value(u"rfc8291_appendix_a"_qs);
    for (const QString &part : path.split(u'/'))
        value = value.toObject().value(part);
    return QByteArray::fromHex(value.toObject().value(u"hex"_qs).toString().toLatin1());
}

// A key written in another encoder's form, so that reading does not only
// meet what toPem() writes.
QByteArray sec1Pem(const EVP_PKEY *key)
{
    OSSL_ENCODER_CTX *context = OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "PEM", "type-specific", nullptr);
    unsigned char *data = nullptr;
    size_t length = 0;
    const bool encoded = context && OSSL_ENCODER_to_data(context, &data, &length) == 1;
    OSSL_ENCODER_CTX_free(context);
    const QByteArray pem = encoded ? QByteArray(reinterpret_cast<const char *>(data), qsizetype(length)) : QByteArray();
    OPENSSL_free(data);
    return pem;
}

QByteArray encryptedPem(const EVP_PKEY *key)
{
    const BioPtr bio(BIO_new(BIO_s_mem()));
    char passphrase[] = "secret";
    if (PEM_write_bio_PrivateKey(bio.get(), key, EVP_aes_128_cbc(), reinterpret_cast<unsigned char *>(passphrase), 6,
                                 nullptr, nullptr)
        != 1)
        return {};
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, qsizetype(length));
}

// A PEM key whose public point is another key's: OpenSSL imports such a pair
// without a word, as a PEM file can hold it.
QByteArray mismatchedPem()
{
    const VapidKeyPair own = VapidKeyPair::generate();
    const VapidKeyPair other = VapidKeyPair::generate();
    QByteArray scalar;
    const auto decoded = QByteArray::fromBase64Encoding(own.privateKey(), QByteArray::Base64UrlEncoding);
    scalar = *decoded;
    const BignumPtr number(BN_bin2bn(reinterpret_cast<const unsigned char *>(scalar.constData()), 32, nullptr));
    const QByteArray point = other.publicKeyBytes();
    const OsslParamBldPtr builder(OSSL_PARAM_BLD_new());
    OSSL_PARAM_BLD_push_utf8_string(builder.get(), "group", "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(builder.get(), "pub", point.constData(), size_t(point.size()));
    OSSL_PARAM_BLD_push_BN(builder.get(), "priv", number.get());
    const OsslParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
    const EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY *key = nullptr;
    if (EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return {};
    const EvpPkeyPtr owned(key);
    return sec1Pem(owned.get());
}

} // namespace

class tst_WebPushValues : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void subscriptionFromJson_data();
    void subscriptionFromJson();
    void subscriptionRoundTrip();
    void subscriptionWithoutKeys_data();
    void subscriptionWithoutKeys();
    void subscriptionConstructed_data();
    void subscriptionConstructed();
    void vapidKeyForms();
    void vapidPrivateKeyRefused_data();
    void vapidPrivateKeyRefused();
    void vapidPemRefused_data();
    void vapidPemRefused();
    void vapidSec1Pem();
    void encryptionReproducesRfc8291();
    void encryptionDecrypts_data();
    void encryptionDecrypts();
    void encryptionIsFreshPerMessage();
    void encryptionRefuses_data();
    void encryptionRefuses();
    void audience_data();
    void audience();
    void jwt();
    void tokenCacheBounded();
    void statuses_data();
    void statuses();
    void retryAfter_data();
    void retryAfter();

private:
    ContentEncryption m_receiver = ContentEncryption::generateKeys();
};

void tst_WebPushValues::init()
{
    QTest::failOnWarning(QRegularExpression(u".*"_qs));
}

void tst_WebPushValues::subscriptionFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("errorString");

    const QByteArray key = b64(m_receiver.publicKey());
    const QByteArray auth = b64(m_receiver.authSecret());
    const auto shape = [](const QByteArray &endpoint, const QByteArray &p256dh, const QByteArray &authSecret,
                          const QByteArray &extra = {}) {
        return "{\"endpoint\":" + endpoint + extra + ",\"keys\":{\"p256dh\":" + p256dh + ",\"auth\":" + authSecret
                + "}}";
    };
    const QByteArray endpoint = "\"https://push.example.net/wpush/v2/abc\"";
    QByteArray offCurve = m_receiver.publicKey();
    offCurve[40] = char(offCurve.at(40) ^ 0x10);
    QByteArray compressed = m_receiver.publicKey().left(33);
    compressed[0] = '\x02';

    QTest::newRow("browser toJSON") << shape(endpoint, '"' + key + '"', '"' + auth + '"', ",\"expirationTime\":null")
                                    << QString();
    QTest::newRow("expirationTime number") << shape(endpoint, '"' + key + '"', '"' + auth + '"',
                                                    ",\"expirationTime\":1700000000000")
                                           << QString();
    QTest::newRow("padded base64url") << shape(endpoint, '"' + key + "=\"", '"' + auth + "==\"") << QString();
    QTest::newRow("unknown member") << shape(endpoint, '"' + key + '"', '"' + auth + '"', ",\"extra\":[1]")
                                    << QString();
    QTest::newRow("http endpoint") << shape("\"http://127.0.0.1:8080/message?token=x\"", '"' + key + '"',
                                           '"' + auth + '"')
                                   << QString();
    QTest::newRow("not JSON") << QByteArray("{\"endpoint\":") << u"the subscription is not JSON: unterminated object"_qs;
    QTest::newRow("array") << QByteArray("[]") << u"the subscription is not a JSON object"_qs;
    QTest::newRow("no endpoint") << QByteArray("{\"keys\":{}}") << u"the subscription has no endpoint string"_qs;
    QTest::newRow("endpoint a number") << shape("42", '"' + key + '"', '"' + auth + '"')
                                       << u"the subscription has no endpoint string"_qs;
    QTest::newRow("expirationTime text") << shape(endpoint, '"' + key + '"', '"' + auth + '"', ",\"expirationTime\":\"soon\"")
                                         << u"the subscription's expirationTime is neither null nor a number"_qs;
    QTest::newRow("keys not an object") << QByteArray("{\"endpoint\":" + endpoint + ",\"keys\":\"k\"}")
                                        << u"the subscription's keys are not an object"_qs;
    QTest::newRow("no keys, ftp endpoint") << QByteArray("{\"endpoint\":\"ftp://push.example.net/x\"}")
                                           << u"the endpoint is not an http or https URL"_qs;
    QTest::newRow("ftp endpoint") << shape("\"ftp://push.example.net/x\"", '"' + key + '"', '"' + auth + '"')
                                  << u"the endpoint is not an http or https URL"_qs;
    QTest::newRow("no host") << shape("\"https:///x\"", '"' + key + '"', '"' + auth + '"')
                             << u"the endpoint has no host"_qs;
    QTest::newRow("user info") << shape("\"https://user:pw@push.example.net/x\"", '"' + key + '"', '"' + auth + '"')
                               << u"the endpoint carries user info"_qs;
    QTest::newRow("empty endpoint") << shape("\"\"", '"' + key + '"', '"' + auth + '"')
                                    << u"the endpoint is empty"_qs;
    QTest::newRow("endpoint over 4096 bytes")
            << shape("\"https://push.example.net/" + QByteArray(4096, 'a') + '"', '"' + key + '"', '"' + auth + '"')
            << u"the endpoint is longer than 4096 bytes"_qs;
    QTest::newRow("p256dh missing") << shape(endpoint, "null", '"' + auth + '"')
                                    << u"the subscription's p256dh is not a base64url string"_qs;
    QTest::newRow("p256dh standard base64") << shape(endpoint, "\"ab+/\"", '"' + auth + '"')
                                            << u"the subscription's p256dh is not a base64url string"_qs;
    QTest::newRow("p256dh 64 bytes") << shape(endpoint, '"' + b64(m_receiver.publicKey().left(64)) + '"', '"' + auth + '"')
                                     << u"p256dh is not a 65-byte uncompressed P-256 point"_qs;
    QTest::newRow("p256dh compressed") << shape(endpoint, '"' + b64(compressed) + '"', '"' + auth + '"')
                                       << u"p256dh is not a 65-byte uncompressed P-256 point"_qs;
    QTest::newRow("p256dh off the curve") << shape(endpoint, '"' + b64(offCurve) + '"', '"' + auth + '"')
                                          << u"p256dh is not a point on P-256"_qs;
    QTest::newRow("auth 15 bytes") << shape(endpoint, '"' + key + '"', '"' + b64(QByteArray(15, 'a')) + '"')
                                   << u"auth is not 16 bytes"_qs;
    QTest::newRow("auth a number") << shape(endpoint, '"' + key + '"', "16")
                                   << u"the subscription's auth is not a base64url string"_qs;
}

void tst_WebPushValues::subscriptionFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, errorString);
    const WebPushSubscription subscription = WebPushSubscription::fromJson(json);
    QCOMPARE(subscription.errorString(), errorString);
    QCOMPARE(subscription.isValid(), errorString.isEmpty());
    if (subscription.isValid()) {
        QVERIFY(subscription.hasKeys());
        QCOMPARE(subscription.p256dh(), m_receiver.publicKey());
        QCOMPARE(subscription.auth(), m_receiver.authSecret());
    } else {
        QVERIFY(subscription.toJson().isEmpty());
        QVERIFY(subscription.endpoint().isEmpty());
    }
    QCOMPARE(ERR_peek_error(), 0ul);
}

void tst_WebPushValues::subscriptionRoundTrip()
{
    const WebPushSubscription written(u"https://push.example.net/a?b=c"_qs, m_receiver.publicKey(), m_receiver.authSecret());
    QVERIFY2(written.isValid(), qPrintable(written.errorString()));
    const QByteArray json = written.toJson();
    QCOMPARE(json, "{\"endpoint\":\"https://push.example.net/a?b=c\",\"keys\":{\"auth\":\"" + b64(m_receiver.authSecret())
                           + "\",\"p256dh\":\"" + b64(m_receiver.publicKey()) + "\"}}");
    const WebPushSubscription read = WebPushSubscription::fromJson(json);
    QVERIFY(read.isValid());
    QCOMPARE(read, written);
    QCOMPARE(WebPushSubscription::fromJsonObject(written.toJsonObject()), written);
    QVERIFY(!WebPushSubscription().isValid());
    QCOMPARE(WebPushSubscription().errorString(), u"the subscription is empty"_qs);
}

void tst_WebPushValues::subscriptionWithoutKeys_data()
{
    QTest::addColumn<QByteArray>("json");
    const QByteArray endpoint = "\"https://push.example.net/x\"";
    QTest::newRow("no keys") << "{\"endpoint\":" + endpoint + "}";
    QTest::newRow("keys null") << "{\"endpoint\":" + endpoint + ",\"keys\":null,\"expirationTime\":null}";
    QTest::newRow("constructed") << QByteArray();
}

// The endpoint alone is a subscription for empty messages only; it writes
// and reads back as the endpoint alone.
void tst_WebPushValues::subscriptionWithoutKeys()
{
    QFETCH(QByteArray, json);
    const WebPushSubscription subscription = json.isEmpty()
            ? WebPushSubscription(u"https://push.example.net/x"_qs)
            : WebPushSubscription::fromJson(json);
    QVERIFY2(subscription.isValid(), qPrintable(subscription.errorString()));
    QVERIFY(!subscription.hasKeys());
    QCOMPARE(subscription.endpoint(), u"https://push.example.net/x"_qs);
    QVERIFY(subscription.p256dh().isEmpty());
    QVERIFY(subscription.auth().isEmpty());
    QCOMPARE(subscription.toJson(), QByteArray("{\"endpoint\":\"https://push.example.net/x\"}"));
    QCOMPARE(WebPushSubscription::fromJson(subscription.toJson()), subscription);
    QVERIFY(subscription != WebPushSubscription(subscription.endpoint(), m_receiver.publicKey(), m_receiver.authSecret()));
    const WebPushSubscription userInfo(u"https://user@push.example.net/x"_qs);
    QCOMPARE(userInfo.errorString(), u"the endpoint carries user info"_qs);
    QVERIFY(!userInfo.hasKeys());
}

void tst_WebPushValues::subscriptionConstructed_data()
{
    QTest::addColumn<QByteArray>("p256dh");
    QTest::addColumn<QByteArray>("auth");
    QTest::addColumn<QString>("errorString");
    QTest::newRow("valid") << m_receiver.publicKey() << m_receiver.authSecret() << QString();
    QTest::newRow("point at infinity") << QByteArray(1, '\0') << m_receiver.authSecret()
                                       << u"p256dh is not a 65-byte uncompressed P-256 point"_qs;
    QTest::newRow("zeros") << QByteArray("\x04", 1) + QByteArray(64, '\0') << m_receiver.authSecret()
                           << u"p256dh is not a point on P-256"_qs;
    QTest::newRow("auth 17 bytes") << m_receiver.publicKey() << QByteArray(17, 'a') << u"auth is not 16 bytes"_qs;
}

void tst_WebPushValues::subscriptionConstructed()
{
    QFETCH(QByteArray, p256dh);
    QFETCH(QByteArray, auth);
    QFETCH(QString, errorString);
    const WebPushSubscription subscription(u"https://push.example.net/x"_qs, p256dh, auth);
    QCOMPARE(subscription.errorString(), errorString);
    QCOMPARE(subscription.isValid(), errorString.isEmpty());
}

void tst_WebPushValues::vapidKeyForms()
{
    const VapidKeyPair pair = VapidKeyPair::generate();
    QVERIFY(!pair.isNull());
    QCOMPARE(pair.publicKey().size(), 87);
    QCOMPARE(pair.publicKeyBytes().size(), 65);
    QCOMPARE(pair.publicKeyBytes().at(0), '\x04');
    QCOMPARE(pair.publicKey().toLatin1(), b64(pair.publicKeyBytes()));
    QCOMPARE(pair.privateKey().size(), 43);

    const VapidKeyPair fromPrivate = VapidKeyPair::fromPrivateKey(pair.privateKey());
    QVERIFY(!fromPrivate.isNull());
    QCOMPARE(fromPrivate, pair);
    QCOMPARE(fromPrivate.publicKey(), pair.publicKey());

    const QByteArray pem = pair.toPem();
    QVERIFY(pem.startsWith("-----BEGIN PRIVATE KEY-----\n"));
    const VapidKeyPair fromPem = VapidKeyPair::fromPem(pem);
    QCOMPARE(fromPem, pair);
    QCOMPARE(fromPem.privateKey(), pair.privateKey());

    QVERIFY(VapidKeyPair::generate() != pair);
    QVERIFY(VapidKeyPair().isNull());
    QVERIFY(VapidKeyPair().toPem().isEmpty());
    QCOMPARE(VapidKeyPair(), VapidKeyPair());
}

void tst_WebPushValues::vapidPrivateKeyRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("errorString");
    const QString notBytes = u"the private key is not 32 bytes of base64url"_qs;
    const QString notScalar = u"the private key is not a P-256 scalar"_qs;
    QTest::newRow("31 bytes") << b64(QByteArray(31, '\x11')) << notBytes;
    QTest::newRow("33 bytes") << b64(QByteArray(33, '\x11')) << notBytes;
    QTest::newRow("standard base64") << QByteArray(42, 'A') + '+' << notBytes;
    QTest::newRow("empty") << QByteArray() << notBytes;
    QTest::newRow("zero") << b64(QByteArray(32, '\0')) << notScalar;
    QTest::newRow("all ones, above the order") << b64(QByteArray(32, '\xff')) << notScalar;
}

void tst_WebPushValues::vapidPrivateKeyRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, errorString);
    QString error;
    QVERIFY(VapidKeyPair::fromPrivateKey(text, &error).isNull());
    QCOMPARE(error, errorString);
    QCOMPARE(ERR_peek_error(), 0ul);
}

void tst_WebPushValues::vapidPemRefused_data()
{
    QTest::addColumn<QByteArray>("pem");
    QTest::addColumn<QString>("errorString");
    const EvpPkeyPtr p384(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"));
    const EvpPkeyPtr p256(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    QTest::newRow("garbage") << QByteArray("not a key") << u"not an unencrypted private key in PEM"_qs;
    // Refused at once, without asking on the terminal for a passphrase.
    QTest::newRow("encrypted") << encryptedPem(p256.get()) << u"not an unencrypted private key in PEM"_qs;
    QTest::newRow("P-384") << sec1Pem(p384.get()) << u"the private key is not a P-256 key"_qs;
    QTest::newRow("public key not of the private key") << mismatchedPem()
                                                      << u"the private key's public key is not its own"_qs;
    QTest::newRow("public key only") << VapidKeyPair::generate().toPem().replace("PRIVATE", "PUBLIC")
                                     << u"not an unencrypted private key in PEM"_qs;
}

void tst_WebPushValues::vapidPemRefused()
{
    QFETCH(QByteArray, pem);
    QFETCH(QString, errorString);
    QVERIFY(!pem.isEmpty());
    QString error;
    QVERIFY(VapidKeyPair::fromPem(pem, &error).isNull());
    QCOMPARE(error, errorString);
    QCOMPARE(ERR_peek_error(), 0ul);
}

void tst_WebPushValues::vapidSec1Pem()
{
    const EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    const QByteArray pem = sec1Pem(key.get());
    QVERIFY(pem.startsWith("-----BEGIN EC PRIVATE KEY-----"));
    const VapidKeyPair pair = VapidKeyPair::fromPem(pem);
    QVERIFY(!pair.isNull());
    QCOMPARE(VapidKeyPair::fromPrivateKey(pair.privateKey()), pair);
}

void tst_WebPushValues::encryptionReproducesRfc8291()
{
    MessageEncryption::Options options;
    options.salt = rfc(u"inputs/salt"_qs);
    options.senderPrivateKey = rfc(u"inputs/as_private"_qs);
    options.senderPublicKey = rfc(u"inputs/as_public"_qs);
    QVERIFY(!options.salt.isEmpty());
    QCOMPARE(MessageEncryption::encrypt(rfc(u"inputs/plaintext"_qs), rfc(u"inputs/ua_public"_qs),
                                        rfc(u"inputs/auth_secret"_qs), options),
             rfc(u"body"_qs));
}

void tst_WebPushValues::encryptionDecrypts_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("padding");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("one byte") << 1 << 0;
    QTest::newRow("padded") << 100 << 200;
    QTest::newRow("largest") << 3993 << 0;
    QTest::newRow("largest with padding") << 3000 << 993;
}

void tst_WebPushValues::encryptionDecrypts()
{
    QFETCH(int, size);
    QFETCH(int, padding);
    QByteArray plaintext(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        plaintext[i] = char(i * 7);
    MessageEncryption::Options options;
    options.paddingLength = padding;
    const QByteArray body = MessageEncryption::encrypt(plaintext, m_receiver.publicKey(), m_receiver.authSecret(), options);
    QCOMPARE(body.size(), 86 + size + 1 + padding + 16);
    QVERIFY(body.size() <= 4096);
    QCOMPARE(m_receiver.decrypt(body), plaintext);
}

void tst_WebPushValues::encryptionIsFreshPerMessage()
{
    const QByteArray first = MessageEncryption::encrypt("same", m_receiver.publicKey(), m_receiver.authSecret());
    const QByteArray second = MessageEncryption::encrypt("same", m_receiver.publicKey(), m_receiver.authSecret());
    QCOMPARE(first.size(), second.size());
    QVERIFY(first.left(16) != second.left(16));          // salt
    QVERIFY(first.mid(21, 65) != second.mid(21, 65));    // the sender's public key
    QCOMPARE(first.mid(16, 5), QByteArray("\x00\x00\x10\x00\x41", 5)); // rs 4096, idlen 65
}

void tst_WebPushValues::encryptionRefuses_data()
{
    QTest::addColumn<QByteArray>("receiverPublicKey");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<QByteArray>("senderPrivateKey");
    QTest::addColumn<QByteArray>("senderPublicKey");
    QTest::addColumn<int>("paddingLength");

    const QByteArray receiver = rfc(u"inputs/ua_public"_qs);
    const QByteArray senderPrivate = rfc(u"inputs/as_private"_qs);
    QByteArray offCurve = receiver;
    offCurve[64] = char(offCurve.at(64) ^ 1);
    QByteArray senderOffCurve = rfc(u"inputs/as_public"_qs);
    senderOffCurve[64] = char(senderOffCurve.at(64) ^ 1);
    QTest::newRow("receiver key off curve") << offCurve << QByteArray() << QByteArray() << QByteArray() << 0;
    QTest::newRow("salt of 15 bytes") << receiver << QByteArray(15, 's') << QByteArray() << QByteArray() << 0;
    QTest::newRow("sender private key alone") << receiver << QByteArray() << senderPrivate << QByteArray() << 0;
    QTest::newRow("sender public key alone") << receiver << QByteArray() << QByteArray() << rfc(u"inputs/as_public"_qs)
                                             << 0;
    QTest::newRow("sender key off curve") << receiver << QByteArray() << senderPrivate << senderOffCurve << 0;
    QTest::newRow("negative padding") << receiver << QByteArray() << QByteArray() << QByteArray() << -1;
}

void tst_WebPushValues::encryptionRefuses()
{
    QFETCH(QByteArray, receiverPublicKey);
    QFETCH(QByteArray, salt);
    QFETCH(QByteArray, senderPrivateKey);
    QFETCH(QByteArray, senderPublicKey);
    QFETCH(int, paddingLength);
    MessageEncryption::Options options;
    options.salt = salt;
    options.senderPrivateKey = senderPrivateKey;
    options.senderPublicKey = senderPublicKey;
    options.paddingLength = paddingLength;
    QVERIFY(MessageEncryption::encrypt("content", receiverPublicKey, rfc(u"inputs/auth_secret"_qs), options).isEmpty());
    QCOMPARE(ERR_peek_error(), 0ul);
}

void tst_WebPushValues::audience_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("audience");
    QTest::newRow("path and query") << u"https://push.example.net/wpush/v2/abc?x=1#f"_qs << u"https://push.example.net"_qs;
    QTest::newRow("default port") << u"https://push.example.net:443/x"_qs << u"https://push.example.net"_qs;
    QTest::newRow("other port") << u"https://push.example.net:8443/x"_qs << u"https://push.example.net:8443"_qs;
    QTest::newRow("http default port") << u"http://127.0.0.1:80/x"_qs << u"http://127.0.0.1"_qs;
    QTest::newRow("loopback port") << u"http://127.0.0.1:8089/message?token=t"_qs << u"http://127.0.0.1:8089"_qs;
    QTest::newRow("IPv6") << u"http://[::1]:9000/x"_qs << u"http://[::1]:9000"_qs;
    QTest::newRow("upper case host") << u"https://PUSH.Example.NET/x"_qs << u"https://push.example.net"_qs;
}

void tst_WebPushValues::audience()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, audience);
    QCOMPARE(Vapid::audience(QUrl(endpoint)), audience);
}

void tst_WebPushValues::jwt()
{
    const VapidKeyPair keys = VapidKeyPair::generate();
    const QByteArray token = Vapid::signJwt(keys, u"https://push.example.net"_qs, 1'800'000'000, u"mailto:a@b.example"_qs);
    const QJsonObject claims = Testing::verifiedClaims(token, keys.publicKeyBytes());
    QCOMPARE(claims, (QJsonObject{{u"aud"_qs, u"https://push.example.net"_qs},
                                  {u"exp"_qs, 1'800'000'000},
                                  {u"sub"_qs, u"mailto:a@b.example"_qs}}));
    // Verified against another key, it fails: the check is real.
    QVERIFY(Testing::verifiedClaims(token, VapidKeyPair::generate().publicKeyBytes()).isEmpty());
    QVERIFY(Vapid::signJwt(VapidKeyPair(), u"https://x"_qs, 1, QString()).isEmpty());
}

void tst_WebPushValues::tokenCacheBounded()
{
    const VapidKeyPair keys = VapidKeyPair::generate();
    Vapid::TokenCache cache;
    const QByteArray first = cache.authorization(keys, u"mailto:a@b.example"_qs, u"https://a0"_qs, 1000, 3600);
    for (int i = 1; i < 1500; ++i)
        QVERIFY(!cache.authorization(keys, u"mailto:a@b.example"_qs, QStringLiteral("https://a%1").arg(i), 1000, 3600)
                         .isEmpty());
    // The cache was emptied once full, so the first audience is signed anew.
    QVERIFY(cache.authorization(keys, u"mailto:a@b.example"_qs, u"https://a0"_qs, 1000, 3600) != first);
}

void tst_WebPushValues::statuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<WebPushReply::Result>("result");
    QTest::newRow("200") << 200 << WebPushReply::Delivered;
    QTest::newRow("201") << 201 << WebPushReply::Delivered;
    QTest::newRow("204") << 204 << WebPushReply::Delivered;
    QTest::newRow("301") << 301 << WebPushReply::Refused;
    QTest::newRow("400") << 400 << WebPushReply::Refused;
    QTest::newRow("401") << 401 << WebPushReply::Refused;
    QTest::newRow("403") << 403 << WebPushReply::Refused;
    QTest::newRow("404") << 404 << WebPushReply::SubscriptionGone;
    QTest::newRow("405") << 405 << WebPushReply::Refused;
    QTest::newRow("410") << 410 << WebPushReply::SubscriptionGone;
    QTest::newRow("413") << 413 << WebPushReply::TooLarge;
    QTest::newRow("429") << 429 << WebPushReply::RateLimited;
    QTest::newRow("500") << 500 << WebPushReply::ServerError;
    QTest::newRow("503") << 503 << WebPushReply::ServerError;
    QTest::newRow("599") << 599 << WebPushReply::ServerError;
    QTest::newRow("600") << 600 << WebPushReply::NetworkError;
    QTest::newRow("0") << 0 << WebPushReply::NetworkError;
}

void tst_WebPushValues::statuses()
{
    QFETCH(int, status);
    QFETCH(WebPushReply::Result, result);
    QCOMPARE(PushAnswer::resultForStatus(status), result);
}

void tst_WebPushValues::retryAfter_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("seconds");
    QTest::newRow("seconds") << QByteArray("120") << 120;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("spaces") << QByteArray(" 7 ") << 7;
    QTest::newRow("huge") << QByteArray("99999999999999") << std::numeric_limits<int>::max();
    QTest::newRow("date ahead") << QByteArray("Wed, 21 Oct 2026 07:28:00 GMT") << 600;
    QTest::newRow("date past") << QByteArray("Wed, 21 Oct 2026 07:00:00 GMT") << 0;
    QTest::newRow("negative") << QByteArray("-5") << -1;
    QTest::newRow("text") << QByteArray("soon") << -1;
    QTest::newRow("absent") << QByteArray() << -1;
}

void tst_WebPushValues::retryAfter()
{
    QFETCH(QByteArray, value);
    QFETCH(int, seconds);
    const QDateTime now(QDate(2026, 10, 21), QTime(7, 18), Qt::UTC);
    QCOMPARE(PushAnswer::retryAfterSeconds(value, now), seconds);
}

QTEST_GUILESS_MAIN(tst_WebPushValues)
#include "tst_webpushvalues.moc"
