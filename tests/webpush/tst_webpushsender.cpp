// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// WebPushSender against push services on 127.0.0.1 that answer as each case
// tells them: every outcome, the faults, the endpoint rule, VAPID, TLS and
// many messages at once. What it sends is decrypted by the receiving library
// and its JWTs checked with OpenSSL alone.

#include <Corvane/contentencryption.h>
#include <Corvane/webpushsender.h>

#include "endpointpolicy_p.h"
#include "fakepushservice.h"
#include "jwtcheck.h"
#include "webpushsender_p.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLocale>
#include <QtNetwork/QSslConfiguration>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace Corvane;
using Corvane::Testing::FakePushService;

// A typical test starts a FakePushService, sets the fields that script its answers, sends through
// a WebPushSender, then compares the reply with what the service recorded. The service lives on
// the test's own thread, so no request is read unless the event loop runs: sendAndWait, the QTRY_
// macros and the signal spies are what let it run. The _data slots fill the tables that the slot
// of the same name runs through row by row, and the macro here lets result values travel in them.
// One Receiver serves all tests and decrypts what arrived.
Q_DECLARE_METATYPE(WebPushReply::Result)

namespace {

// The keys are generated once per object and every subscription it hands out carries the same
// public key and secret. One receiver can therefore decrypt messages sent to any endpoint, which
// the tests use to identify requests by their payload.
struct Receiver
{
    ContentEncryption keys = ContentEncryption::generateKeys();
    WebPushSubscription subscription(const QString &endpoint) const
    {
        return WebPushSubscription(endpoint, keys.publicKey(), keys.authSecret());
    }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

} // namespace

// Qt Test runs the private slots in the order declared here, with init before each of them and
// each data row. The helper further down is no slot, so it is not run as a test.
class tst_WebPushSender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void answers_data();
    void answers();
    void request();
    void emptyPush();
    void faults_data();
    void faults();
    void connectionRefused();
    void oneRequestPerMessage_data();
    void oneRequestPerMessage();
    void keptConnections();
    void inFlightBounded();
    void stalledServiceAlone();
    void workerThreads();
    void senderDeletedWhileSending();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void endpointRule_data();
    void endpointRule();
    void vapid();
    void vapidTokenRenewal();
    void vapidNeedsSubject();
    void subjects_data();
    void subjects();
    void https();
    void manyInFlight();
    void replyDeletedEarly();

private:
    WebPushReply *sendAndWait(WebPushSender &sender, const WebPushSubscription &subscription,
                              const WebPushMessage &message, int timeout = 10000);

    Receiver m_receiver;
};

// Makes any warning fail the running test, so an unexpected one from Qt or the library is noticed.
// Qt Test drops the setting when a test function ends, which is why it is made here and not once
// at the start. A test that expects a warning has to announce it, as subjects does.
void tst_WebPushSender::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// Sends one message and runs the event loop until its reply finishes. Null means that send gave no
// reply or that the timeout passed, so callers verify the pointer before using it. The reply is
// not the caller's to delete: it goes with the sender, as senderDeletedWhileSending shows, and
// stays usable while the sender lives.
WebPushReply *tst_WebPushSender::sendAndWait(WebPushSender &sender, const WebPushSubscription &subscription,
                                             const WebPushMessage &message, int timeout)
{
    WebPushReply *reply = sender.send(subscription, message);
    if (!reply)
        return nullptr;
    // The spy is connected before isFinished is looked at. A reply that is already done is
    // returned at once, since waiting for a signal that has passed would run into the timeout.
    QSignalSpy finished(reply, &WebPushReply::finished);
    if (!finished.isValid() || (!reply->isFinished() && !finished.wait(timeout)))
        return nullptr;
    return reply;
}

// One row per kind of answer: what the service sends, then what the reply has to report. A
// retryAfter of -1 stands for an answer without that header, and the error string is compared in
// full, so a change of wording in the sender shows here.
void tst_WebPushSender::answers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<WebPushReply::Result>("result");
    QTest::addColumn<int>("retryAfter");
    QTest::addColumn<QString>("errorString");

    const Headers none;
    // The only row with status 201, and so the only one for which answers compares the location.
    QTest::newRow("201 Created") << 201 << QByteArray("Created") << Headers{{"Location", "/m/1"}} << QByteArray()
                                 << WebPushReply::Delivered << -1 << QString();
    QTest::newRow("202 Accepted") << 202 << QByteArray("Accepted") << none << QByteArray() << WebPushReply::Delivered
                                  << -1 << QString();
    // The error string is the status and the first line of the body, without its line feed.
    QTest::newRow("404") << 404 << QByteArray("Not Found") << none << QByteArray("No such subscription\n")
                         << WebPushReply::SubscriptionGone << -1 << u"404 No such subscription"_qs;
    // With no body to quote, the reason phrase takes its place.
    QTest::newRow("410") << 410 << QByteArray("Gone") << none << QByteArray() << WebPushReply::SubscriptionGone << -1
                         << u"410 Gone"_qs;
    QTest::newRow("413") << 413 << QByteArray("Payload Too Large") << none << QByteArray("Too large")
                         << WebPushReply::TooLarge << -1 << u"413 Too large"_qs;
    // The wait is reported in seconds, exactly as the header gave it.
    QTest::newRow("429 seconds") << 429 << QByteArray("Too Many Requests") << Headers{{"Retry-After", "120"}}
                                 << QByteArray("Slow down") << WebPushReply::RateLimited << 120 << u"429 Slow down"_qs;
    QTest::newRow("429 no Retry-After") << 429 << QByteArray("Too Many Requests") << none << QByteArray()
                                        << WebPushReply::RateLimited << -1 << u"429 Too Many Requests"_qs;
    // Only the first line of the body gets into the error string; "more lines" is left out.
    QTest::newRow("400 with text") << 400 << QByteArray("Bad Request") << none
                                   << QByteArray("Missing Content-Encoding\nmore lines") << WebPushReply::Refused << -1
                                   << u"400 Missing Content-Encoding"_qs;
    QTest::newRow("401") << 401 << QByteArray("Unauthorized") << none << QByteArray("vapid required")
                         << WebPushReply::Refused << -1 << u"401 vapid required"_qs;
    QTest::newRow("403") << 403 << QByteArray("Forbidden") << none << QByteArray("The JWT has expired")
                         << WebPushReply::Refused << -1 << u"403 The JWT has expired"_qs;
    // The escape byte is replaced by a question mark while the printable rest stays, so a service
    // cannot pass terminal control sequences on through the error string.
    QTest::newRow("control characters") << 400 << QByteArray("Bad Request") << none
                                        << QByteArray("bad\x1b[31m key") << WebPushReply::Refused << -1
                                        << u"400 bad?[31m key"_qs;
    QTest::newRow("500") << 500 << QByteArray("Internal Server Error") << none << QByteArray()
                         << WebPushReply::ServerError << -1 << u"500 Internal Server Error"_qs;
    // Retry-After counts for server errors too, not just for 429.
    QTest::newRow("503 Retry-After") << 503 << QByteArray("Service Unavailable") << Headers{{"Retry-After", "30"}}
                                     << QByteArray("busy") << WebPushReply::ServerError << 30 << u"503 busy"_qs;
    // The target is not this service, so its request count alone would not show a redirect that
    // was followed; the Refused result and the text do.
    QTest::newRow("301 not followed") << 301 << QByteArray("Moved Permanently")
                                      << Headers{{"Location", "http://127.0.0.1:9/elsewhere"}} << QByteArray()
                                      << WebPushReply::Refused << -1
                                      << u"the push service answered 301 with a redirect, not followed: "
                                         "http://127.0.0.1:9/elsewhere"_qs;
    // The result is NetworkError although a complete answer came, and httpStatus still gives the
    // 600.
    QTest::newRow("600 is no HTTP status") << 600 << QByteArray("Beyond") << none << QByteArray()
                                           << WebPushReply::NetworkError << -1
                                           << u"the push service answered with status 600, not a final HTTP status"_qs;
    // A relative target is quoted as it was sent, not resolved against the endpoint.
    QTest::newRow("307 not followed") << 307 << QByteArray("Temporary Redirect")
                                      << Headers{{"Location", "/other"}} << QByteArray() << WebPushReply::Refused << -1
                                      << u"the push service answered 307 with a redirect, not followed: /other"_qs;
}

