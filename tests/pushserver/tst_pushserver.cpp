// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// The loopback push endpoint (Corvane::Loopback::PushServer) as a Web Push
// sender sees it: what it accepts and hands over, what it refuses, each with
// its status and a one-line reason, and that idle or slow clients and a
// shutdown lose no one's message.

#include "pushserver.h"
#include "rawhttpclient.h"
#include "vapidtoken_p.h"
#include "webpushtool.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <sys/resource.h>

using namespace Corvane::Loopback;
using namespace Corvane::Testing;
using namespace Qt::StringLiterals;

namespace {

// Drives a PushServer over loopback sockets, with clients that spin the event loop while they
// wait. init() builds a new server for each test function or data row and gives it two callbacks:
// the lookup reads m_subscriptions, which subscribe() fills, and the message handler records into
// m_delivered and answers as m_handOver, m_answerDelay, m_holdAnswers and m_duringHandOver tell
// it. The handler reads those members when a message arrives, so a test sets them before it sends.
// Table rows start from a default Request, which is accepted, and change what they are about;
// requestBytes() turns the result into bytes, and the test compares both the answer and what was
// handed over.
constexpr int answerTimeout = 10000; // ms, for every wait on the server

// Where a request goes.
enum class Resource { Endpoint, AbsoluteForm, UnknownToken, NoToken, RegistrationForm, OtherPath };
// What the Authorization header carries.
enum class Credentials {
    // authorization() gives an empty array for this, and requestBytes() then leaves the whole
    // field out.
    None,
    Valid,
    OtherScheme,
    // Consistent in itself: signed by m_otherServer and naming that key as k. Only the comparison
    // with the subscription's key can refuse it.
    OtherSender,
    // Signed by m_otherServer but naming the registered key as k, so the key comparison passes and
    // only the signature check can refuse it.
    ForgedSignature,
    Expired,
    BeyondOneDay,
    WrongAudience,
    Garbage,
    NoKey,
    KeyNotBase64Url,
    AlgorithmNone,
    NoExpiry,
    ExpiryAsText,
    FractionBeyondOneDay,
};

// One push request; a table row states how it differs from an accepted one.
struct Request
{
    // Independent of credentials: push() registers the key by this flag alone, so a row can also
    // send a signed request to a subscription that has no key.
    bool vapid = false; // to a subscription registered with a VAPID key
    QByteArray method = "POST";
    Resource resource = Resource::Endpoint;
    QByteArray contentEncoding = "aes128gcm"; // null: no field
    QByteArray ttl = "60";                    // null: no field
    QByteArray urgency;                       // null: no field
    // Null and empty differ here: QByteArray() is null, QByteArray("") is empty but not null. A
    // row that wants the field gone has to pass the second.
    QByteArray contentLength;                 // null: the body's size; empty: no field
    QList<QByteArray> extraFields;
    // Counts the bytes really sent, whatever contentLength declares. The terabyte rows declare
    // 1000000000000 and still send these 200.
    qsizetype bodySize = 200;
    Credentials credentials = Credentials::None;

    // Returns a changed copy, so calls can be chained and the shared starting request stays as it
    // was. T is deduced from the member and from the value, and both must agree: a plain 1 for
    // bodySize would be an int and not compile, hence qsizetype(1) in the rows.
    template <typename T>
    Request with(T Request::*member, const T &value) const
    {
        Request request = *this;
        request.*member = value;
        return request;
    }
    // Sets the key flag and the credentials together. With Credentials::None it gives an unsigned
    // request to a subscription that demands a signature.
    Request forVapid(Credentials value) const
    {
        Request request = with(&Request::credentials, value);
        request.vapid = true;
        return request;
    }
};

} // namespace

// Test tables keep their cells by meta type, so addColumn() and QFETCH need these two types
// declared.
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(Urgency)

class tst_PushServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by name: initTestCase() runs once at the start, init() and
    // cleanup() run around each test function and each data row, and a function ending in _data
    // fills the table for its namesake.
    void initTestCase();
    void init();
    void cleanup();

    void push_data();
    void push();
    void ttlAndUrgency_data();
    void ttlAndUrgency();
    void callerRefusal();
    void malformedHttp_data();
    void malformedHttp();
    void expectContinue();
    void keptConnection();
    void keptConnectionEnds_data();
    void keptConnectionEnds();
    void idleConnectionsDelayNoOne();
    void headTimeout();
    void bodyTimeout();
    void refusesAtOnce_data();
    void refusesAtOnce();
    void acceptsHttp10WithoutHost();
    void makesRoomAtConnectionLimit();
    void answersLater();
    void stopAccepting();
    void stopAcceptingWhileHandingOver();
    void takenPort();
    void urlTokens();
    void vapidKeys_data();
    void vapidKeys();
    void fromWebPushTool_data();
    void fromWebPushTool();

private:
    // An empty key registers a subscription that needs no Authorization. Returns the new URL
    // token.
    QString subscribe(const QByteArray &vapidPublicKey);
    QByteArray target(Resource resource, const QString &urlToken) const;
    QByteArray authorization(Credentials credentials) const;
    QByteArray requestBytes(const Request &request, const QString &urlToken) const;
    RawResponse post(const Request &request, const QString &urlToken);

    // Replaced for each row, so nothing set on one server (a head timeout, say) reaches the next
    // test.
    std::unique_ptr<PushServer> m_server;
    // By URL token. The server sees it through the lookup callback, so an entry added while it
    // runs counts from the next request on.
    QHash<QString, Subscription> m_subscriptions;
    // Messages the handler took with status 201, delivered and kept alike, in the order they came.
    // Refused ones are not here.
    QList<PushMessage> m_delivered;
    HandOver m_handOver = HandOver::delivered();
    int m_answerDelay = -1; // ms; -1: the handler answers at once
    bool m_holdAnswers = false; // the handler keeps its answers in m_heldAnswers
    // Each can be called after the handler has returned, also when its connection is gone;
    // answersLater() does both.
    QList<PushServer::Answer> m_heldAnswers;
    // Runs inside the handler before it answers, for a test that has to act on the server in the
    // middle of a hand-over.
    std::function<void()> m_duringHandOver;
    // Made once for the whole run, so the key is the same in each row. This pair's public key is
    // what VAPID subscriptions register; the other pair is never registered and plays the
    // stranger.
    Corvane::VapidKeyPair m_applicationServer = Corvane::VapidKeyPair::generate();
    Corvane::VapidKeyPair m_otherServer = Corvane::VapidKeyPair::generate();
};

void tst_PushServer::initTestCase()
{
    // A client and a server socket per connection, up to the limit.
    rlimit files = {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &files), 0);
    // Raises the soft limit to 4096 or the hard limit, whichever is less, and never lowers it.
    // With soft 256 and hard 10240 it becomes 4096; a soft limit of 8192 stays.
    files.rlim_cur = qMax<rlim_t>(files.rlim_cur, qMin<rlim_t>(files.rlim_max, 4096));
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < rlim_t(3 * PushServer::maxConnections))
        qInfo("only %lu file descriptors: makesRoomAtConnectionLimit may fail", (unsigned long)files.rlim_cur);
    // One line per request would fill the test's output; warnings stay on.
    QLoggingCategory::setFilterRules(u"org.quarn.corvane.loopback.info=false"_s);
    // Without keys the VAPID rows would fail for a reason that has nothing to do with the server.
    // A failure here stops the run before the first test.
    QVERIFY(!m_applicationServer.isNull());
    QVERIFY(!m_otherServer.isNull());
}

