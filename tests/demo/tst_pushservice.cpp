// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The loopback push service as a Web Push sender sees it: what it accepts and
// delivers through libcorvane, and what it refuses, each with its status and
// a one-line reason.

#include <Corvane/connector.h>
#include <Corvane/jnihost.h>

#include "javacontext.h"
#include "javastaticmethod.h"
#include "javastring.h"
#include "jvmtestmain.h"
#include "vapidsigner.h"
#include "webpushencryptor.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace Corvane;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

// QTRY waits end as soon as their condition holds, so the full ten seconds are spent only on a
// failure.
constexpr int answerTimeout = 10000; // ms, for every wait on the service or the library

// Where a request goes, relative to the connector's endpoint.
enum class Resource { Endpoint, UnknownToken, NoToken, RegistrationForm };
// What the Authorization header carries.
enum class Credentials {
    None,
    Valid,
    OtherScheme,
    OtherSender,
    ForgedSignature,
    Expired,
    BeyondOneDay,
    WrongAudience,
};

// One push request; a table row states how it differs from an accepted one.
struct Request
{
    // Independent of credentials: forVapid(Credentials::None) sets this and sends no Authorization
    // header, which the table expects to end in 401, while the default request sends none to a
    // keyless subscription and expects 201.
    bool vapid = false; // to a subscription registered with a VAPID key
    QByteArray method = "POST";
    Resource resource = Resource::Endpoint;
    // push() tests isNull(), so an empty but non-null value here or in ttl would still be passed
    // on as a header.
    QByteArray contentEncoding = "aes128gcm"; // null: no header
    QByteArray ttl = "60";                    // null: no header
    QByteArray plaintext = "Hello through the loopback service";
    Credentials credentials = Credentials::None;

    // The with functions, to() and forVapid() return a changed copy and leave the original alone,
    // so push_data() can derive its rows from one const request.
    Request withMethod(const QByteArray &value) const { return changed(&Request::method, value); }
    Request to(Resource value) const { return changed(&Request::resource, value); }
    Request withContentEncoding(const QByteArray &value) const
    {
        return changed(&Request::contentEncoding, value);
    }
    Request withTtl(const QByteArray &value) const { return changed(&Request::ttl, value); }
    Request withPlaintext(const QByteArray &value) const { return changed(&Request::plaintext, value); }
    Request forVapid(Credentials value) const
    {
        Request request = changed(&Request::credentials, value);
        request.vapid = true;
        return request;
    }

private:
    // The pointer to member picks the field to replace. T is deduced from the member and from the
    // value, so the two types have to match exactly.
    template <typename T>
    Request changed(T Request::*member, const T &value) const
    {
        Request request = *this;
        request.*member = value;
        return request;
    }
};

// A status of 0 means that no HTTP answer was read, and error then tells why. A refusal such as
// 404 is an ordinary result here: it has its status and leaves error empty.
struct Response
{
    int status = 0;
    QByteArray body;
    QByteArray location;
    QByteArray allow;
    QByteArray challenge;
    QString error;
};

// Percent-decoded, so %7B comes back as an opening brace and the result can be compared with the
// token that acknowledgedBy() returns.
QString tokenOf(const QString &endpoint)
{
    return QUrlQuery(QUrl(endpoint)).queryItemValue(u"token"_s, QUrl::FullyDecoded);
}

// Starts from the registered endpoint and changes one part of it per case, so host and port stay
// those of the running service.
QUrl resourceUrl(const QString &endpoint, Resource resource)
{
    QUrl url(endpoint);
    switch (resource) {
    case Resource::Endpoint:
        break;
    case Resource::UnknownToken:
        // %7B and %7D are braces: the query is well formed and does carry a token, so the refusal
        // has to come from looking it up.
        url.setQuery(u"token=%7Bnot-a-registered-token%7D"_s);
        break;
    case Resource::NoToken:
        // A null string removes the query together with its question mark, whereas an empty one
        // would leave the question mark in place.
        url.setQuery(QString());
        break;
    case Resource::RegistrationForm:
        // The form registration reports, before the library rewrites it.
        url.setPath(u"/UP"_s);
        // The query still holds the registered token, so the path alone can be the reason for the
        // refusal.
        break;
    }
    return url;
}