// The service's fields are filled in after start, which is early enough because they are read only
// when a request is answered. In every row the reply's httpStatus equals the status sent, whatever
// the result.
void tst_WebPushSender::answers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(Headers, headers);
    QFETCH(QByteArray, body);
    QFETCH(WebPushReply::Result, result);
    QFETCH(int, retryAfter);
    QFETCH(QString, errorString);

    FakePushService service;
    QVERIFY(service.start());
    service.status = status;
    service.reason = reason;
    service.answerHeaders = headers;
    service.answerBody = body;

    WebPushSender sender;
    WebPushReply *reply = sendAndWait(sender, m_receiver.subscription(service.endpoint()), WebPushMessage("hello"));
    QVERIFY(reply);
    QCOMPARE(reply->result(), result);
    QCOMPARE(reply->httpStatus(), status);
    QCOMPARE(reply->retryAfter(), retryAfter);
    QCOMPARE(reply->errorString(), errorString);
    // The other rows either send no Location or send it as a redirect, which is covered by their
    // error string.
    if (status == 201)
        QCOMPARE(reply->location(), u"/m/1"_qs);
    // Exactly one request: a redirect is never followed, nothing is retried.
    QCOMPARE(service.requests.size(), 1);
}

// Sets every message option to something recognisable and checks how each one appears on the wire,
// then decrypts the body to see that the payload survived.
void tst_WebPushSender::request()
{
    FakePushService service;
    QVERIFY(service.start());
    WebPushSender sender;
    // The text has 12 characters but 14 bytes in UTF-8. The size check further down counts bytes:
    // 86 + 14 + 1 + 100 + 16 = 217.
    WebPushMessage message("Grüße, 1 2 3");
    message.setTtl(3600);
    message.setUrgency(WebPushMessage::Urgency::High);
    message.setTopic(u"chat-42"_qs);
    message.setPaddingLength(100);
    WebPushReply *reply = sendAndWait(sender, m_receiver.subscription(service.endpoint(u"abc"_qs)), message);
    QVERIFY(reply);
    QCOMPARE(reply->result(), WebPushReply::Delivered);

    QCOMPARE(service.requests.size(), 1);
    const FakePushService::Request &request = service.requests.first();
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.target, "/push/abc");
    QCOMPARE(request.headers.value("content-encoding"), "aes128gcm");
    QCOMPARE(request.headers.value("content-type"), "application/octet-stream");
    QCOMPARE(request.headers.value("ttl"), "3600");
    QCOMPARE(request.headers.value("urgency"), "high");
    QCOMPARE(request.headers.value("topic"), "chat-42");
    // This sender has no VAPID keys, so there must be no Authorization header; cookies are never
    // part of a push either.
    QVERIFY(!request.headers.contains("authorization"));
    QVERIFY(!request.headers.contains("cookie"));
    // 86 bytes of header, the payload, the delimiter, the padding and the tag.
    QCOMPARE(request.body.size(), 86 + QByteArray("Grüße, 1 2 3").size() + 1 + 100 + 16);
    // The exact comparison also shows that decryption strips the 100 bytes of padding again.
    QCOMPARE(m_receiver.keys.decrypt(request.body), QByteArray("Grüße, 1 2 3"));
}