void tst_PushServer::init()
{
    // The pattern matches any text, so a single warning logged during a test fails it, even when
    // its comparisons hold.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    // The test object lives through the whole run, so what the last row left in these members has
    // to go before the new server can call back into them.
    m_subscriptions.clear();
    m_delivered.clear();
    m_handOver = HandOver::delivered();
    m_answerDelay = -1;
    m_holdAnswers = false;
    m_heldAnswers.clear();
    m_duringHandOver = nullptr;
    m_server = std::make_unique<PushServer>();
    // An empty optional means the token is not registered, which the sender sees as 404. The
    // subscription is looked up anew for each call, not remembered here.
    m_server->setSubscriptionLookup([this](const QString &urlToken) -> std::optional<Subscription> {
        const auto found = m_subscriptions.constFind(urlToken);
        if (found == m_subscriptions.cend())
            return std::nullopt;
        return *found;
    });
    m_server->setMessageHandler([this](const PushMessage &message, const PushServer::Answer &answer) {
        // Comes before any answer is given, so that the server still owes one while the hook runs.
        if (m_duringHandOver)
            m_duringHandOver();
        // Both HandOver::delivered() and HandOver::kept() carry 201, so a kept message is recorded
        // as well. callerRefusal() counts on that.
        if (m_handOver.status == 201)
            m_delivered.append(message);
        // Takes precedence over the delay: a held answer goes out only when the test calls it.
        if (m_holdAnswers)
            return m_heldAnswers.append(answer);
        if (m_answerDelay < 0)
            return answer(m_handOver);
        // The server is the timer's context, so an answer still pending when cleanup() destroys it
        // is dropped, as the 60 s one in makesRoomAtConnectionLimit() is. m_handOver is copied
        // now; a test may change it for the next message while this one waits.
        QTimer::singleShot(m_answerDelay, m_server.get(), [answer, handOver = m_handOver] { answer(handOver); });
    });
    QVERIFY2(m_server->listen(), qPrintable(m_server->errorString()));
    // Clients take the port from here, so it has to be known as soon as listen() returns.
    QVERIFY(m_server->port() != 0);
    // authorization() puts this very text into the aud claim, so a differing origin would upset
    // the VAPID rows too.
    QCOMPARE(m_server->origin(), u"http://127.0.0.1:%1"_s.arg(m_server->port()));
}

void tst_PushServer::cleanup()
{
    // The server's callbacks use the members declared after it. Left to the test object's
    // destructor it would go last, after those members, so it goes here while they still exist.
    m_server.reset();
}

QString tst_PushServer::subscribe(const QByteArray &vapidPublicKey)
{
    const QString urlToken = PushServer::newUrlToken();
    // Holds the key as the raw point that decodeVapidKey() gives, not as base64url text.
    m_subscriptions.insert(urlToken, Subscription{vapidPublicKey});
    return urlToken;
}

QByteArray tst_PushServer::target(Resource resource, const QString &urlToken) const
{
    // Taken from the server's own endpoint URL rather than written out, so that the good forms
    // follow whatever endpoint() hands to a sender.
    const QUrl endpoint(m_server->endpoint(urlToken));
    const QByteArray query = endpoint.query(QUrl::FullyEncoded).toLatin1();
    switch (resource) {
    case Resource::Endpoint:
        // The usual form of a request target: path and query, without scheme and host.
        return endpoint.path(QUrl::FullyEncoded).toLatin1() + '?' + query;
    case Resource::AbsoluteForm:
        // The whole URL as target, scheme and host included, which an HTTP/1.1 server has to take
        // as well.
        return endpoint.toEncoded();
    case Resource::UnknownToken:
        // Well formed but never registered, so nothing but the lookup can turn it down.
        return "/message?token=" + PushServer::newUrlToken().toLatin1();
    case Resource::NoToken:
        return "/message";
    case Resource::RegistrationForm:
        // Carries the registered token, so that the path alone is to blame. The same goes for the
        // next case.
        return "/UP?" + query;
    case Resource::OtherPath:
        return "/message/sub?" + query;
    }
    return {};
}

QByteArray tst_PushServer::authorization(Credentials credentials) const
{
    const QString origin = m_server->origin();
    // In whole seconds, the unit in which a JWT counts its times.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Claims that pass: this server as audience and an expiry one hour ahead. A case below either
    // changes one claim and breaks out to the common signing at the end, or returns a header of
    // its own shape.
    QJsonObject claims{{u"aud"_s, origin}, {u"exp"_s, now + 3600}, {u"sub"_s, u"mailto:push@example.invalid"_s}};
    switch (credentials) {
    case Credentials::None:
        return {};
    case Credentials::Valid:
        break;
    case Credentials::OtherScheme:
        // The token itself is good. Only the scheme's name is wrong, which is a matter for 401,
        // not 403.
        return "Bearer " + Corvane::Vapid::signClaims(m_applicationServer, claims);
    case Credentials::OtherSender:
        return "vapid t=" + Corvane::Vapid::signClaims(m_otherServer, claims) + ", k=" + m_otherServer.publicKey().toLatin1();
    case Credentials::ForgedSignature:
        return "vapid t=" + Corvane::Vapid::signClaims(m_otherServer, claims) + ", k=" + m_applicationServer.publicKey().toLatin1();
    case Credentials::Expired:
        // Signed like a good one, so the signature verifies and the past time is the one thing
        // left to refuse.
        claims[u"exp"_s] = now - 60;
        break;
    case Credentials::BeyondOneDay:
        claims[u"exp"_s] = now + 25 * 3600;
        break;
    case Credentials::WrongAudience:
        // Host and port stay right and only the scheme turns from http to https, which shows that
        // the whole origin is compared.
        claims[u"aud"_s] = u"https://"_s + QUrl(origin).authority();
        break;
    case Credentials::Garbage:
        // Three parts between dots, as a JWT has, but the first does not decode to JSON.
        return "vapid t=not.a.jwt, k=" + m_applicationServer.publicKey().toLatin1();
    case Credentials::NoKey:
        return "vapid t=" + Corvane::Vapid::signClaims(m_applicationServer, claims);
    case Credentials::KeyNotBase64Url:
        // Plus and slash belong to plain base64; base64url has minus and underscore in their
        // place.
        return "vapid t=" + Corvane::Vapid::signClaims(m_applicationServer, claims) + ", k=not+base64/url";
    case Credentials::AlgorithmNone: {
        // The signature is the real one; only the header claims another algorithm.
        const QByteArray signed_ = Corvane::Vapid::signClaims(m_applicationServer, claims);
        const QByteArray none = QByteArray(R"({"typ":"JWT","alg":"none"})")
                                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        // mid() starts at the first dot, so the claims and the signature stay as they were and
        // just the header in front is exchanged.
        return "vapid t=" + none + signed_.mid(signed_.indexOf('.')) + ", k="
            + m_applicationServer.publicKey().toLatin1();
    }
    case Credentials::NoExpiry:
        claims.remove(u"exp"_s);
        break;
    case Credentials::ExpiryAsText:
        // The right time, but as a JSON string. The server is expected to treat it like a missing
        // claim, not to convert it.
        claims[u"exp"_s] = QString::number(now + 3600);
        break;
    case Credentials::FractionBeyondOneDay:
        // Reaches 86430.5 s ahead where 86400 are allowed. The 30 s leave room for the time the
        // request takes to arrive; the half makes the number one that is not whole.
        claims[u"exp"_s] = double(now + 24 * 3600) + 30.5;
        break;
    }
    // Reached by the cases that break: whatever the claims say by now, they are signed with the
    // registered key.
    return "vapid t=" + Corvane::Vapid::signClaims(m_applicationServer, claims) + ", k=" + m_applicationServer.publicKey().toLatin1();
}

