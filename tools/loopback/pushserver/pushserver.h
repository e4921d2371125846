// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_PUSHSERVER_H
#define CORVANE_LOOPBACK_PUSHSERVER_H

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace Corvane::Loopback {

class PushServerPrivate;

// RFC 8030 §5.3.
enum class Urgency { VeryLow, Low, Normal, High };

// One push message the server accepted from a sender, as it is handed to the
// caller before the sender gets its answer.
struct PushMessage
{
    QString urlToken;           // the token of the endpoint it was posted to
    QString id;                 // fresh for each message; the Location is /message/<id>
    QByteArray body;            // 1 to 4096 bytes, as received ("aes128gcm", not decrypted)
    std::optional<qint64> ttl;  // seconds (RFC 8030 §5.2); none when the request had no TTL
    Urgency urgency = Urgency::Normal;
};

// What the caller knows of an endpoint's URL token.
struct Subscription
{
    // The application server's VAPID key as a 65-byte uncompressed P-256
    // point (see PushServer::decodeVapidKey); empty when pushes need no VAPID.
    QByteArray vapidPublicKey;
};

// The caller's answer to an accepted message. Only delivered() and kept()
// make the server answer 201 Created: a 201 promises that the message was
// handed over or is stored for a later hand-over.
struct HandOver
{
    static HandOver delivered() { return {201, QString(), 0}; }
    // ttl: the seconds it is kept, told to the sender in the TTL header.
    static HandOver kept(qint64 ttl) { return {201, QString(), ttl}; }
    // status: 4xx or 5xx; reason: one line, without the request's contents.
    static HandOver refused(int status, const QString &reason) { return {status, reason, 0}; }

    int status = 201;
    QString reason;
    qint64 ttl = 0;
};

// A push endpoint on 127.0.0.1 only, in the manner of RFC 8030: POST
// /message?token=URLTOKEN with "Content-Encoding: aes128gcm" and 1 to 4096
// bytes becomes a PushMessage for the caller and, once the caller has
// delivered or kept it, 201 Created with a Location. Anything else is refused
// with its status and a one-line reason, and nothing is handed over: unknown
// token 404, missing or other coding 400, too large 413 (decided by
// Content-Length, before the body is read), other method 405, and for a
// subscription with a VAPID key a missing Authorization 401 and a wrong key,
// signature, expiry or audience 403 (RFC 8292). Malformed HTTP gets 400 and
// the connection is closed: a head whose lines end in a bare LF (at once, not
// when its deadline passes), an HTTP/1.1 request without exactly one Host
// (RFC 9112 section 3.2). The target may be in origin form or absolute form
// (section 3.2.2), and Content-Length may have leading zeros.
//
// It runs on the thread that owns it, without blocking: every connection is
// read as its bytes arrive and has a short deadline for its head and one for
// its body in proportion to its length, so idle or slow clients delay no one
// else. At the connection limit, the connection silent for longest that has
// not sent its whole head is closed to admit the new one (a kept connection
// waiting for its next request counts as one). HTTP/1.1 connections are kept
// after an answer to a whole request, unless the client says "Connection:
// close" or the server is stopping; a refusal before the body, malformed
// HTTP and a timeout close theirs.
//
// Each event is logged in one line on the category
// "org.quarn.corvane.loopback" (info for requests, warnings for failures);
// no message contents, tokens or keys are logged.
class PushServer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool idle READ isIdle NOTIFY idleChanged)

public:
    // The subscription behind a URL token; none when the token is unknown.
    using SubscriptionLookup = std::function<std::optional<Subscription>(const QString &urlToken)>;
    // Gives the sender its answer to a message; called once, at once or later
    // (once the message is stored), on the server's thread.
    using Answer = std::function<void(const HandOver &handOver)>;
    // Called for each accepted message, on the server's thread; the sender
    // waits for `answer`. It may call stopAccepting(), but must not destroy the server.
    using MessageHandler = std::function<void(const PushMessage &message, const Answer &answer)>;

    static constexpr int maxMessageSize = 4096;
    // Open connections at most; each is one file descriptor.
    static constexpr int maxConnections = 512;

    explicit PushServer(QObject *parent = nullptr);
    ~PushServer() override;

    // Both must be set before listen(); without them every token is unknown.
    void setSubscriptionLookup(SubscriptionLookup lookup);
    void setMessageHandler(MessageHandler handler);

    // How long a connection may take to send its request head; 5 s by
    // default. Its body then gets as long again, plus 1 ms per byte.
    void setHeadTimeout(int milliseconds);
    int headTimeout() const;

    // Listens on 127.0.0.1:port (0: any free port). On failure returns false
    // and errorString() is one line, "Cannot listen on 127.0.0.1:PORT: why".
    bool listen(quint16 port = 0);
    bool isListening() const;
    QString errorString() const;
    quint16 port() const;
    // "http://127.0.0.1:PORT": the audience a VAPID JWT must name.
    QString origin() const;
    // "http://127.0.0.1:PORT/message?token=URLTOKEN".
    QString endpoint(const QString &urlToken) const;

    // Closes the listener: no new connection is taken. Requests that are
    // being received still complete, within a short grace; stopped() follows
    // once no connection is left, so that every message answered 201 has been
    // handed to the caller by then.
    void stopAccepting();
    // True when no connection is open.
    bool isIdle() const;
    // The bytes read from all connections so far: once it counts what a
    // client sent, the server has seen it.
    qint64 bytesReceived() const;

    // An unguessable URL token: 192 random bits, base64url without padding.
    static QString newUrlToken();
    // The 65-byte point of a base64url (padded or not) uncompressed P-256
    // public key; empty when it is not one, or not on the curve.
    static QByteArray decodeVapidKey(const QString &base64Url);

Q_SIGNALS:
    void idleChanged(bool idle);
    // Once, after stopAccepting(), when the last connection is done.
    void stopped();

private:
    PushServerPrivate *d;

    Q_DISABLE_COPY(PushServer)
};

} // namespace Corvane::Loopback

#endif