// A subscription without keys takes an empty push: no body and so no
// Content-Encoding or Content-Type, with TTL, urgency and VAPID as always.
void tst_WebPushSender::emptyPush()
{
    FakePushService service;
    QVERIFY(service.start());
    const VapidKeyPair keys = VapidKeyPair::generate();
    // Giving keys and subject to the constructor is enough to turn VAPID on; no setter is called.
    WebPushSender sender(keys, u"mailto:ops@example.org"_qs);
    WebPushMessage message;
    message.setTtl(90);
    message.setUrgency(WebPushMessage::Urgency::Low);
    // A subscription made from the endpoint alone has no keys. It is accepted only because the
    // message has neither payload nor padding.
    WebPushReply *reply = sendAndWait(sender, WebPushSubscription(service.endpoint(u"empty"_qs)), message);
    QVERIFY(reply);
    QCOMPARE(reply->result(), WebPushReply::Delivered);

    QCOMPARE(service.requests.size(), 1);
    const FakePushService::Request &request = service.requests.first();
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.target, "/push/empty");
    // The length is still stated, as zero, so the service knows that the request ends with its
    // head.
    QCOMPARE(request.headers.value("content-length"), "0");
    QVERIFY(!request.headers.contains("content-encoding"));
    QVERIFY(!request.headers.contains("content-type"));
    QCOMPARE(request.headers.value("ttl"), "90");
    QCOMPARE(request.headers.value("urgency"), "low");
    QCOMPARE(request.body, QByteArray());
    QByteArray jwt, key;
    QVERIFY(Testing::splitVapidAuthorization(request.headers.value("authorization"), &jwt, &key));
    QCOMPARE(key, keys.publicKeyBytes());
    // The audience is the endpoint's scheme, host and port; the path "/push/empty" is not part of
    // it.
    QCOMPARE(Testing::verifiedClaims(jwt, key).value(u"aud"_qs).toString(),
             QStringLiteral("http://127.0.0.1:%1").arg(service.serverPort()));
}

// serviceStatus is what the service puts in its status line, status is what the reply has to
// report: 0 when no complete head was received. errorStart is only a prefix. Where it is empty the
// wording is left open, and faults checks separately that there is some text.
void tst_WebPushSender::faults_data()
{
    QTest::addColumn<FakePushService::Behaviour>("behaviour");
    QTest::addColumn<int>("serviceStatus");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("errorStart");

    using B = FakePushService::Behaviour;
    // The 500 ms in this text come from the timeout set in faults; the two have to change
    // together.
    QTest::newRow("never answers") << B::Silent << 201 << 0 << u"the push service did not answer within 500 ms"_qs;
    QTest::newRow("resets the connection") << B::Reset << 201 << 0 << QString();
    // The head arrived whole, so the status is known, yet a 201 whose answer never ends does not
    // count as delivered.
    QTest::newRow("201 with a 2 GB body") << B::EndlessBody << 201 << 201
                                          << u"the push service's answer (status 201) went on beyond 65536 bytes"_qs;
    // The status line alone is no answer: the rest of the head never came.
    QTest::newRow("201 cut off in its head") << B::CutHead << 201 << 0 << QString();
    // The same bound turns what would be Refused into NetworkError.
    QTest::newRow("400 with a 2 GB body") << B::EndlessBody << 400 << 400
                                          << u"the push service's answer (status 400) went on beyond 65536 bytes"_qs;
    // The bound covers the head: neither is a delivery.
    QTest::newRow("201 with a 1 MiB header line") << B::HugeHeaderLine << 201 << 0 << QString();
    // No single line is too long here, so the head is read and the status known; it is the sum,
    // over 70000 bytes, that passes 65536.
    QTest::newRow("201 with 70 KiB of header lines")
            << B::ManyHeaderLines << 201 << 201
            << u"the push service's answer (status 201) went on beyond 65536 bytes"_qs;
    // A 1xx only announces the answer; the connection ends before one came.
    QTest::newRow("199 and the connection closes") << B::Answer << 199 << 0 << QString();
}

// Whatever goes wrong, the outcome has to be the same: NetworkError, some error text, one request
// and a quick end. The limit on bodyBytesWritten is a loose 64 MiB, far above the 65536 bytes the
// sender accepts, because it counts what the service wrote, including data that only filled socket
// buffers.
void tst_WebPushSender::faults()
{
    QFETCH(FakePushService::Behaviour, behaviour);
    QFETCH(int, serviceStatus);
    QFETCH(int, status);
    QFETCH(QString, errorStart);

    FakePushService service;
    QVERIFY(service.start());
    service.behaviour = behaviour;
    service.status = serviceStatus;
    WebPushSender sender;
    // Short, so that the silent service costs half a second. It has to stay well below the 10
    // seconds of sendAndWait, or the helper would give up before the sender does.
    sender.setTimeout(500);
    QElapsedTimer clock;
    clock.start();
    WebPushReply *reply = sendAndWait(sender, m_receiver.subscription(service.endpoint()), WebPushMessage("hello"));
    QVERIFY(reply);
    QCOMPARE(reply->result(), WebPushReply::NetworkError);
    QCOMPARE(reply->httpStatus(), status);
    QVERIFY2(reply->errorString().startsWith(errorStart), qPrintable(reply->errorString()));
    QVERIFY(!reply->errorString().isEmpty());
    // None of these faults may lead to a second attempt, because the service has already read the
    // message.
    QCOMPARE(service.requests.size(), 1);
    // Bounded: the sender stopped reading long before 2 GB.
    QVERIFY2(service.bodyBytesWritten < 64 * 1024 * 1024, qPrintable(QString::number(service.bodyBytesWritten)));
    // Ten times the timeout: enough for a slow machine, and still proof that the endless body was
    // not waited for.
    QVERIFY(clock.elapsed() < 5000);
}

void tst_WebPushSender::connectionRefused()
{
    // Listening and closing again yields a port that was free a moment ago, so connecting to it
    // should be refused at once instead of running into a timeout.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    WebPushSender sender;
    WebPushReply *reply = sendAndWait(
            sender, m_receiver.subscription(QStringLiteral("http://127.0.0.1:%1/push/x").arg(port)),
            WebPushMessage("hello"));
    QVERIFY(reply);
    QCOMPARE(reply->result(), WebPushReply::NetworkError);
    // 0 because there was never an HTTP answer, only a failed connection.
    QCOMPARE(reply->httpStatus(), 0);
    QVERIFY(!reply->errorString().isEmpty());
}