QByteArray tst_PushServer::requestBytes(const Request &request, const QString &urlToken) const
{
    // One repeated letter is enough, as the server does not look into the body. push() builds the
    // same bytes again to compare.
    const QByteArray body(request.bodySize, 'm');
    QList<QByteArray> fields = request.extraFields;
    // isNull(), not isEmpty(): a field given as empty text is still sent, with an empty value.
    if (!request.contentEncoding.isNull())
        fields.append("Content-Encoding: " + request.contentEncoding);
    if (!request.ttl.isNull())
        fields.append("TTL: " + request.ttl);
    if (!request.urgency.isNull())
        fields.append("Urgency: " + request.urgency);
    // Three ways: null declares the real size, an empty value sends no field, and any other text
    // goes out as it stands, true or not.
    if (request.contentLength.isNull())
        fields.append("Content-Length: " + QByteArray::number(body.size()));
    else if (!request.contentLength.isEmpty())
        fields.append("Content-Length: " + request.contentLength);
    const QByteArray credentials = authorization(request.credentials);
    if (!credentials.isEmpty())
        fields.append("Authorization: " + credentials);

    return rawRequest(request.method, target(request.resource, urlToken), fields, body);
}

RawResponse tst_PushServer::post(const Request &request, const QString &urlToken)
{
    // A connection of its own for each call. It closes when the client goes out of scope on
    // return, so what is tested on a kept connection needs a client held by the test.
    RawHttpClient client(m_server->port());
    // The empty response has status 0, so a failed connection shows up in the caller's comparison.
    if (!client.waitConnected())
        return {};
    client.send(requestBytes(request, urlToken));
    return client.response();
}

void tst_PushServer::push_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("status");
    // A part of the answer's text, not the whole of it; left empty where the push is accepted.
    QTest::addColumn<QString>("reason");

    const Request accepted;
    QTest::newRow("accepted") << accepted << 201 << QString();
    QTest::newRow("1 byte") << accepted.with(&Request::bodySize, qsizetype(1)) << 201 << QString();
    // The largest body taken. The next row is one byte more and gets 413, so the two pin the limit
    // from both sides.
    QTest::newRow("4096 bytes") << accepted.with(&Request::bodySize, qsizetype(4096)) << 201 << QString();
    QTest::newRow("4097 bytes") << accepted.with(&Request::bodySize, qsizetype(4097)) << 413
                                << u"Message larger than 4096 bytes"_s;
    // Refused by what it declares, before a byte of the body is read.
    QTest::newRow("declares a terabyte")
        << accepted.with(&Request::contentLength, QByteArray("1000000000000")) << 413
        << u"Message larger than 4096 bytes"_s;
    // 0000000200 is 200, the size of the body that follows, so the length has to be read by its
    // value and not by its number of digits.
    QTest::newRow("Content-Length with leading zeros")
        << accepted.with(&Request::contentLength, QByteArray("0000000200")) << 201 << QString();
    // The other side of the same rule: 0001000000000000 is still a terabyte once its zeros are
    // gone.
    QTest::newRow("declares a terabyte, with leading zeros")
        << accepted.with(&Request::contentLength, QByteArray("0001000000000000")) << 413
        << u"Message larger than 4096 bytes"_s;
    QTest::newRow("absolute-form target") << accepted.with(&Request::resource, Resource::AbsoluteForm) << 201
                                          << QString();
    QTest::newRow("TTL with leading zeros") << accepted.with(&Request::ttl, QByteArray("00060")) << 201
                                            << QString();
    // Declares Content-Length: 0, which is a valid length for a message that is not. Leaving the
    // field out is a different refusal, 411 in the next row.
    QTest::newRow("empty") << accepted.with(&Request::bodySize, qsizetype(0)) << 400 << u"Empty message"_s;
    QTest::newRow("no Content-Length") << accepted.with(&Request::contentLength, QByteArray("")) << 411
                                       << u"No Content-Length"_s;
    // requestBytes() still adds its Content-Length, so the request carries both fields; the reason
    // shows which one it is refused for.
    QTest::newRow("chunked")
        << accepted.with(&Request::extraFields, QList<QByteArray>{"Transfer-Encoding: chunked"}) << 400
        << u"Transfer-Encoding is not supported"_s;
    QTest::newRow("unknown token") << accepted.with(&Request::resource, Resource::UnknownToken) << 404
                                   << u"Unknown or unregistered token"_s;
    QTest::newRow("no token") << accepted.with(&Request::resource, Resource::NoToken) << 404
                              << u"No token in the push resource"_s;
    QTest::newRow("UP form of the endpoint") << accepted.with(&Request::resource, Resource::RegistrationForm)
                                             << 404 << u"No push resource at /UP"_s;
    QTest::newRow("other path") << accepted.with(&Request::resource, Resource::OtherPath) << 404
                                << u"No push resource at /message/sub"_s;
    QTest::newRow("no Content-Encoding") << accepted.with(&Request::contentEncoding, QByteArray()) << 400
                                         << u"No Content-Encoding"_s;
    // A known encoding name, but not the one this service takes. The reason names what was sent.
    QTest::newRow("aesgcm") << accepted.with(&Request::contentEncoding, QByteArray("aesgcm")) << 400
                            << u"Content-Encoding aesgcm not supported"_s;
    QTest::newRow("TTL not a number") << accepted.with(&Request::ttl, QByteArray("soon")) << 400
                                      << u"TTL is not a number of seconds"_s;
    QTest::newRow("TTL negative") << accepted.with(&Request::ttl, QByteArray("-1")) << 400
                                  << u"TTL is not a number of seconds"_s;
    // Just the start of the sentence, so the list of values after it can be worded freely.
    QTest::newRow("Urgency unknown") << accepted.with(&Request::urgency, QByteArray("now")) << 400
                                     << u"Urgency is not one of"_s;
    QTest::newRow("GET") << accepted.with(&Request::method, QByteArray("GET")) << 405
                         << u"Method GET not allowed"_s;
    QTest::newRow("PUT") << accepted.with(&Request::method, QByteArray("PUT")) << 405
                         << u"Method PUT not allowed"_s;
    // This subscription has no key, so the Authorization field is not held against the sender.
    QTest::newRow("credentials where none are needed") << accepted.with(&Request::credentials, Credentials::Valid)
                                                       << 201 << QString();

    QTest::newRow("VAPID signed") << accepted.forVapid(Credentials::Valid) << 201 << QString();
    // From here on the status tells two kinds apart: 401 where the credentials are missing or
    // cannot be read as vapid ones, 403 where they can be read but do not hold.
    QTest::newRow("VAPID no Authorization") << accepted.forVapid(Credentials::None) << 401
                                            << u"No Authorization header"_s;
    QTest::newRow("VAPID other scheme") << accepted.forVapid(Credentials::OtherScheme) << 401
                                        << u"not of the vapid scheme"_s;
    QTest::newRow("VAPID t not a JWT") << accepted.forVapid(Credentials::Garbage) << 401
                                       << u"The JWT header is not base64url JSON"_s;
    QTest::newRow("VAPID no k") << accepted.forVapid(Credentials::NoKey) << 401
                                << u"vapid Authorization needs both t and k"_s;
    QTest::newRow("VAPID k not base64url") << accepted.forVapid(Credentials::KeyNotBase64Url) << 401
                                           << u"vapid k is not base64url"_s;
    QTest::newRow("VAPID alg none") << accepted.forVapid(Credentials::AlgorithmNone) << 403
                                    << u"not signed with ES256"_s;
    QTest::newRow("VAPID no exp") << accepted.forVapid(Credentials::NoExpiry) << 403
                                  << u"no numeric exp claim"_s;
    QTest::newRow("VAPID exp as text") << accepted.forVapid(Credentials::ExpiryAsText) << 403
                                       << u"no numeric exp claim"_s;
    QTest::newRow("VAPID exp 24 h and a fraction ahead")
        << accepted.forVapid(Credentials::FractionBeyondOneDay) << 403 << u"more than 24 hours"_s;
    QTest::newRow("VAPID wrong k") << accepted.forVapid(Credentials::OtherSender) << 403
                                   << u"k is not the key"_s;
    QTest::newRow("VAPID bad signature") << accepted.forVapid(Credentials::ForgedSignature) << 403
                                         << u"signature does not verify"_s;
    QTest::newRow("VAPID expired") << accepted.forVapid(Credentials::Expired) << 403 << u"The JWT has expired"_s;
    QTest::newRow("VAPID exp beyond 24 h") << accepted.forVapid(Credentials::BeyondOneDay) << 403
                                           << u"more than 24 hours"_s;
    // Stops before the port: the table is filled before init() runs, when no server is listening
    // yet.
    QTest::newRow("VAPID wrong aud") << accepted.forVapid(Credentials::WrongAudience) << 403
                                     << u"aud is not http://127.0.0.1:"_s;
}

