// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "pushserver.h"

#include "logging_p.h"
#include "pushconnection_p.h"
#include "vapid_p.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtCore/QUuid>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <limits>
#include <vector>

namespace Corvane::Loopback {

namespace {

constexpr int defaultHeadTimeout = 5000; // ms
// After stopAccepting(), a request still arriving gets at most this long.
constexpr int stopGrace = 2000; // ms
// Keep this a multiple of four, because newUrlToken() fills whole 32-bit words: 24 bytes are 6
// words, and become 32 base64url characters.
constexpr int urlTokenBytes = 24;
// Shared by the path check in checkHead(), the Location of an answer and endpoint(), so the URLs
// handed out match what is accepted.
const QByteArray pushPath = "/message";

// The nonzero status is what marks the verdict as final; bodyLength stays 0 and the message stays
// at its defaults.
HeadVerdict refusal(int status, const QString &reason,
                    QList<std::pair<QByteArray, QByteArray>> fields = {})
{
    HeadVerdict verdict;
    verdict.answer = {status, reason, std::move(fields)};
    return verdict;
}

// A null value, meaning the field was absent, counts as normal. An unknown word gives nullopt,
// which checkHead() turns into a 400 instead of falling back to a default.
std::optional<Urgency> parseUrgency(const QByteArray &value)
{
    const QByteArray urgency = value.toLower();
    if (urgency.isNull() || urgency == "normal")
        return Urgency::Normal;
    if (urgency == "very-low")
        return Urgency::VeryLow;
    if (urgency == "low")
        return Urgency::Low;
    if (urgency == "high")
        return Urgency::High;
    return std::nullopt;
}

bool isDigits(const QByteArray &text)
{
    // The emptiness test matters because all_of() is true for an empty range, which would let a
    // field with no value pass as a number.
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

// 1*DIGIT (RFC 9110 sections 8.6 and 1.2.1): leading zeros change nothing.
// The head's size bounds how many digits there can be.
QByteArray withoutLeadingZeros(const QByteArray &digits)
{
    // Null stands for an absent field, and checkHead() still has to tell that apart from a present
    // one when it chooses between 411 and other answers.
    if (digits.isNull())
        return digits;
    qsizetype first = 0;
    // Stops before the last character, so "000" becomes "0" and not an empty string; "007" becomes
    // "7".
    while (first + 1 < digits.size() && digits.at(first) == '0')
        ++first;
    return digits.mid(first);
}

// The token of "token=..." in a raw query; null when there is none.
QString tokenOf(const QByteArray &query)
{
    // The first pair that starts with "token=" wins: "a=1&token=x%26y&token=z" gives "x&y".
    // Splitting comes before decoding, so an encoded '&' stays inside the token.
    for (const QByteArray &pair : query.split('&')) {
        if (pair.startsWith("token="))
            return QUrl::fromPercentEncoding(pair.mid(6));
    }
    return QString();
}

} // namespace

// The state behind PushServer and the handler its connections call back. takeConnections() admits
// a socket, the connection passes each head to checkHead() and each whole message to accept(), and
// connectionFinished() removes it and reports idle or stopped when it was the last.
class PushServerPrivate : public PushConnectionHandler
{
public:
    explicit PushServerPrivate(PushServer *q)
        : q(q)
    {
    }

    HeadVerdict checkHead(const HttpRequestHead &head) override;
    void accept(PushConnection *connection, PushMessage message) override;
    quint64 heard(qsizetype bytes) override;
    bool keepsConnections() const override { return !stopping; }

    void takeConnections();
    bool makeRoom();
    void connectionFinished(PushConnection *connection);
    void setIdle(bool idle);
    void emitStoppedWhenIdle();