// faultyFrom is also the number of messages delivered normally before the one that is lost. The
// rows with keepAlive thus place the fault on a connection that has already worked.
void tst_WebPushSender::oneRequestPerMessage_data()
{
    QTest::addColumn<FakePushService::Behaviour>("behaviour");
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<int>("faultyFrom");

    using B = FakePushService::Behaviour;
    // With faultyFrom 0 the very first request meets the fault, on a connection that has carried
    // nothing before.
    QTest::newRow("closed unanswered, new connection") << B::CloseUnanswered << false << 0;
    // A kept connection that ends without an answer is where an HTTP client
    // is tempted to post again: the service may well have taken the message.
    QTest::newRow("closed unanswered, kept connection") << B::CloseUnanswered << true << 1;
    QTest::newRow("reset, kept connection") << B::Reset << true << 1;
    // Two good answers come first, so that the behaviour does not depend on the connection having
    // been used just once.
    QTest::newRow("closed unanswered, third on a kept connection") << B::CloseUnanswered << true << 2;
}

// Shows that a message whose answer is lost is reported as failed and not posted again, because
// the user might otherwise be notified twice.
void tst_WebPushSender::oneRequestPerMessage()
{
    QFETCH(FakePushService::Behaviour, behaviour);
    QFETCH(bool, keepAlive);
    QFETCH(int, faultyFrom);

    FakePushService service;
    QVERIFY(service.start());
    service.behaviour = behaviour;
    service.keepAlive = keepAlive;
    service.faultyFrom = faultyFrom;
    WebPushSender sender;
    const WebPushSubscription subscription = m_receiver.subscription(service.endpoint());
    // Each message is waited for before the next goes out, which leaves one idle connection to
    // reuse. With faultyFrom 2, requests one and two are answered; the third makes the service's
    // count 3 > 2 and is dropped.
    for (int i = 0; i < faultyFrom; ++i) {
        WebPushReply *reply = sendAndWait(sender, subscription, WebPushMessage("kept"));
        QVERIFY(reply);
        QCOMPARE(reply->result(), WebPushReply::Delivered);
    }
    WebPushReply *reply = sendAndWait(sender, subscription, WebPushMessage("lost"));
    QVERIFY(reply);
    QCOMPARE(reply->result(), WebPushReply::NetworkError);
    // The good answers before it must not leak into this reply: it has no status of its own.
    QCOMPARE(reply->httpStatus(), 0);
    QVERIFY(!reply->errorString().isEmpty());
    // The reply finishes only after any resend, so the count is final here.
    QCOMPARE(service.requests.size(), faultyFrom + 1);
}

// Checks that connections are reused and that their number is bounded, by counting what the
// service accepted.
void tst_WebPushSender::keptConnections()
{
    FakePushService service;
    service.keepAlive = true;
    QVERIFY(service.start());
    WebPushSender sender;
    sender.setMaxConnectionsPerService(2);
    QCOMPARE(sender.maxConnectionsPerService(), 2);
    QList<WebPushReply *> replies;
    // Waiting at the end of a round means the next one begins with idle connections. Its 8
    // messages have to go over those instead of opening others, so the whole 24 fit on two.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 8; ++i)
            replies.append(sender.send(m_receiver.subscription(service.endpoint()), WebPushMessage("k")));
        QTRY_VERIFY(std::all_of(replies.cbegin(), replies.cend(), [](WebPushReply *r) { return r->isFinished(); }));
    }
    for (WebPushReply *reply : std::as_const(replies))
        QCOMPARE(reply->result(), WebPushReply::Delivered);
    QCOMPARE(service.requests.size(), 24);
    // Whether the second connection is ever opened is up to the sender, so one is accepted as
    // well.
    QVERIFY2(service.connections >= 1 && service.connections <= 2, qPrintable(QString::number(service.connections)));
}

// Follows seven messages through a limit of three, then four, using a service that answers only on
// demand. That way the test decides when a place becomes free.
void tst_WebPushSender::inFlightBounded()
{
    FakePushService service;
    service.keepAlive = true;
    service.behaviour = FakePushService::Behaviour::Held;
    QVERIFY(service.start());
    // Connected before anything is sent, so that no arrival is missed.
    QSignalSpy received(&service, &FakePushService::requestReceived);
    QVERIFY(received.isValid());
    WebPushSender sender;
    sender.setMaxInFlightPerService(3);
    QCOMPARE(sender.maxInFlightPerService(), 3);
    QSignalSpy queued(&sender, &WebPushSender::queuedCountChanged);
    QVERIFY(queued.isValid());
    QList<WebPushReply *> replies;
    for (int i = 0; i < 7; ++i)
        replies.append(sender.send(m_receiver.subscription(service.endpoint()), WebPushMessage(QByteArray::number(i))));
    // Seven sent, three let through, four left. The count is right straight after the sends,
    // before the event loop has run.
    QCOMPARE(sender.queuedCount(), 4);
    QVERIFY(!queued.isEmpty());
    QTRY_COMPARE(service.requests.size(), 3);
    // The service holds its answers: nothing more goes out...
    QVERIFY(!received.wait(200));
    // Still four after 200 ms, so the queue does not drain by itself.
    QCOMPARE(sender.queuedCount(), 4);
    // Decrypts the requests from index from up to but not including to. It returns a set because
    // requests on different connections may arrive in a different order than they were sent.
    const auto payloads = [&](qsizetype from, qsizetype to) {
        QSet<QByteArray> set;
        for (qsizetype i = from; i < to; ++i)
            set.insert(m_receiver.keys.decrypt(service.requests.at(i).body));
        return set;
    };
    // (The first three race on their connections; they are the first three sent.)
    QCOMPARE(payloads(0, 3), (QSet<QByteArray>{"0", "1", "2"}));
    // ...until the bound is raised or the service answers, and then the next
    // in the order they were sent.
    sender.setMaxInFlightPerService(4);
    // Raising the limit takes effect inside the setter: one message leaves the queue at once.
    QCOMPARE(sender.queuedCount(), 3);
    QTRY_COMPARE(service.requests.size(), 4);
    // Message "3" is the fourth sent and so the first in the queue; any other here would mean the
    // order was lost.
    QCOMPARE(payloads(3, 4), QSet<QByteArray>{"3"});
    // Each round answers all that is held, which frees places for queued messages. Four answers
    // make room for the three that remain, though they may arrive one by one, so the loop waits
    // for growth and not for a number.
    while (service.requests.size() < 7) {
        const qsizetype before = service.requests.size();
        service.answerHeld();
        QTRY_VERIFY(service.requests.size() > before);
    }
    // The requests that arrived last are still held. Without this call their replies would not be
    // answered and the wait below would fail.
    service.answerHeld();
    QTRY_VERIFY(std::all_of(replies.cbegin(), replies.cend(), [](WebPushReply *r) { return r->isFinished(); }));
    QCOMPARE(sender.queuedCount(), 0);
    for (WebPushReply *reply : std::as_const(replies))
        QCOMPARE(reply->result(), WebPushReply::Delivered);
    QCOMPARE(payloads(4, 7), (QSet<QByteArray>{"4", "5", "6"}));
}