void tst_PushServer::push()
{
    QFETCH(Request, request);
    QFETCH(int, status);
    QFETCH(QString, reason);

    // The key is registered as its decoded point. An empty array asks for a subscription without
    // one.
    const QString urlToken =
        subscribe(request.vapid ? PushServer::decodeVapidKey(m_applicationServer.publicKey()) : QByteArray());
    const RawResponse response = post(request, urlToken);
    QCOMPARE(response.status, status);
    // A refusal comes before the body is read: nothing after it starts a request.
    QCOMPARE(response.closed, status != 201);

    if (status == 201) {
        // The 201 says everything in its fields: where the message is and how long it is kept.
        QVERIFY(response.body.isEmpty());
        QCOMPARE(m_delivered.size(), 1);
        const PushMessage &message = m_delivered.first();
        QCOMPARE(message.urlToken, urlToken);
        QCOMPARE(message.body, QByteArray(request.bodySize, 'm'));
        // The id in Location has to be the one the handler was given, as the two sides have
        // nothing else in common to name the message by.
        QCOMPARE(response.fields.value("location"), "/message/" + message.id.toLatin1());
        // 36 characters, the length of a UUID written without braces, lower-case digits only.
        static const QRegularExpression id(u"^[0-9a-f-]{36}$"_s);
        QVERIFY2(id.match(message.id).hasMatch(), qPrintable(message.id));
        // The request asked for 60, but the message was delivered at once and is kept for no time.
        // callerRefusal() has the counterpart with 3600.
        QCOMPARE(response.fields.value("ttl"), QByteArray("0"));
        return;
    }

    // Exactly one line feed, and that at the end, so a tool can print the reason as it is.
    QVERIFY2(response.body.endsWith('\n') && response.body.count('\n') == 1, response.body.constData());
    QVERIFY2(response.body.contains(reason.toUtf8()), response.body.constData());
    QVERIFY(!response.fields.contains("location"));
    // HTTP wants a 405 to name the methods that would do, and likewise a 401 the scheme to use.
    if (status == 405)
        QCOMPARE(response.fields.value("allow"), QByteArray("POST"));
    if (status == 401)
        QCOMPARE(response.fields.value("www-authenticate"), QByteArray("vapid"));
    QCOMPARE(m_delivered.size(), 0);
}

void tst_PushServer::ttlAndUrgency_data()
{
    QTest::addColumn<QByteArray>("ttl");
    QTest::addColumn<QByteArray>("urgency");
    QTest::addColumn<qint64>("expectedTtl"); // -1: none
    QTest::addColumn<Urgency>("expectedUrgency");

    // Null arrays here, so neither field is sent at all. A missing TTL must reach the handler as
    // no value, distinct from the 0 in the next row.
    QTest::newRow("no TTL, no Urgency") << QByteArray() << QByteArray() << qint64(-1) << Urgency::Normal;
    QTest::newRow("TTL 0") << QByteArray("0") << QByteArray() << qint64(0) << Urgency::Normal;
    // 28 days of 86400 s each are 2419200.
    QTest::newRow("TTL of four weeks") << QByteArray("2419200") << QByteArray() << qint64(2419200)
                                       << Urgency::Normal;
    QTest::newRow("very-low") << QByteArray("60") << QByteArray("very-low") << qint64(60) << Urgency::VeryLow;
    QTest::newRow("low") << QByteArray("60") << QByteArray("low") << qint64(60) << Urgency::Low;
    QTest::newRow("normal") << QByteArray("60") << QByteArray("normal") << qint64(60) << Urgency::Normal;
    // Values of Urgency are matched without regard to case.
    QTest::newRow("High, any case") << QByteArray("60") << QByteArray("High") << qint64(60) << Urgency::High;
}

void tst_PushServer::ttlAndUrgency()
{
    QFETCH(QByteArray, ttl);
    QFETCH(QByteArray, urgency);
    QFETCH(qint64, expectedTtl);
    QFETCH(Urgency, expectedUrgency);

    const Request request = Request().with(&Request::ttl, ttl).with(&Request::urgency, urgency);
    QCOMPARE(post(request, subscribe({})).status, 201);
    QCOMPARE(m_delivered.size(), 1);
    // -1 can stand for no value, since a negative TTL in a request is refused and can never get
    // here.
    QCOMPARE(m_delivered.first().ttl.value_or(-1), expectedTtl);
    QCOMPARE(m_delivered.first().urgency, expectedUrgency);
}

// The caller may keep a message (and say for how long) or turn it down; the
// sender learns which.
void tst_PushServer::callerRefusal()
{
    const QString urlToken = subscribe({});
    // kept() is still a success for the sender. The seconds given here come back in the TTL field,
    // not those the request asked for.
    m_handOver = HandOver::kept(3600);
    RawResponse response = post(Request(), urlToken);
    QCOMPARE(response.status, 201);
    QCOMPARE(response.fields.value("ttl"), QByteArray("3600"));

    // Status and text of a refusal go to the sender as the caller gave them, with a line feed
    // added.
    m_handOver = HandOver::refused(507, u"Too many messages kept for this subscription"_s);
    response = post(Request(), urlToken);
    QCOMPARE(response.status, 507);
    QCOMPARE(response.body, QByteArray("Too many messages kept for this subscription\n"));

    // A status that is no refusal is not passed on as if it were one.
    m_handOver = HandOver::refused(200, QString());
    response = post(Request(), urlToken);
    QCOMPARE(response.status, 500);
    QCOMPARE(response.body, QByteArray("The message could not be handed over\n"));
    // Of the three pushes only the kept one is recorded, as the handler appends for status 201
    // alone.
    QCOMPARE(m_delivered.size(), 1);
}