// The token that acknowledged the message, as the service recorded it.
QString acknowledgedBy(const QString &messageId)
{
    // Name and signature have to match the Java method exactly: one String in, one String out.
    const JavaStaticMethod method("org/quarn/corvane/loopback/LoopbackService", "acknowledgedBy",
                                  "(Ljava/lang/String;)Ljava/lang/String;");
    JNIEnv *env = method.env();
    const JavaLocalRef<jstring> id = toJavaString(env, messageId);
    // Most JNI functions must not be called while a Java exception is pending, so the string
    // conversion is checked before the method is called, and the call before its result is read.
    method.checkException();
    const JavaLocalRef<jstring> token(
        env, static_cast<jstring>(env->CallStaticObjectMethod(method.javaClass(), method.id(), id.get())));
    method.checkException();
    return fromJavaString(env, token.get());
}

} // namespace

// Lets a data column hold a Request, as addColumn() and QFETCH need. The macro has to stand at
// global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Request)

class tst_PushService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void push_data();
    void push();
    void unregisteredTokenIsRefused();
    void unusableVapidKeyFailsRegistration_data();
    void unusableVapidKeyFailsRegistration();

private:
    // A new connector, registered with the loopback service; null (and the
    // test failed) if the registration did not complete.
    std::unique_ptr<Connector> registeredConnector(const QString &vapidPublicKey);
    Response send(const QByteArray &method, const QUrl &url,
                  const QList<std::pair<QByteArray, QByteArray>> &headers, const QByteArray &body);
    QByteArray authorization(Credentials credentials, const QString &endpoint) const;

    QNetworkAccessManager m_network;
    // Holds the context for the whole run. JniHost is given its handle in initTestCase() and has
    // it withdrawn in cleanupTestCase(), before this member is destroyed.
    JavaGlobalRef m_context;
    // VAPID subscriptions are registered with this pair's public key, and valid headers are signed
    // with it.
    VapidSigner m_applicationServer;
    // A second working pair, so the cases that use it fail on the mismatch with
    // m_applicationServer and not on a broken key.
    VapidSigner m_otherServer;
    // Counted up before each use, so connectors are named pushservice-1, pushservice-2 and so on,
    // and no two in a run share a name.
    int m_services = 0;
};

// If a check fails here, QtTest runs none of the test functions, so they may count on a context
// and two usable key pairs.
void tst_PushService::initTestCase()
{
    // The service listens on the loopback address, so a proxy configured for the machine must not
    // come between.
    m_network.setProxy(QNetworkProxy::NoProxy);
    m_context = createContext(u"tst_pushservice"_s);
    QVERIFY(JniHost::setApplicationContext(m_context.get()));
    QVERIFY(m_applicationServer.isValid());
    QVERIFY(m_otherServer.isValid());
}

void tst_PushService::init()
{
    // QtTest forgets these patterns after each test function, so they are set again before every
    // row. The expression matches any text, which makes every warning a failure.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
}

void tst_PushService::cleanup()
{
    CORVANE_VERIFY_NO_JNI_WARNINGS();
}

void tst_PushService::cleanupTestCase()
{
    JniHost::setApplicationContext(nullptr);
}

// Registration is asynchronous: the connector is configured, told to register and then watched
// until its state changes. Callers have to test for null and return, as the failure is already
// recorded.
std::unique_ptr<Connector> tst_PushService::registeredConnector(const QString &vapidPublicKey)
{
    auto connector = std::make_unique<Connector>(u"pushservice-%1"_s.arg(++m_services));
    // An empty key asks for a subscription without VAPID. Otherwise both settings are made before
    // registerClient(), so they are in place when registration starts.
    if (!vapidPublicKey.isEmpty()) {
        connector->setVapidPublicKey(vapidPublicKey);
        connector->setVapidPublicKeyRequired(true);
    }
    connector->registerClient(u"tst_pushservice"_s);
    // On failure the macro leaves the enclosing function with a plain return, which does not
    // compile in a function that returns a pointer. In the lambda it ends only the lambda, so the
    // outcome has to be read from currentTestFailed().
    [&] { QTRY_COMPARE_WITH_TIMEOUT(connector->state(), Connector::Registered, answerTimeout); }();
    if (QTest::currentTestFailed())
        return nullptr;
    return connector;
}