// The limit on messages in flight belongs to one push service, not to the whole sender: a service
// that hangs must not hold up the others. The two services here differ only in their port.
void tst_WebPushSender::stalledServiceAlone()
{
    FakePushService stalled;
    stalled.behaviour = FakePushService::Behaviour::Silent;
    QVERIFY(stalled.start());
    FakePushService answering;
    QVERIFY(answering.start());
    WebPushSender sender;
    // Of the four messages to the silent service two are then in flight and two queued.
    sender.setMaxInFlightPerService(2);
    QList<WebPushReply *> held;
    for (int i = 0; i < 4; ++i)
        held.append(sender.send(m_receiver.subscription(stalled.endpoint()), WebPushMessage("s")));
    // Sent last, and delivered while the four before it are still waiting.
    WebPushReply *reply = sendAndWait(sender, m_receiver.subscription(answering.endpoint()), WebPushMessage("a"));
    QVERIFY(reply);
    QCOMPARE(reply->result(), WebPushReply::Delivered);
    // None may have finished, or the delivery above could be explained by a place that had become
    // free.
    QVERIFY(std::none_of(held.cbegin(), held.cend(), [](WebPushReply *r) { return r->isFinished(); }));
    // queuedCount covers the sender as a whole; what is left are the two for the silent service.
    QCOMPARE(sender.queuedCount(), 2);
}

// Encrypted on worker threads, the messages still go to their push service
// in the order they were sent (shown with one in flight at a time, so that
// connections cannot race); one deleted while it is encrypted is dropped.
void tst_WebPushSender::workerThreads()
{
    FakePushService service;
    service.keepAlive = true;
    QVERIFY(service.start());
    WebPushSender sender;
    QSignalSpy threadsChanged(&sender, &WebPushSender::threadCountChanged);
    QVERIFY(threadsChanged.isValid());
    sender.setThreadCount(4);
    // Setting the same value again must not emit the signal, hence the single emission expected
    // below.
    sender.setThreadCount(4);
    QCOMPARE(sender.threadCount(), 4);
    QCOMPARE(threadsChanged.size(), 1);
    // With one message in flight the order of arrival is the order of sending, even when a later
    // message is encrypted sooner by another thread.
    sender.setMaxInFlightPerService(1);
    const WebPushSubscription subscription = m_receiver.subscription(service.endpoint());
    // Deleted before the event loop runs. If it were sent after all, the service would count 41
    // requests and the first would decrypt to "dropped", not "0".
    delete sender.send(subscription, WebPushMessage("dropped"));
    QList<WebPushReply *> replies;
    for (int i = 0; i < 40; ++i)
        replies.append(sender.send(subscription, WebPushMessage(QByteArray::number(i))));
    QTRY_VERIFY(std::all_of(replies.cbegin(), replies.cend(), [](WebPushReply *r) { return r->isFinished(); }));
    QCOMPARE(service.requests.size(), 40);
    // Reply i and request i belong to the same message, so comparing by index checks result and
    // order together.
    for (int i = 0; i < 40; ++i) {
        QCOMPARE(replies.at(i)->result(), WebPushReply::Delivered);
        QCOMPARE(m_receiver.keys.decrypt(service.requests.at(i).body), QByteArray::number(i));
    }
}

// A sender deleted with messages in flight, queued and being encrypted takes
// them with it; nothing is touched afterwards (the sanitizers' stage runs this).
void tst_WebPushSender::senderDeletedWhileSending()
{
    FakePushService service;
    service.behaviour = FakePushService::Behaviour::Silent;
    QVERIFY(service.start());
    QSignalSpy received(&service, &FakePushService::requestReceived);
    QVERIFY(received.isValid());
    // Kept in a unique_ptr so that the test can destroy it while the service is still there.
    auto sender = std::make_unique<WebPushSender>();
    sender->setMaxInFlightPerService(2);
    sender->setThreadCount(2);
    // QPointer turns null when its object is destroyed, so the replies can be examined after the
    // sender is gone.
    QList<QPointer<WebPushReply>> replies;
    for (int i = 0; i < 6; ++i)
        replies.append(sender->send(m_receiver.subscription(service.endpoint()), WebPushMessage("x")));
    // Waits until the two allowed in flight have really reached the service; the other four are
    // still in the sender.
    QTRY_COMPARE(received.size(), 2);
    sender.reset();
    // Checked without running the event loop in between: the replies have to be gone by the time
    // the sender's destructor returns.
    QVERIFY(std::all_of(replies.cbegin(), replies.cend(), [](const QPointer<WebPushReply> &r) { return r.isNull(); }));
}