    PushServer *q;
    QTcpServer listener;
    PushServer::SubscriptionLookup lookup;
    PushServer::MessageHandler handler;
    // Holds the open connections without owning them: they are children of q, and
    // connectionFinished() takes each out before it is deleted.
    std::vector<PushConnection *> connections;
    QString errorString;
    quint16 port = 0;
    int headTimeout = defaultHeadTimeout;
    quint64 heardEvents = 0;
    qint64 bytesReceived = 0;
    // Follows whether connections is empty; change it through setIdle() so that idleChanged() is
    // emitted.
    bool idle = true;
    // Set once by stopAccepting() and not reset, so a stopped server cannot listen again.
    bool stopping = false;
    bool stoppedEmitted = false;
    bool fullReported = false;
};

// The checks run in a fixed order and the first failure decides the status, so a request with both
// an unknown token and a wrong coding gets 404, not 400. A verdict whose answer status is still 0
// tells the connection to read the body.
HeadVerdict PushServerPrivate::checkHead(const HttpRequestHead &head)
{
    // Framing first: without it the end of the request is unknown.
    if (head.hasField("transfer-encoding"))
        return refusal(400, QStringLiteral("Transfer-Encoding is not supported; send a Content-Length"));
    // Stripped before the digit check, which is harmless: only zeros go and the last character
    // stays, so "00x" becomes "x" and is still refused.
    const QByteArray contentLength = withoutLeadingZeros(head.field("content-length"));
    if (!contentLength.isNull() && !isDigits(contentLength))
        return refusal(400, QStringLiteral("Malformed Content-Length"));

    // For "/message?token=abc" the index is 8: the path is the 8 characters before it and the
    // query starts at 9. Without a '?' the whole target is the path.
    const qsizetype query = head.target.indexOf('?');
    const QByteArray path = query < 0 ? head.target : head.target.left(query);
    if (path != pushPath)
        return refusal(404, QStringLiteral("No push resource at %1; push to /message?token=...").arg(printable(path)));
    if (head.method != "POST")
        return refusal(405, QStringLiteral("Method %1 not allowed; push with POST").arg(printable(head.method)),
                       {{"Allow", "POST"}});

    const QString urlToken = query < 0 ? QString() : tokenOf(head.target.mid(query + 1));
    if (urlToken.isEmpty())
        return refusal(404, QStringLiteral("No token in the push resource"));
    // With no lookup set, every token ends as unknown.
    const std::optional<Subscription> subscription = lookup ? lookup(urlToken) : std::nullopt;
    if (!subscription)
        return refusal(404, QStringLiteral("Unknown or unregistered token"));

    // An empty key means that this subscription takes pushes without VAPID, so an Authorization
    // field is then not looked at.
    if (!subscription->vapidPublicKey.isEmpty()) {
        const VapidVerdict vapid = checkVapid(head.field("authorization"), subscription->vapidPublicKey,
                                              q->origin(), QDateTime::currentSecsSinceEpoch());
        // A 401 carries the challenge that names the expected scheme; other nonzero statuses are
        // passed on as they are, and 0 lets the request continue.
        if (vapid.status == 401)
            return refusal(401, vapid.reason, {{"WWW-Authenticate", "vapid"}});
        if (vapid.status != 0)
            return refusal(vapid.status, vapid.reason);
    }

    const QByteArray coding = head.field("content-encoding");
    if (coding.isNull())
        return refusal(400, QStringLiteral("No Content-Encoding; messages must be aes128gcm"));
    if (coding.toLower() != "aes128gcm")
        return refusal(400, QStringLiteral("Content-Encoding %1 not supported; messages must be aes128gcm")
                                .arg(printable(coding)));

    PushMessage message;
    message.urlToken = urlToken;
    const QByteArray ttl = head.field("ttl");
    if (!ttl.isNull()) {
        // A TTL field that is present but empty is refused here too, since isDigits() rejects
        // empty text.
        if (!isDigits(ttl))
            return refusal(400, QStringLiteral("TTL is not a number of seconds"));
        // Beyond any lifetime a push service grants: the longest one it has.
        const QByteArray seconds = withoutLeadingZeros(ttl);
        // Zeros are stripped before the digits are counted, so "00000000060" is 60 and not a huge
        // value. Ten digits always fit a qint64; anything longer is capped at the largest number
        // of seconds that can still be multiplied by 1000 without overflow.
        message.ttl = seconds.size() > 10 ? std::numeric_limits<qint64>::max() / 1000 : seconds.toLongLong();
    }
    const std::optional<Urgency> urgency = parseUrgency(head.field("urgency"));
    if (!urgency)
        return refusal(400, QStringLiteral("Urgency is not one of very-low, low, normal, high"));
    message.urgency = *urgency;

    if (contentLength.isNull())
        return refusal(411, QStringLiteral("No Content-Length; send the message with one"));
    // Decided before a byte of the body is read.
    if (contentLength.size() > 9 || contentLength.toLongLong() > PushServer::maxMessageSize)
        return refusal(413, QStringLiteral("Message larger than %1 bytes").arg(PushServer::maxMessageSize));
    // Leading zeros are gone by now, so "000" arrives here as "0" and is refused as well.
    if (contentLength.toLongLong() == 0)
        return refusal(400, QStringLiteral("Empty message; a push message has 1 to %1 bytes")
                                .arg(PushServer::maxMessageSize));

    HeadVerdict verdict;
    // Between 1 and maxMessageSize after the checks above, so the connection has a bounded amount
    // to buffer.
    verdict.bodyLength = contentLength.toLongLong();
    verdict.message = std::move(message);
    return verdict;
}

void PushServerPrivate::accept(PushConnection *connection, PushMessage message)
{
    // Set before the handler runs, so the caller's message and the sender's Location carry the
    // same id.
    message.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The connection waits until answer() is called, so a missing handler must be answered here
    // too.
    if (!handler)
        return connection->answer({500, QStringLiteral("The message could not be handed over"), {}});
    const QByteArray location = pushPath + '/' + message.id.toLatin1();
    // The connection may be gone by the time the answer comes.
    handler(message, [connection = QPointer<PushConnection>(connection), location](const HandOver &handOver) {
        if (!connection)
            return;
        if (handOver.status != 201) {
            // Only 4xx and 5xx pass through as refusals; a caller's 200 or 0, for example, is sent
            // as 500.
            const int status = handOver.status >= 400 && handOver.status <= 599 ? handOver.status : 500;
            // Only the first line is kept, as the reason is a single line: "full\nretry" becomes
            // "full".
            const QString reason = handOver.reason.isEmpty()
                ? QStringLiteral("The message could not be handed over")
                : handOver.reason.split(QLatin1Char('\n')).first();
            return connection->answer({status, reason, {}});
        }
        // A negative ttl is sent as 0, since the TTL field holds only digits.
        connection->answer({201, QString(),
                            {{"Location", location}, {"TTL", QByteArray::number(qMax<qint64>(0, handOver.ttl))}}});
    });
}

// Connecting counts as an event with 0 bytes: a connection that connects and then sends 100 bytes
// raises heardEvents by 2 and bytesReceived by 100.
quint64 PushServerPrivate::heard(qsizetype bytes)
{
    bytesReceived += bytes;
    return ++heardEvents;
}

void PushServerPrivate::takeConnections()
{
    // One newConnection() signal may stand for several waiting sockets, so the loop runs until
    // none is left.
    while (QTcpSocket *socket = listener.nextPendingConnection()) {
        if (qsizetype(connections.size()) >= PushServer::maxConnections && !makeRoom()) {
            // One warning for each spell of being full: the flag is cleared when a connection is
            // next admitted, so a crowd of refused clients does not flood the log.
            if (!fullReported)
                qCWarning(pushLog, "%d connections are open and busy; new ones are closed until some end",
                          PushServer::maxConnections);
            fullReported = true;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        fullReported = false;
        // The timeout is copied here, so a later setHeadTimeout() affects only connections taken
        // after it.
        auto *connection = new PushConnection(socket, this, headTimeout, q);
        connections.push_back(connection);
        // Connected before readAvailable(), so that a connection which ends during that first read
        // is still removed from the list.
        QObject::connect(connection, &PushConnection::finished, q,
                         [this, connection] { connectionFinished(connection); });
        setIdle(false);
        // Bytes may have arrived before this object existed to be told of them, so they are
        // fetched at once.
        connection->readAvailable();
    }
}

// A connection that has not sent its whole head yet, and has been silent for
// longest, makes way: so a crowd of slow clients cannot keep real pushes out.
bool PushServerPrivate::makeRoom()
{
    // With connections last heard at 3, 7 and 12, where the one at 3 is already past its head, the
    // one at 7 is chosen.
    PushConnection *silent = nullptr;
    for (PushConnection *connection : connections) {
        if (connection->isReadingHead() && (!silent || connection->lastHeard() < silent->lastHeard()))
            silent = connection;
    }
    // Every connection is reading a body or being answered; none is sacrificed, and the caller
    // turns the new one away.
    if (!silent)
        return false;
    qCInfo(pushLog, "Closed the connection silent for longest to admit a new one (%d open)",
           PushServer::maxConnections);
    // Must stay outside the loop above, because closing erases from the vector that the loop
    // walks.
    silent->close();
    // close() told connectionFinished(), which took it out of the list.
    return qsizetype(connections.size()) < PushServer::maxConnections;
}

void PushServerPrivate::connectionFinished(PushConnection *connection)
{
    connections.erase(std::remove(connections.begin(), connections.end(), connection), connections.end());
    // Deferred, because this runs inside the connection's own finished() signal, and its code
    // still has to return.
    connection->deleteLater();
    if (connections.empty()) {
        // Idle is reported before stopped() is queued, so listeners see idleChanged(true) first.
        setIdle(true);
        emitStoppedWhenIdle();
    }
}

void PushServerPrivate::setIdle(bool value)
{
    if (idle == value)
        return;
    idle = value;
    Q_EMIT q->idleChanged(idle);
}

void PushServerPrivate::emitStoppedWhenIdle()
{
    if (!stopping || stoppedEmitted || !connections.empty())
        return;
    // Queued, so that a caller may connect to stopped() after stopAccepting().
    QTimer::singleShot(0, q, [this] {
        // Two calls may be queued: when stopAccepting() closes the last connection,
        // connectionFinished() queues one and stopAccepting() itself queues another. The flag lets
        // only the first emit.
        if (stoppedEmitted || !connections.empty())
            return;
        stoppedEmitted = true;
        qCInfo(pushLog, "Every request has its answer; the push server has stopped");
        Q_EMIT q->stopped();
    });
}

PushServer::PushServer(QObject *parent)
    : QObject(parent)
    , d(new PushServerPrivate(this))
{
    connect(&d->listener, &QTcpServer::newConnection, this, [this] { d->takeConnections(); });
}

PushServer::~PushServer()
{
    // The connections call into d; they go first.
    const std::vector<PushConnection *> open = std::move(d->connections);
    for (PushConnection *connection : open) {
        // Cuts the link to connectionFinished(), so that nothing emitted during deletion schedules
        // a second deletion or reports idle from a dying server.
        connection->disconnect(this);
        delete connection;
    }
    delete d;
}

void PushServer::setSubscriptionLookup(SubscriptionLookup lookup)
{
    d->lookup = std::move(lookup);
}

void PushServer::setMessageHandler(MessageHandler handler)
{
    d->handler = std::move(handler);
}

void PushServer::setHeadTimeout(int milliseconds)
{
    // Zero and negative values become 1 ms, so a deadline cannot be switched off this way.
    d->headTimeout = qMax(1, milliseconds);
}

int PushServer::headTimeout() const
{
    return d->headTimeout;
}

bool PushServer::listen(quint16 port)
{
    if (d->listener.isListening() || d->stopping) {
        d->errorString = QStringLiteral("Cannot listen on 127.0.0.1:%1: the push server listens already or has stopped")
                             .arg(port);
        return false;
    }
    if (!d->listener.listen(QHostAddress::LocalHost, port)) {
        // The caller reports it; a second line here would only repeat it.
        d->errorString = QStringLiteral("Cannot listen on 127.0.0.1:%1: %2").arg(port).arg(d->listener.errorString());
        return false;
    }
    d->errorString.clear();
    // The listener knows the real port when 0 was asked for. It is stored because QTcpServer
    // reports 0 once closed, while origin() must still name the VAPID audience for requests that
    // finish after stopAccepting().
    d->port = d->listener.serverPort();
    qCInfo(pushLog, "Listening on 127.0.0.1:%u", unsigned(d->port));
    return true;
}

bool PushServer::isListening() const
{
    return d->listener.isListening();
}

QString PushServer::errorString() const
{
    return d->errorString;
}

quint16 PushServer::port() const
{
    return d->port;
}

QString PushServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

QString PushServer::endpoint(const QString &urlToken) const
{
    // tokenOf() undoes this encoding: a token "a&b" is written as "a%26b", which keeps it in one
    // query pair.
    return origin() + QLatin1String(pushPath) + QStringLiteral("?token=")
        + QString::fromLatin1(QUrl::toPercentEncoding(urlToken));
}

void PushServer::stopAccepting()
{
    if (d->stopping)
        return;
    // Set before anything is read below, so that keepsConnections() already says no for requests
    // answered during this call.
    d->stopping = true;
    if (d->listener.isListening()) {
        // Connections the kernel completed before the close are still taken.
        d->takeConnections();
        d->listener.close();
    }
    // A copy, because reading or closing may remove entries from d->connections. The copied
    // pointers stay valid through the loop, as connectionFinished() only defers deletion.
    const std::vector<PushConnection *> open = d->connections;
    for (PushConnection *connection : open) {
        // Takes bytes that are already waiting, so a request that has just arrived is not mistaken
        // for a silent connection and closed.
        connection->readAvailable();
        if (!connection->isReceiving())
            continue;
        // A connection with no byte of a request has nothing to lose and is closed at once; one
        // that is partway gets at most the grace period. Those awaiting an answer were skipped
        // above and end in their own time.
        if (!connection->hasReceivedAnything())
            connection->close();
        else
            connection->shortenDeadline(stopGrace);
    }
    qCInfo(pushLog, "Stopped accepting; %d connections still open", int(d->connections.size()));
    // Needed when no connection was open, as no connectionFinished() will then come to trigger it.
    d->emitStoppedWhenIdle();
}

bool PushServer::isIdle() const
{
    return d->idle;
}

qint64 PushServer::bytesReceived() const
{
    return d->bytesReceived;
}

QString PushServer::newUrlToken()
{
    quint32 words[urlTokenBytes / sizeof(quint32)];
    // The system generator is a cryptographically secure source.
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char *>(words), sizeof(words));
    // The URL-safe alphabet needs no percent-encoding, so the token appears unchanged in
    // endpoint().
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray PushServer::decodeVapidKey(const QString &base64Url)
{
    return checkedVapidPoint(decodeBase64Url(base64Url.toLatin1()));
}

} // namespace Corvane::Loopback