void tst_PushServer::malformedHttp_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray fields = "Host: 127.0.0.1\r\nContent-Encoding: aes128gcm\r\nTTL: 60\r\nContent-Length: 4\r\n";
    // TOKEN is a placeholder: the table is filled before the row's subscription exists, so
    // malformedHttp() puts the real token in.
    const QByteArray target = "/message?token=TOKEN";
    QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n");
    // The request line ends after the target, with no HTTP version.
    QTest::newRow("no version") << QByteArray("POST " + target + "\r\n" + fields + "\r\nbody");
    QTest::newRow("HTTP/2.0") << QByteArray("POST " + target + " HTTP/2.0\r\n" + fields + "\r\nbody");
    QTest::newRow("field without colon") << QByteArray("POST " + target + " HTTP/1.1\r\nTTL 60\r\n" + fields
                                                       + "\r\nbody");
    // HTTP allows no blank between a field's name and its colon.
    QTest::newRow("space before colon") << QByteArray("POST " + target + " HTTP/1.1\r\nTTL : 60\r\n" + fields
                                                      + "\r\nbody");
    // The line starts with a space, the old way to continue the field before it, here
    // Content-Length.
    QTest::newRow("folded field") << QByteArray("POST " + target + " HTTP/1.1\r\n" + fields
                                                + " continued\r\n\r\nbody");
    // The _ba literal knows its own length and keeps the NUL. Built from a plain character
    // pointer, the array would end at it and the row would test a cut-off head.
    QTest::newRow("NUL in a field") << QByteArray("POST " + target + " HTTP/1.1\r\nX: a\0b\r\n"_ba + fields
                                                  + "\r\nbody");
    QTest::newRow("absolute target of another scheme")
        << QByteArray("POST ftp://127.0.0.1" + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\nbody");
    QTest::newRow("absolute target without authority")
        << QByteArray("POST http://" + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\nbody");
    QTest::newRow("Content-Length not a number")
        << QByteArray("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Encoding: aes128gcm\r\n"
                      "Content-Length: 4x\r\n\r\nbody");
    // The first value fits the body, but the second contradicts it, and where the request ends
    // must not depend on which one is read.
    QTest::newRow("two Content-Lengths")
        << QByteArray("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Encoding: aes128gcm\r\n"
                      "Content-Length: 4\r\nContent-Length: 5\r\n\r\nbody");
    // No line end follows, so this head never completes. The 400 has to come from its size;
    // waiting for the rest would end in a 408.
    QTest::newRow("head of 20000 bytes") << QByteArray("POST " + target + " HTTP/1.1\r\nX: "
                                                       + QByteArray(20000, 'x'));
}

void tst_PushServer::malformedHttp()
{
    QFETCH(QByteArray, bytes);

    const QString urlToken = subscribe({});
    // Changes nothing in a row that has no placeholder.
    bytes.replace("TOKEN", urlToken.toLatin1());
    RawHttpClient client(m_server->port());
    QVERIFY(client.waitConnected());
    client.send(bytes);
    const RawResponse response = client.response();
    QCOMPARE(response.status, 400);
    // After bytes that could not be parsed nobody can tell where a next request would start, so
    // the connection cannot be kept.
    QVERIFY(response.closed);
    QVERIFY2(response.body.endsWith('\n') && response.body.count('\n') == 1, response.body.constData());
    QCOMPARE(m_delivered.size(), 0);
}

// A client that asks first gets "100 Continue" before it sends the body.
void tst_PushServer::expectContinue()
{
    const QString urlToken = subscribe({});
    RawHttpClient client(m_server->port());
    QVERIFY(client.waitConnected());
    // Head only: three bytes are declared and none is sent until the server asks for them.
    client.send(rawRequest("POST", target(Resource::Endpoint, urlToken),
                             {"Content-Encoding: aes128gcm", "Content-Length: 3", "Expect: 100-continue"}, {}));
    QTRY_VERIFY_WITH_TIMEOUT(client.received().startsWith("HTTP/1.1 100 Continue\r\n\r\n"), answerTimeout);
    client.send("abc");
    QTRY_VERIFY_WITH_TIMEOUT(client.isClosed(), answerTimeout);
    // The final answer has to follow right after the blank line that ends the interim one, with
    // nothing in between.
    QVERIFY2(client.received().contains("\r\n\r\nHTTP/1.1 201 Created\r\n"), client.received().constData());
    QCOMPARE(m_delivered.size(), 1);
    QCOMPARE(m_delivered.first().body, QByteArray("abc"));
}

// Issue 29: an HTTP/1.1 connection carries one push after another, also
// pushes sent before the answer to the one before (pipelined), each answered
// in turn; none pays a new connection.
void tst_PushServer::keptConnection()
{
    const QString urlToken = subscribe({});
    RawHttpClient client(m_server->port());
    QVERIFY(client.waitConnected());
    for (int i = 0; i < 3; ++i) {
        // Bodies of 10, 11 and 12 bytes, so that the messages can be told apart at the end.
        client.send(requestBytes(Request().with(&Request::bodySize, qsizetype(10 + i)), urlToken));
        const RawResponse response = client.response();
        QCOMPARE(response.status, 201);
        QVERIFY(!response.closed);
        // Staying open is the default in HTTP/1.1, so the server has no need to say it.
        QVERIFY(!response.fields.contains("connection"));
        // Otherwise the next response() would find the old answer whole and return it at once.
        client.clearReceived();
    }
    // One send() for both, so the second request can already be there when the first is answered.
    // Its bytes must not be lost or taken for the first one's body.
    client.send(requestBytes(Request().with(&Request::bodySize, qsizetype(20)), urlToken)
                + requestBytes(Request().with(&Request::bodySize, qsizetype(21)), urlToken));
    // Counts status lines instead of calling response(), which stops at the first whole answer.
    QTRY_COMPARE_WITH_TIMEOUT(client.received().count("HTTP/1.1 201 Created\r\n"), 2, answerTimeout);
    QVERIFY(!client.isClosed());
    QCOMPARE(m_delivered.size(), 5);
    // Expects 10, 11, 12, 20 and 21 in this order: for i = 3 the sum is 17 + 3 = 20.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(m_delivered.at(i).body.size(), i < 3 ? 10 + i : 17 + i);
    // No request is under way, but an open connection alone keeps the server from being idle.
    QCOMPARE(m_server->isIdle(), false);
}

// What ends a kept connection: the client's "Connection: close", a refusal
// before the body, malformed HTTP, or silence beyond the head's deadline.
void tst_PushServer::keptConnectionEnds_data()
{
    QTest::addColumn<QByteArray>("second"); // TOKEN stands for the URL token
    QTest::addColumn<int>("status");        // 0: no answer

    // "close" and "unknown" are keywords for requests that the test builds itself. Other values
    // are sent as they stand.
    QTest::newRow("Connection: close") << QByteArray("close") << 201;
    QTest::newRow("unknown token") << QByteArray("unknown") << 404;
    QTest::newRow("malformed") << QByteArray("POST /message\nHost: x\n\n") << 400;
    // Nothing is sent, so the connection ends by the head's deadline and without an answer, as no
    // request had begun.
    QTest::newRow("silence") << QByteArray() << 0;
}

void tst_PushServer::keptConnectionEnds()
{
    QFETCH(QByteArray, second);
    QFETCH(int, status);

    // Short, so that the silent row does not wait for the default. It holds for each row, and the
    // next request has to arrive within it.
    m_server->setHeadTimeout(300);
    const QString urlToken = subscribe({});
    RawHttpClient client(m_server->port());
    QVERIFY(client.waitConnected());
    client.send(requestBytes(Request(), urlToken));
    // The first push has to succeed, or the connection would end for a reason the row is not
    // about.
    QCOMPARE(client.response().status, 201);
    client.clearReceived();
    if (second == "close")
        client.send(requestBytes(Request().with(&Request::extraFields, {QByteArray("Connection: close")}), urlToken));
    else if (second == "unknown")
        client.send(requestBytes(Request(), PushServer::newUrlToken()));
    else
        client.send(second);
    const RawResponse response = client.response();
    QCOMPARE(response.status, status);
    QVERIFY(response.closed);
    if (status == 0)
        QVERIFY(client.received().isEmpty());
    // The first push counts in each row; a second message arrives just where the client itself
    // asked to close.
    QCOMPARE(m_delivered.size(), status == 201 ? 2 : 1);
    // The client may see the close before the server has let go of the connection, hence a wait
    // and not a plain check.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->isIdle(), answerTimeout);
}

// Issue 9 item 3: clients that connect and send nothing, or only "POST ",
// hold nothing up: each connection is read as its bytes come.
void tst_PushServer::idleConnectionsDelayNoOne()
{
    // Held by pointer, since a client can be neither copied nor moved: its signal handlers keep
    // its address.
    std::vector<std::unique_ptr<RawHttpClient>> idle;
    // Clients 0 to 63 stay silent, and 64 to 67 send the start of a request line.
    for (int i = 0; i < 64 + 4; ++i) {
        idle.push_back(std::make_unique<RawHttpClient>(m_server->port()));
        QVERIFY(idle.back()->waitConnected());
        if (i >= 64)
            idle.back()->send("POST ");
    }
    QVERIFY(!m_server->isIdle());

    const QString urlToken = subscribe({});
    QElapsedTimer timer;
    timer.start();
    const RawResponse response = post(Request(), urlToken);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(response.status, 201);
    QCOMPARE(m_delivered.size(), 1);
    // A server that waited on the others first would take longer than this second.
    QVERIFY2(elapsed < 1000, qPrintable(u"The valid POST took %1 ms"_s.arg(elapsed)));
    // The valid push must not have been served by dropping those who wait.
    for (const auto &client : idle)
        QVERIFY(!client->isClosed());
}

// Every connection has a short deadline for its head: one that sent nothing
// is closed, one that sent part of a head is told so.
void tst_PushServer::headTimeout()
{
    m_server->setHeadTimeout(300);
    QCOMPARE(m_server->headTimeout(), 300);
    // Set up before the first connection, or the change to busy would go unseen.
    QSignalSpy idleChanged(m_server.get(), &PushServer::idleChanged);
    QVERIFY(idleChanged.isValid());

    RawHttpClient silent(m_server->port());
    RawHttpClient slow(m_server->port());
    QVERIFY(silent.waitConnected());
    QVERIFY(slow.waitConnected());
    slow.send("POST /message?token=");

    // The wait ends with the close, without any byte received.
    const RawResponse silentResponse = silent.response();
    QVERIFY(silentResponse.closed);
    QVERIFY(silent.received().isEmpty());
    const RawResponse slowResponse = slow.response();
    QCOMPARE(slowResponse.status, 408);
    QCOMPARE(slowResponse.body, QByteArray("The request did not arrive in time\n"));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->isIdle(), answerTimeout);
    // Two connections came and went, but idle changed just twice: to false with the first one and
    // back to true after the last.
    QCOMPARE(idleChanged.count(), 2);
    QCOMPARE(idleChanged.first().first().toBool(), false);
    QCOMPARE(idleChanged.last().first().toBool(), true);
}