// Each row spoils one thing and leaves the rest valid, so the error string names that one and no
// other. Sizes and lengths sit one past their limit where there is one.
void tst_WebPushSender::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("p256dh");
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("ttl");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<WebPushReply::Result>("result");
    QTest::addColumn<QString>("errorString");

    // A loopback address passes the endpoint rule, so rows that use it fail for their own reason
    // and not for the URL.
    const QString endpoint = u"http://127.0.0.1:1/push/x"_qs;
    const QByteArray key = m_receiver.keys.publicKey();
    QByteArray offCurve = key;
    // Flips the lowest bit of the byte at index 64, the last of an uncompressed 65-byte point and
    // so the end of Y. For a given X only two values of Y fit the curve, and the neighbouring
    // number is practically never the other one.
    offCurve[64] = char(offCurve.at(64) ^ 1);
    // 3993 is 4096 less 86 bytes of header, 1 of delimiter and 16 of tag, so 3994 is one too many.
    QTest::newRow("payload over 3993 bytes") << endpoint << key << 3994 << 0 << 60 << QString()
                                             << WebPushReply::TooLarge
                                             << u"3994 bytes of payload and 0 of padding exceed the 3993 bytes a "
                                                "message holds"_qs;
    // 3000 + 994 = 3994: payload and padding share the limit, although each alone would fit.
    QTest::newRow("payload and padding over 3993") << endpoint << key << 3000 << 994 << 60 << QString()
                                                   << WebPushReply::TooLarge
                                                   << u"3000 bytes of payload and 994 of padding exceed the 3993 "
                                                      "bytes a message holds"_qs;
    QTest::newRow("key off the curve") << endpoint << offCurve << 5 << 0 << 60 << QString()
                                       << WebPushReply::InvalidRequest << u"p256dh is not a point on P-256"_qs;
    QTest::newRow("not http") << u"ftp://127.0.0.1/push"_qs << key << 5 << 0 << 60 << QString()
                              << WebPushReply::InvalidRequest << u"the endpoint is not an http or https URL"_qs;
    // The sender is left as constructed, so this also shows that plain HTTP to other hosts is off
    // by default.
    QTest::newRow("plain HTTP beyond loopback") << u"http://push.example.org/x"_qs << key << 5 << 0 << 60 << QString()
                                                << WebPushReply::InvalidRequest
                                                << u"plain HTTP goes only to loopback addresses unless it is allowed "
                                                   "(WebPushSender::setPlainHttpAllowed)"_qs;
    QTest::newRow("negative TTL") << endpoint << key << 5 << 0 << -1 << QString() << WebPushReply::InvalidRequest
                                  << u"the TTL is negative"_qs;
    // All 33 characters are valid ones; only the length is wrong.
    QTest::newRow("topic of 33 characters") << endpoint << key << 5 << 0 << 60 << QString(33, u'a')
                                            << WebPushReply::InvalidRequest
                                            << u"the topic is not at most 32 characters of base64url"_qs;
    // The length is fine, but a space is not in the base64url alphabet.
    QTest::newRow("topic with a space") << endpoint << key << 5 << 0 << 60 << u"a b"_qs
                                        << WebPushReply::InvalidRequest
                                        << u"the topic is not at most 32 characters of base64url"_qs;
    QTest::newRow("negative padding") << endpoint << key << 5 << -1 << 60 << QString() << WebPushReply::InvalidRequest
                                      << u"the padding length is negative"_qs;
    // No p256dh: a subscription of the endpoint alone, which has nothing to encrypt with.
    QTest::newRow("payload without keys") << endpoint << QByteArray() << 1 << 0 << 60 << QString()
                                          << WebPushReply::InvalidRequest
                                          << u"the subscription has no keys (p256dh and auth) to encrypt the payload "
                                             "with; without them only an empty message is sent"_qs;
    QTest::newRow("padding without keys") << endpoint << QByteArray() << 0 << 16 << 60 << QString()
                                          << WebPushReply::InvalidRequest
                                          << u"the subscription has no keys (p256dh and auth): padding needs the "
                                             "encryption, an empty message is sent without it"_qs;
}

// Calls send directly and not sendAndWait, because it has to look at the reply before the event
// loop runs.
void tst_WebPushSender::refusedBeforeSending()
{
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, p256dh);
    QFETCH(int, payloadSize);
    QFETCH(int, padding);
    QFETCH(int, ttl);
    QFETCH(QString, topic);
    QFETCH(WebPushReply::Result, result);
    QFETCH(QString, errorString);

    WebPushSender sender;
    WebPushMessage message(QByteArray(payloadSize, 'p'));
    message.setPaddingLength(padding);
    message.setTtl(ttl);
    message.setTopic(topic);
    // An empty p256dh selects the constructor without keys. Otherwise the auth secret is a good
    // one, so only the public key can be at fault.
    const WebPushSubscription subscription = p256dh.isEmpty()
            ? WebPushSubscription(endpoint)
            : WebPushSubscription(endpoint, p256dh, m_receiver.keys.authSecret());
    WebPushReply *reply = sender.send(subscription, message);
    QVERIFY(reply);
    // Finished from the event loop, so that the caller can connect first.
    QVERIFY(!reply->isFinished());
    QSignalSpy finished(reply, &WebPushReply::finished);
    QVERIFY(finished.isValid());
    QVERIFY(finished.wait(1000));
    // The refusal is announced once, not once per problem found.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(reply->result(), result);
    // No status, because the message was turned down before any request was made.
    QCOMPARE(reply->httpStatus(), 0);
    QCOMPARE(reply->errorString(), errorString);
}

// allowed is the verdict with plain HTTP left off, allowedWithOptIn the one after it has been
// switched on. The two differ just for http URLs to hosts that are not loopback.
void tst_WebPushSender::endpointRule_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("allowedWithOptIn");

    QTest::newRow("https anywhere") << u"https://push.example.org/x"_qs << true << true;
    QTest::newRow("http 127.0.0.1") << u"http://127.0.0.1:8080/x"_qs << true << true;
    QTest::newRow("http 127.1.2.3") << u"http://127.1.2.3/x"_qs << true << true;
    QTest::newRow("http [::1]") << u"http://[::1]:8080/x"_qs << true << true;
    QTest::newRow("http localhost") << u"http://localhost:8080/x"_qs << true << true;
    // Host names do not distinguish upper and lower case.
    QTest::newRow("http LOCALHOST") << u"http://LOCALHOST/x"_qs << true << true;
    QTest::newRow("http private address") << u"http://10.0.0.1/x"_qs << false << true;
    QTest::newRow("http 192.168") << u"http://192.168.1.1/x"_qs << false << true;
    // The unspecified address does not count as loopback.
    QTest::newRow("http 0.0.0.0") << u"http://0.0.0.0/x"_qs << false << true;
    QTest::newRow("http a name") << u"http://push.example.org/x"_qs << false << true;
    // Only the exact name counts as local, not names that end in it.
    QTest::newRow("http name under localhost") << u"http://evil.localhost/x"_qs << false << true;
    // The host has to be an address as a whole; a name that merely begins like one can resolve to
    // anywhere.
    QTest::newRow("http 127.0.0.1 as a name prefix") << u"http://127.0.0.1.example.org/x"_qs << false << true;
    // The opt-in extends to http alone, so other schemes are refused either way, even on loopback.
    QTest::newRow("ws") << u"ws://127.0.0.1/x"_qs << false << false;
}