// Blocks the caller but runs the event loop while waiting, so a connector on this thread can
// receive a message before the answer is returned.
Response tst_PushService::send(const QByteArray &method, const QUrl &url,
                               const QList<std::pair<QByteArray, QByteArray>> &headers, const QByteArray &body)
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // The verb is passed as text together with the body, so GET and PUT go out like POST.
    // Ownership stays here: on a timeout, destroying the reply also aborts the request.
    const std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, method, body));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    Response response;
    // A reply that is already finished will not emit the signal again, so waiting for it would run
    // into the timeout.
    if (!reply->isFinished() && !finished.wait(answerTimeout)) {
        response.error = u"No answer from the push service"_s;
        return response;
    }
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt reports statuses such as 404 as network errors too. The text is kept only when no HTTP
    // status arrived, for example when the connection was refused.
    if (response.status == 0)
        response.error = reply->errorString();
    response.body = reply->readAll();
    response.location = reply->rawHeader("Location");
    response.allow = reply->rawHeader("Allow");
    response.challenge = reply->rawHeader("WWW-Authenticate");
    return response;
}

// Prepares claims that would be accepted, then lets each other case spoil one thing, so a refusal
// can be traced to that thing.
QByteArray tst_PushService::authorization(Credentials credentials, const QString &endpoint) const
{
    const QUrl url(endpoint);
    const QString origin = url.scheme() + u"://"_s + url.authority();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims{{u"aud"_s, origin}, {u"exp"_s, now + 3600}, {u"sub"_s, u"mailto:push@example.invalid"_s}};
    switch (credentials) {
    case Credentials::None:
        return {};
    case Credentials::Valid:
        break;
    case Credentials::OtherScheme:
        // The token itself is properly signed; only the scheme name is wrong.
        return "Bearer " + m_applicationServer.jwt(claims);
    case Credentials::OtherSender:
        // Signature and k agree with each other, but k is not the key the subscription was
        // registered with.
        return m_otherServer.authorization(claims, m_otherServer.publicKey());
    case Credentials::ForgedSignature:
        // Here k is the registered key, so comparing keys finds nothing wrong and only verifying
        // the signature can refuse the request.
        return m_otherServer.authorization(claims, m_applicationServer.publicKey());
    case Credentials::Expired:
        claims[u"exp"_s] = now - 60;
        break;
    case Credentials::BeyondOneDay:
        // 90000 seconds against the 86400 of one day. The spare hour keeps the claim over the
        // limit even if some seconds pass before the service checks it.
        claims[u"exp"_s] = now + 25 * 3600;
        break;
    case Credentials::WrongAudience:
        // Host and port stay right and only the scheme differs from the endpoint's http, so a
        // service that compared just the authority would let it through.
        claims[u"aud"_s] = u"https://"_s + url.authority();
        break;
    }
    return m_applicationServer.authorization(claims, m_applicationServer.publicKey());
}