// The body's deadline runs from the end of the head, as long again as the
// head's plus 1 ms per byte: a body that comes after the head's deadline but
// within its own is taken, one that stalls is told so.
void tst_PushServer::bodyTimeout()
{
    // For the 2000 bytes declared below this makes the body's deadline 300 + 2000 = 2300 ms.
    m_server->setHeadTimeout(300);
    const QString urlToken = subscribe({});
    const QByteArray head = rawRequest("POST", target(Resource::Endpoint, urlToken),
                                       {"Content-Encoding: aes128gcm", "Content-Length: 2000"}, {});
    RawHttpClient patient(m_server->port());
    RawHttpClient stalled(m_server->port());
    QVERIFY(patient.waitConnected());
    QVERIFY(stalled.waitConnected());
    patient.send(head);
    // Nine bytes of the 2000, then nothing more.
    stalled.send(head + "only this");
    // The clock below should not start before the head has left.
    QVERIFY(patient.waitWritten());
    QElapsedTimer sinceHead;
    sinceHead.start();
    // Past the head's 300 ms, well within the body's 2300 ms.
    QTest::qWait(600);
    QVERIFY(!patient.isClosed());
    // Comes some 600 ms after the head, when a deadline that still ran from the connection's start
    // would have passed.
    patient.send(QByteArray(2000, 'b'));
    QCOMPARE(patient.response().status, 201);
    QCOMPARE(m_delivered.size(), 1);

    const RawResponse stalledResponse = stalled.response();
    QCOMPARE(stalledResponse.status, 408);
    // About 2300 ms are due. The bound is lower because this clock and the server's start at
    // slightly different moments; it is still far above the head's 300.
    QVERIFY2(sinceHead.elapsed() >= 2000, qPrintable(QString::number(sinceHead.elapsed())));
    QCOMPARE(m_delivered.size(), 1);
}

// What no well-formed request does is refused as soon as it arrives, long
// before any deadline.
void tst_PushServer::refusesAtOnce_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("reason");

    const QByteArray line = "POST /message?token=TOKEN HTTP/1.1";
    // There is no blank line here, so the head is not complete. The refusal has to come from the
    // first bad line end, not from parsing a finished head.
    QTest::newRow("bare LF after the request line") << QByteArray(line + "\nHost: 127.0.0.1\n")
                                                    << QByteArray("does not end in CR LF");
    QTest::newRow("bare LF after a field") << QByteArray(line + "\r\nHost: 127.0.0.1\nTTL: 60\r\n")
                                           << QByteArray("does not end in CR LF");
    // A complete head and body with the Host field missing, which HTTP/1.1 requires.
    QTest::newRow("HTTP/1.1 without Host")
        << QByteArray(line + "\r\nContent-Encoding: aes128gcm\r\nContent-Length: 4\r\n\r\nbody")
        << QByteArray("No Host header field");
    QTest::newRow("two Host fields")
        << QByteArray(line + "\r\nHost: 127.0.0.1\r\nHost: example.org\r\nContent-Encoding: aes128gcm\r\n"
                      "Content-Length: 4\r\n\r\nbody")
        << QByteArray("More than one Host");
}