// Asks the policy directly, so no connection is made to the hosts in the table. An empty refusal
// text means that the endpoint is allowed.
void tst_WebPushSender::endpointRule()
{
    QFETCH(QString, endpoint);
    QFETCH(bool, allowed);
    QFETCH(bool, allowedWithOptIn);
    QCOMPARE(EndpointPolicy::refusal(QUrl(endpoint), false).isEmpty(), allowed);
    QCOMPARE(EndpointPolicy::refusal(QUrl(endpoint), true).isEmpty(), allowedWithOptIn);
}

// Sends twice to one service and once to another, then checks each token's claims and signature
// and which of the tokens are the same.
void tst_WebPushSender::vapid()
{
    FakePushService service;
    QVERIFY(service.start());
    // A second port on the same host makes a second origin, and so a second audience.
    FakePushService other;
    QVERIFY(other.start());
    const VapidKeyPair keys = VapidKeyPair::generate();
    QVERIFY(!keys.isNull());
    WebPushSender sender(keys, u"mailto:ops@example.org"_qs);
    // Together with after, this brackets the moment of signing, so the expiry can be checked
    // without knowing the exact second.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    for (FakePushService *target : {&service, &service, &other}) {
        WebPushReply *reply = sendAndWait(sender, m_receiver.subscription(target->endpoint()), WebPushMessage("v"));
        QVERIFY(reply);
        QCOMPARE(reply->result(), WebPushReply::Delivered);
    }
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    QByteArray jwts[3];
    const FakePushService::Request requests[3] = {service.requests.at(0), service.requests.at(1), other.requests.at(0)};
    for (int i = 0; i < 3; ++i) {
        QByteArray key;
        QVERIFY(Testing::splitVapidAuthorization(requests[i].headers.value("authorization"), &jwts[i], &key));
        // The k parameter must carry the sender's public key, since a push service verifies the
        // token with it.
        QCOMPARE(key, keys.publicKeyBytes());
        const QJsonObject claims = Testing::verifiedClaims(jwts[i], keys.publicKeyBytes());
        QVERIFY2(!claims.isEmpty(), jwts[i].constData());
        const quint16 port = i < 2 ? service.serverPort() : other.serverPort();
        QCOMPARE(claims.value(u"aud"_qs).toString(), QStringLiteral("http://127.0.0.1:%1").arg(port));
        QCOMPARE(claims.value(u"sub"_qs).toString(), u"mailto:ops@example.org"_qs);
        const qint64 exp = qint64(claims.value(u"exp"_qs).toDouble());
        // The lifetime was not set, so this pins the default of 12 hours, 43200 seconds after
        // signing.
        QVERIFY(exp >= before + 12 * 3600 && exp <= after + 12 * 3600);
        // The audience, the subject and the expiry, and no further claim.
        QCOMPARE(claims.size(), 3);
    }
    // One JWT per audience, reused.
    QCOMPARE(jwts[1], jwts[0]);
    // A token names one audience, so the second service must not be given the first one's.
    QVERIFY(jwts[2] != jwts[0]);
}

// Moves a clock of its own instead of waiting, to find the exact second at which a cached token is
// replaced.
void tst_WebPushSender::vapidTokenRenewal()
{
    FakePushService service;
    QVERIFY(service.start());
    WebPushSender sender(VapidKeyPair::generate(), u"https://example.org/contact"_qs);
    // Two days are cut down to the maximum of one, 86400 seconds.
    sender.setVapidTokenLifetime(2 * 86400);
    QCOMPARE(sender.vapidTokenLifetime(), 86400);
    sender.setVapidTokenLifetime(3600);
    qint64 now = 1'800'000'000;
    // Replaces the sender's clock. The lambda holds now by reference, so assigning to it moves the
    // time for the sender as well.
    WebPushSenderPrivate::get(&sender)->now = [&now] { return now; };
    // Sends one message at the given time and returns the claims of its token. Any failure yields
    // an empty object, whose missing exp reads as 0 and fails the comparison.
    const auto sendAt = [&](qint64 when) -> QJsonObject {
        now = when;
        WebPushReply *reply = sendAndWait(sender, m_receiver.subscription(service.endpoint()), WebPushMessage("r"));
        if (!reply || reply->result() != WebPushReply::Delivered)
            return {};
        QByteArray jwt, key;
        if (!Testing::splitVapidAuthorization(service.requests.last().headers.value("authorization"), &jwt, &key))
            return {};
        return Testing::verifiedClaims(jwt, key);
    };
    // A copy, since sendAt changes now. A quarter of 3600 is 900: at 2699 seconds 901 are left and
    // the first token still serves, at 2700 exactly 900 are left and a new one is signed.
    const qint64 start = now;
    QCOMPARE(sendAt(start).value(u"exp"_qs).toDouble(), double(start + 3600));
    // Reused while more than a quarter of the lifetime is left...
    QCOMPARE(sendAt(start + 2699).value(u"exp"_qs).toDouble(), double(start + 3600));
    // ...and signed anew after.
    QCOMPARE(sendAt(start + 2700).value(u"exp"_qs).toDouble(), double(start + 2700 + 3600));
}

// Keys without a subject make the message fail with InvalidRequest; it is not quietly sent without
// authorization. Nothing needs to listen at the endpoint, because the refusal comes before any
// connection.
void tst_WebPushSender::vapidNeedsSubject()
{
    WebPushSender sender;
    sender.setVapidKeyPair(VapidKeyPair::generate());
    WebPushReply *reply = sendAndWait(sender, m_receiver.subscription(u"http://127.0.0.1:1/x"_qs), WebPushMessage());
    QVERIFY(reply);
    QCOMPARE(reply->result(), WebPushReply::InvalidRequest);
    QCOMPARE(reply->errorString(), u"VAPID needs a subject (setVapidSubject)"_qs);
}