void tst_PushService::push_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("status");
    // A fragment that the refusal must contain. It is empty in the 201 rows, where push() does not
    // read it.
    QTest::addColumn<QString>("reason");

    // An aes128gcm body is 103 bytes longer than its plaintext: header 86, delimiter 1, tag 16.
    const QByteArray fullRecord(4096 - 103, 'f');
    // 3993 bytes of plaintext give a body of exactly 4096, and 3994 give 4097, so the two rows lie
    // on either side of the limit.
    const QByteArray oversized(4097 - 103, 'o');
    const Request accepted;

    QTest::newRow("accepted") << accepted << 201 << QString();
    QTest::newRow("accepted without TTL") << accepted.withTtl(QByteArray()) << 201 << QString();
    QTest::newRow("4096 bytes") << accepted.withPlaintext(fullRecord) << 201 << QString();
    QTest::newRow("4097 bytes") << accepted.withPlaintext(oversized) << 413 << u"larger than 4096 bytes"_s;
    QTest::newRow("unknown token")
        << accepted.to(Resource::UnknownToken) << 404 << u"Unknown or unregistered token"_s;
    QTest::newRow("no token") << accepted.to(Resource::NoToken) << 404 << u"No token"_s;
    QTest::newRow("UP form of the endpoint")
        << accepted.to(Resource::RegistrationForm) << 404 << u"No push resource at /UP"_s;
    QTest::newRow("no Content-Encoding")
        << accepted.withContentEncoding(QByteArray()) << 400 << u"No Content-Encoding"_s;
    QTest::newRow("aesgcm")
        << accepted.withContentEncoding("aesgcm") << 400 << u"Content-Encoding aesgcm not supported"_s;
    QTest::newRow("TTL not a number") << accepted.withTtl("soon") << 400 << u"TTL"_s;
    QTest::newRow("GET") << accepted.withMethod("GET") << 405 << u"Method GET not allowed"_s;
    QTest::newRow("PUT") << accepted.withMethod("PUT") << 405 << u"Method PUT not allowed"_s;

    QTest::newRow("VAPID signed") << accepted.forVapid(Credentials::Valid) << 201 << QString();
    // 401 is expected where there is no vapid header to judge, 403 where there is one but its k,
    // signature or claims are refused.
    QTest::newRow("VAPID no Authorization")
        << accepted.forVapid(Credentials::None) << 401 << u"No Authorization header"_s;
    QTest::newRow("VAPID other scheme")
        << accepted.forVapid(Credentials::OtherScheme) << 401 << u"not of the vapid scheme"_s;
    QTest::newRow("VAPID wrong k") << accepted.forVapid(Credentials::OtherSender) << 403 << u"k is not the key"_s;
    QTest::newRow("VAPID bad signature")
        << accepted.forVapid(Credentials::ForgedSignature) << 403 << u"signature does not verify"_s;
    QTest::newRow("VAPID expired") << accepted.forVapid(Credentials::Expired) << 403 << u"expired"_s;
    QTest::newRow("VAPID exp beyond 24 h")
        << accepted.forVapid(Credentials::BeyondOneDay) << 403 << u"more than 24 hours"_s;
    // The expected text ends at the colon because the port is not known when the table is built.
    QTest::newRow("VAPID wrong aud")
        << accepted.forVapid(Credentials::WrongAudience) << 403 << u"aud is not http://127.0.0.1:"_s;
}

void tst_PushService::push()
{
    QFETCH(Request, request);
    QFETCH(int, status);
    QFETCH(QString, reason);
    const QByteArray &plaintext = request.plaintext;

    const std::unique_ptr<Connector> connector =
        registeredConnector(request.vapid ? m_applicationServer.publicKey() : QString());
    if (!connector)
        return;
    // Set up before sending, because a message may be delivered while send() is still waiting for
    // the answer.
    QSignalSpy received(connector.get(), &Connector::messageReceived);
    QVERIFY(received.isValid());

    const QByteArray body = encryptWebPush(plaintext, connector->contentEncryptionPublicKey(),
                                           connector->contentEncryptionAuthSecret());
    // The size rows in push_data() rest on this difference. If the encryptor added padding, they
    // would no longer hit the limit exactly.
    QCOMPARE(body.size(), plaintext.size() + 103);
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (!request.contentEncoding.isNull())
        headers.append({"Content-Encoding", request.contentEncoding});
    if (!request.ttl.isNull())
        headers.append({"TTL", request.ttl});
    const QByteArray credentials = authorization(request.credentials, connector->endpoint());
    // A failed signature gives an empty header as well. Without this check such a row would go out
    // unsigned and test a different case.
    QCOMPARE(credentials.isEmpty(), request.credentials == Credentials::None);
    if (!credentials.isEmpty())
        headers.append({"Authorization", credentials});

    const Response response =
        send(request.method, resourceUrl(connector->endpoint(), request.resource), headers, body);
    // Separates a timeout or connection failure from a wrong status, and shows the network error
    // as the message.
    QVERIFY2(response.status != 0, qPrintable(response.error));
    QCOMPARE(response.status, status);

    if (status == 201) {
        QVERIFY(response.body.isEmpty());
        // The anchors demand a bare path, and the group captures the 36-character message id that
        // acknowledgedBy() is asked for below.
        static const QRegularExpression location(u"^/message/([0-9a-f-]{36})$"_s);
        const QRegularExpressionMatch match = location.match(QString::fromLatin1(response.location));
        QVERIFY2(match.hasMatch(), response.location.constData());
        // The 201 may arrive before the message has been handled on this thread, so the count is
        // waited for and not read once.
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, answerTimeout);
        QCOMPARE(received.first().first().toByteArray(), plaintext);
        // The library acknowledges right after delivering, in the same call.
        QCOMPARE(acknowledgedBy(match.captured(1)), tokenOf(connector->endpoint()));
        return;
    }

    // Both conditions together mean exactly one line: a missing final newline fails the first, a
    // second line the second.
    QVERIFY2(response.body.endsWith('\n') && response.body.count('\n') == 1, response.body.constData());
    QVERIFY2(response.body.contains(reason.toUtf8()), response.body.constData());
    QVERIFY(response.location.isEmpty());
    if (status == 405)
        QCOMPARE(response.allow, QByteArray("POST"));
    if (status == 401)
        QCOMPARE(response.challenge, QByteArray("vapid"));
    // The service hands a message over before it answers, so one it had
    // delivered would be queued to this thread by now.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(received.count(), 0);
}