void tst_PushServer::refusesAtOnce()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, reason);

    // Longer than the 10 s that response() waits, so an answer given at the deadline could not
    // pass for a quick one.
    m_server->setHeadTimeout(60000);
    bytes.replace("TOKEN", subscribe({}).toLatin1());
    RawHttpClient client(m_server->port());
    QVERIFY(client.waitConnected());
    QElapsedTimer timer;
    timer.start();
    client.send(bytes);
    const RawResponse response = client.response();
    QCOMPARE(response.status, 400);
    QVERIFY2(response.body.contains(reason), response.body.constData());
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(m_delivered.size(), 0);
}

// HTTP/1.0 knows no Host field, and needs none.
void tst_PushServer::acceptsHttp10WithoutHost()
{
    const QString urlToken = subscribe({});
    RawHttpClient client(m_server->port());
    QVERIFY(client.waitConnected());
    // Written out by hand, as rawRequest() puts HTTP/1.1 and a Host field into each request.
    client.send("POST " + target(Resource::Endpoint, urlToken)
                + " HTTP/1.0\r\nContent-Encoding: aes128gcm\r\nContent-Length: 4\r\n\r\nbody");
    QCOMPARE(client.response().status, 201);
    QCOMPARE(m_delivered.size(), 1);
}

// At the connection limit, the connection that has been silent for longest
// without sending its whole head makes way for the new one; a connection
// whose request is complete is never the one.
void tst_PushServer::makesRoomAtConnectionLimit()
{
    const QString urlToken = subscribe({});
    m_answerDelay = 60000; // the first push waits for its answer all along
    RawHttpClient waiting(m_server->port());
    QVERIFY(waiting.waitConnected());
    waiting.send(rawRequest("POST", target(Resource::Endpoint, urlToken),
                            {"Content-Encoding: aes128gcm", "Content-Length: 4"}, "wait"));
    // Once the message is recorded, the handler has read the long delay in the same call, so
    // resetting it below no longer touches this push.
    QTRY_COMPARE_WITH_TIMEOUT(m_delivered.size(), 1, answerTimeout);
    m_answerDelay = -1;

    // Each slow client is heard in turn, the server reading one before the
    // next speaks; then the first speaks again, so the second is silent for
    // longest. Their heads may take all the time that needs.
    m_server->setHeadTimeout(answerTimeout);
    std::vector<std::unique_ptr<RawHttpClient>> slow;
    // Starts from what the waiting client has sent already; speak() adds to it what each slow
    // client sends.
    qint64 heard = m_server->bytesReceived();
    const auto speak = [&](RawHttpClient *client, const QByteArray &bytes) {
        client->send(bytes);
        heard += bytes.size();
        // The count reaches heard only when the server has read these bytes, which fixes the order
        // in which the clients were last heard.
        return spinUntil([&] { return m_server->bytesReceived() == heard; });
    };
    // Starts at 1 because the waiting connection takes one place. With it, these fill the server
    // exactly to its limit.
    for (int i = 1; i < PushServer::maxConnections; ++i) {
        slow.push_back(std::make_unique<RawHttpClient>(m_server->port()));
        QVERIFY(speak(slow.back().get(), "POST ")); // sent once connected
    }
    QVERIFY(speak(slow.front().get(), "/mes"));

    // Opens one connection more than the limit allows, so the server has to choose one to close.
    QCOMPARE(post(Request(), urlToken).status, 201);
    QCOMPARE(m_delivered.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(slow.at(1)->isClosed(), answerTimeout);
    // It had sent "POST ", yet it gets no 408 as it would at the deadline: it is closed without a
    // word.
    QVERIFY(slow.at(1)->received().isEmpty());
    QVERIFY(!slow.front()->isClosed());
    QVERIFY(!waiting.isClosed());
    // One new connection costs one old one, not more.
    for (std::size_t i = 2; i < slow.size(); ++i)
        QVERIFY(!slow.at(i)->isClosed());
}

// The answer may come later than the hand-over; a sender that left
// meanwhile is no one's concern.
void tst_PushServer::answersLater()
{
    const QString urlToken = subscribe({});
    m_answerDelay = 200;
    m_handOver = HandOver::kept(60);
    QElapsedTimer timer;
    timer.start();
    const RawResponse response = post(Request(), urlToken);
    QCOMPARE(response.status, 201);
    // The sender must not get its 201 before the handler's answer is called.
    QVERIFY(timer.elapsed() >= 200);
    QCOMPARE(response.fields.value("ttl"), QByteArray("60"));

    QSignalSpy idleChanged(m_server.get(), &PushServer::idleChanged);
    QVERIFY(idleChanged.isValid());
    // From here on the test decides when an answer is called, so it can make sure the sender has
    // gone first.
    m_holdAnswers = true;
    {
        // The block ends this client's life, and with it the connection, while its answer lies in
        // m_heldAnswers.
        RawHttpClient leaving(m_server->port());
        QVERIFY(leaving.waitConnected());
        leaving.send(rawRequest("POST", target(Resource::Endpoint, urlToken),
                                {"Content-Encoding: aes128gcm", "Content-Length: 4"}, "gone"));
        QVERIFY(leaving.waitWritten());
        QTRY_COMPARE_WITH_TIMEOUT(m_heldAnswers.size(), 1, answerTimeout);
        QCOMPARE(m_delivered.size(), 2);
    }
    // The sender's connection is gone before its answer comes.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->isIdle(), answerTimeout);
    // Taken only now, as the connections before have caused changes of their own. What counts is
    // that the late answer adds none.
    const qsizetype idleChanges = idleChanged.size();
    // Calling an answer without a connection has to be harmless: it must neither crash nor upset
    // the count of open ones.
    m_heldAnswers.takeFirst()(HandOver::kept(60));
    QVERIFY(m_server->isIdle());
    QCOMPARE(idleChanged.size(), idleChanges);
}

// Issue 9 item 4 at the server: after stopAccepting() no connection is
// taken, a request that is arriving completes, and stopped() comes once the
// last answer is out.
void tst_PushServer::stopAccepting()
{
    QSignalSpy stopped(m_server.get(), &PushServer::stopped);
    QVERIFY(stopped.isValid());
    const QString urlToken = subscribe({});

    RawHttpClient arriving(m_server->port());
    RawHttpClient silent(m_server->port());
    QVERIFY(arriving.waitConnected());
    QVERIFY(silent.waitConnected());
    // Declares six bytes and brings four, so the request stays unfinished until the test sends the
    // rest.
    const QByteArray half = rawRequest("POST", target(Resource::Endpoint, urlToken),
                                       {"Content-Encoding: aes128gcm", "Content-Length: 6"}, "half");
    arriving.send(half);
    // Arriving: the server has read what it sent.
    QVERIFY(spinUntil([&] { return m_server->bytesReceived() == half.size(); }));

    // From here the two open connections go separate ways: the one that has begun a request may
    // finish it, the other is closed.
    m_server->stopAccepting();
    QVERIFY(!m_server->isListening());
    // Two connections are still open at this moment, so it is too early for the signal.
    QCOMPARE(stopped.count(), 0);
    // A connection that has sent nothing has nothing to lose.
    QTRY_VERIFY_WITH_TIMEOUT(silent.isClosed(), answerTimeout);
    QVERIFY(silent.received().isEmpty());

    RawHttpClient late(m_server->port());
    // Looks at the socket's state, not at isClosed(): a connection that was refused has never been
    // connected and so reports no disconnect.
    QTRY_VERIFY_WITH_TIMEOUT(late.isUnconnected(), answerTimeout);
    QVERIFY(late.received().isEmpty());

    // The two bytes that were missing. They have to be read even though the server has stopped
    // listening.
    arriving.send("!!");
    const RawResponse response = arriving.response();
    QCOMPARE(response.status, 201);
    QCOMPARE(m_delivered.size(), 1);
    QCOMPARE(m_delivered.first().body, QByteArray("half!!"));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, answerTimeout);
    QVERIFY(m_server->isIdle());
}