// taken tells whether setVapidSubject accepts the value. The refused rows cover a wrong scheme, no
// scheme, and the right scheme with its essential part missing.
void tst_WebPushSender::subjects_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("taken");
    QTest::newRow("mailto") << u"mailto:ops@example.org"_qs << true;
    QTest::newRow("https") << u"https://example.org/"_qs << true;
    QTest::newRow("http") << u"http://example.org/"_qs << false;
    QTest::newRow("mailto without address") << u"mailto:"_qs << false;
    // An address needs something on both sides of the @.
    QTest::newRow("mailto without domain") << u"mailto:ops@"_qs << false;
    QTest::newRow("bare address") << u"ops@example.org"_qs << false;
    // The scheme is right, but three slashes leave the host empty.
    QTest::newRow("https without host") << u"https:///x"_qs << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_WebPushSender::subjects()
{
    QFETCH(QString, subject);
    QFETCH(bool, taken);
    WebPushSender sender;
    // Gives the sender a valid subject first, to see that a refused one does not overwrite it.
    QVERIFY(sender.setVapidSubject(u"mailto:first@example.org"_qs));
    // The warning has to be announced before the call that causes it, or init's rule would fail
    // the test. Qt Test also fails it if the announced warning does not come.
    if (!taken)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Refused the VAPID subject %1 (neither a mailto: "
                                                                     "address nor an https: URL)")
                                                              .arg(subject)));
    QCOMPARE(sender.setVapidSubject(subject), taken);
    QCOMPARE(sender.vapidSubject(), taken ? subject : u"mailto:first@example.org"_qs);
}

// Uses one service and one sender throughout: first with the system's trust alone, then with the
// test certificate added.
void tst_WebPushSender::https()
{
    QSslCertificate certificate;
    QSslKey key;
    QVERIFY(Testing::makeCertificate(&certificate, &key));
    FakePushService service;
    // Done before endpoint() is called, as that is what makes the URL begin with https.
    service.useTls(certificate, key);
    QVERIFY(service.start());

    WebPushSender sender;
    // The system does not trust the certificate: nothing is delivered.
    WebPushReply *untrusted = sendAndWait(sender, m_receiver.subscription(service.endpoint()), WebPushMessage("s"));
    QVERIFY(untrusted);
    QCOMPARE(untrusted->result(), WebPushReply::NetworkError);
    // The certificate is checked during the handshake, so the service has not been shown any part
    // of the message.
    QVERIFY(service.requests.isEmpty());

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // The certificate can be added as an authority because makeCertificate marks it CA:TRUE, and
    // it matches the endpoint's host through its entry for 127.0.0.1.
    configuration.addCaCertificate(certificate);
    sender.setSslConfiguration(configuration);
    WebPushReply *trusted = sender.send(m_receiver.subscription(service.endpoint()), WebPushMessage("s"));
    // Set again before that message has its connection: it still has what it
    // was sent with (the sanitizers' stage sees a use after free otherwise).
    sender.setSslConfiguration(configuration);
    // Connecting this late loses nothing, because the event loop has not run since the send.
    QSignalSpy trustedDone(trusted, &WebPushReply::finished);
    QVERIFY(trustedDone.isValid());
    QVERIFY(trustedDone.wait(10000));
    QVERIFY2(trusted->result() == WebPushReply::Delivered, qPrintable(trusted->errorString()));
    // One request in total: the failed attempt left nothing behind that was sent once trust was
    // there.
    QCOMPARE(service.requests.size(), 1);
    QCOMPARE(m_receiver.keys.decrypt(service.requests.first().body), QByteArray("s"));
}

// Sends 64 messages at once with the sender's default limits, each with a payload of its own so
// that a lost or doubled one can be told.
void tst_WebPushSender::manyInFlight()
{
    FakePushService service;
    QVERIFY(service.start());
    WebPushSender sender;
    QList<WebPushReply *> replies;
    for (int i = 0; i < 64; ++i)
        replies.append(sender.send(m_receiver.subscription(service.endpoint()), WebPushMessage(QByteArray::number(i))));
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(replies.cbegin(), replies.cend(), [](WebPushReply *r) { return r->isFinished(); }),
                             20000);
    // Sets drop duplicates: 64 different payloads show that every message arrived.
    QSet<QByteArray> payloads;
    QSet<QByteArray> salts;
    for (WebPushReply *reply : std::as_const(replies))
        QCOMPARE(reply->result(), WebPushReply::Delivered);
    for (const FakePushService::Request &request : std::as_const(service.requests)) {
        payloads.insert(m_receiver.keys.decrypt(request.body));
        // An aes128gcm body begins with its 16-byte salt.
        salts.insert(request.body.left(16));
    }
    QCOMPARE(payloads.size(), 64);
    // A fresh salt per message.
    QCOMPARE(salts.size(), 64);
}

// Deletes a reply while its request is still unanswered, the moment at which the sender has the
// most left to clean up.
void tst_WebPushSender::replyDeletedEarly()
{
    FakePushService service;
    QVERIFY(service.start());
    service.behaviour = FakePushService::Behaviour::Silent;
    QSignalSpy received(&service, &FakePushService::requestReceived);
    QVERIFY(received.isValid());
    WebPushSender sender;
    WebPushReply *reply = sender.send(m_receiver.subscription(service.endpoint()), WebPushMessage("x"));
    // Makes sure the request has reached the service, so the deletion hits a message in flight and
    // not a queued one.
    QVERIFY(received.wait(5000));
    delete reply; // the caller gives up; nothing may touch the reply afterwards
    // Lets the event loop deliver whatever the deletion left pending; a late access to the reply
    // would happen here, still inside the test.
    QTest::qWait(50);
}

// Provides a main with a QCoreApplication: the tests need an event loop but no display.
QTEST_GUILESS_MAIN(tst_WebPushSender)
#include "tst_webpushsender.moc"