void tst_PushService::unregisteredTokenIsRefused()
{
    const std::unique_ptr<Connector> connector = registeredConnector(QString());
    if (!connector)
        return;
    // Endpoint and encrypted body are both made while the registration stands, since unregistering
    // clears the endpoint. The request is then one that was acceptable a moment before.
    const QString endpoint = connector->endpoint();
    const QByteArray body = encryptWebPush("too late", connector->contentEncryptionPublicKey(),
                                           connector->contentEncryptionAuthSecret());
    QSignalSpy received(connector.get(), &Connector::messageReceived);
    QVERIFY(received.isValid());

    connector->unregisterClient();
    QTRY_COMPARE_WITH_TIMEOUT(connector->state(), Connector::Unregistered, answerTimeout);
    QVERIFY(connector->endpoint().isEmpty());

    const Response response =
        send("POST", QUrl(endpoint), {{"Content-Encoding", "aes128gcm"}, {"TTL", "60"}}, body);
    QCOMPARE(response.status, 404);
    QCOMPARE(response.body, QByteArray("Unknown or unregistered token\n"));
    // As in push(), a message handed over before the answer would be waiting in the queue and has
    // to be processed before the count means anything.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(received.count(), 0);
}

void tst_PushService::unusableVapidKeyFailsRegistration_data()
{
    QTest::addColumn<QString>("key");

    // The same encoding as VapidSigner::publicKey(), so the rows that use it fail on the point and
    // not on the alphabet or padding.
    const auto base64Url = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    QTest::newRow("not base64url") << u"not a key!"_s;
    // 33 bytes starting with 2 are the compressed form of a P-256 point; VAPID keys are exchanged
    // in the 65-byte uncompressed form.
    QTest::newRow("compressed point") << base64Url('\x02' + QByteArray(32, '\x11'));
    // Length 1 + 64 and prefix 4 are right, but x = 0, y = 0 does not satisfy the curve equation,
    // so only a check of the point itself can reject it.
    QTest::newRow("off the curve") << base64Url('\x04' + QByteArray(64, '\0'));
}

void tst_PushService::unusableVapidKeyFailsRegistration()
{
    QFETCH(QString, key);

    // registeredConnector() does not fit here, as it waits for Registered and would count the
    // expected error as a failure.
    Connector connector(u"pushservice-%1"_s.arg(++m_services));
    connector.setVapidPublicKey(key);
    connector.registerClient(u"tst_pushservice"_s);
    QTRY_COMPARE_WITH_TIMEOUT(connector.state(), Connector::Error, answerTimeout);
    QVERIFY(connector.endpoint().isEmpty());
}

CORVANE_JVM_TEST_MAIN(tst_PushService)
#include "tst_pushservice.moc"