// A caller that stops on a message (say, one that tells it to quit) still
// gets its answer out.
void tst_PushServer::stopAcceptingWhileHandingOver()
{
    QSignalSpy stopped(m_server.get(), &PushServer::stopped);
    QVERIFY(stopped.isValid());
    // The handler calls this before it answers, so the server is told to stop while it still owes
    // the 201.
    m_duringHandOver = [this] { m_server->stopAccepting(); };
    QCOMPARE(post(Request(), subscribe({})).status, 201);
    QCOMPARE(m_delivered.size(), 1);
    QVERIFY(!m_server->isListening());
    // Exactly once, and only after the answer was sent and the connection is gone.
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, answerTimeout);
}

void tst_PushServer::takenPort()
{
    QTcpServer taken;
    // Without a port given, the system picks a free one, which is then certain to be in use for
    // the second server.
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    // A server of its own, as the one from init() is listening already. It needs no callbacks,
    // since it never takes a connection.
    PushServer server;
    // The part after the second colon is Qt's own text for this error, passed on by the server.
    const QString expected = u"Cannot listen on 127.0.0.1:%1: The bound address is already in use"_s.arg(
        taken.serverPort());
    QVERIFY(!server.listen(taken.serverPort()));
    QCOMPARE(server.errorString(), expected);
    QVERIFY(!server.isListening());
}

void tst_PushServer::urlTokens()
{
    // 32 characters of 6 bits each carry 192 bits, that is 24 bytes, and so need no padding.
    static const QRegularExpression base64Url(u"^[A-Za-z0-9_-]{32}$"_s);
    QSet<QString> tokens;
    for (int i = 0; i < 100; ++i) {
        const QString token = PushServer::newUrlToken();
        QVERIFY2(base64Url.match(token).hasMatch(), qPrintable(token));
        tokens.insert(token);
    }
    // The set drops duplicates, so 100 entries mean that no token came twice.
    QCOMPARE(tokens.size(), 100);
    // base64url needs no escaping in a query.
    const QString token = PushServer::newUrlToken();
    QCOMPARE(m_server->endpoint(token), m_server->origin() + u"/message?token="_s + token);
}

void tst_PushServer::vapidKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("valid");

    // Takes the padding as an argument, since keys are to be accepted with and without it.
    const auto base64Url = [](const QByteArray &bytes, QByteArray::Base64Options padding) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | padding));
    };
    const QByteArray point = PushServer::decodeVapidKey(m_applicationServer.publicKey());
    QTest::newRow("valid") << m_applicationServer.publicKey() << true;
    // 65 bytes leave a remainder of 2 when divided by 3, so the padded form differs from the one
    // above by a single equals sign.
    QTest::newRow("valid, padded") << base64Url(point, QByteArray::KeepTrailingEquals) << true;
    QTest::newRow("not base64url") << u"not a key!"_s << false;
    // 33 bytes with the prefix of a compressed point. Keys are taken in the uncompressed form
    // alone.
    QTest::newRow("compressed point") << base64Url('\x02' + QByteArray(32, '\x11'), QByteArray::OmitTrailingEquals)
                                      << false;
    // Right length and right prefix (1 + 64 bytes), so it takes a check of the point itself to
    // refuse it.
    QTest::newRow("off the curve") << base64Url('\x04' + QByteArray(64, '\0'), QByteArray::OmitTrailingEquals)
                                   << false;
    // 64 bytes that decode well and start like a good key, so the length decides.
    QTest::newRow("one byte short") << base64Url(point.chopped(1), QByteArray::OmitTrailingEquals) << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_PushServer::vapidKeys()
{
    QFETCH(QString, key);
    QFETCH(bool, valid);

    const QByteArray point = PushServer::decodeVapidKey(key);
    // A key that is refused gives an empty array, which is how callers recognise it. It must not
    // reach a subscription, where empty means that no key is needed.
    QCOMPARE(point.size(), valid ? 65 : 0);
    // The prefix of an uncompressed point, before two coordinates of 32 bytes each.
    if (valid)
        QCOMPARE(point.at(0), '\x04');
}

void tst_PushServer::fromWebPushTool_data()
{
    QTest::addColumn<bool>("vapid");
    QTest::newRow("no VAPID") << false;
    QTest::newRow("VAPID") << true;
}

// corvane-webpush against the push service: its request, and with VAPID its
// Authorization header, is accepted.
void tst_PushServer::fromWebPushTool()
{
    QFETCH(bool, vapid);
    // Stays as constructed in the row without VAPID, and is handed to the tool like that.
    WebPushTool::VapidKeys keys;
    QByteArray vapidPoint;
    if (vapid) {
        QByteArray output;
        keys = WebPushTool::generateVapidKeys(&output);
        vapidPoint = PushServer::decodeVapidKey(keys.publicKey);
        // Catches a failed key generation. An empty point would otherwise register a subscription
        // without a key, and the row would pass without testing VAPID.
        QVERIFY2(!vapidPoint.isEmpty(), output.constData());
    }
    const QString urlToken = subscribe(vapidPoint);

    // The receiver's keys only shape the body; the server does not decrypt it.
    const Corvane::VapidKeyPair receiver = Corvane::VapidKeyPair::generate();
    const QString auth = QString::fromLatin1(
        QByteArray(16, 'a').toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The check mark takes three bytes in UTF-8, so a tool that counted characters would miss the
    // size compared at the end.
    const QByteArray payload = "Sent by corvane-webpush ✓";
    QByteArray output;
    // The last argument, 120, has to arrive as the message's TTL, which is checked below.
    const int exitCode = WebPushTool::send(m_server->endpoint(urlToken), receiver.publicKey(), auth,
                                           QString::fromUtf8(payload), keys, &output, 120);
    QVERIFY2(exitCode == 0, output.constData());
    QVERIFY2(output.startsWith("delivered (201) "), output.constData());
    QCOMPARE(m_delivered.size(), 1);
    // Ties the tool's report to this message: the id it prints is the one the handler received.
    QVERIFY(output.contains(m_delivered.first().id.toLatin1()));
    QCOMPARE(m_delivered.first().ttl.value_or(-1), 120);
    // aes128gcm: an 86-byte header, the payload, the delimiter and a 16-byte tag.
    QCOMPARE(m_delivered.first().body.size(), payload.size() + 103);
}

// Runs the tests under a QCoreApplication, which gives them the event loop that sockets and timers
// need, without a display.
QTEST_GUILESS_MAIN(tst_PushServer)
#include "tst_pushserver.moc"
