// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the push server's API: one connection of the push server, from
// its first byte to its close.

#ifndef CORVANE_LOOPBACK_PUSHCONNECTION_P_H
#define CORVANE_LOOPBACK_PUSHCONNECTION_P_H

#include "httprequest_p.h"
#include "pushserver.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <utility>

class QTcpSocket;

namespace Corvane::Loopback {

// The final answer to a request.
struct HttpAnswer
{
    int status = 0;
    QString reason; // a refusal's one line; empty for a 201
    QList<std::pair<QByteArray, QByteArray>> fields;
};

// What the server makes of a request head: an answer now, or a body of
// bodyLength bytes to read and then hand to accept() with the message.
struct HeadVerdict
{
    HttpAnswer answer; // status 0: read the body
    qsizetype bodyLength = 0;
    PushMessage message; // everything but the body and the id
};

class PushConnection;

class PushConnectionHandler
{
public:
    virtual ~PushConnectionHandler() = default;
    virtual HeadVerdict checkHead(const HttpRequestHead &head) = 0;
    // The connection waits for connection->answer(), which may come later.
    virtual void accept(PushConnection *connection, PushMessage message) = 0;
    // A connection connected (no bytes) or sent bytes. The number returned
    // grows with each call, so it orders these events strictly, where a
    // clock's tick may hold many.
    virtual quint64 heard(qsizetype bytes) = 0;
    // Whether a connection may stay open for another request after an answer.
    virtual bool keepsConnections() const = 0;
};

// Reads requests as their bytes arrive and answers each. A request whose
// body was read whole may be followed by another on the same connection
// (HTTP/1.1 keep-alive, unless the client says "Connection: close"); a
// refusal before the body, malformed HTTP and a timeout close it, as nothing
// after them can be trusted to start a request. Each request has the
// deadlines of a first one; a kept connection that sends nothing within the
// head's deadline is closed. finished() comes once, when the socket is closed.
class PushConnection : public QObject
{
    Q_OBJECT

public:
    PushConnection(QTcpSocket *socket, PushConnectionHandler *handler, int headTimeout,
                   QObject *parent = nullptr);
    ~PushConnection() override;

    // Takes what the socket holds now.
    void readAvailable();
    bool isReceiving() const { return m_state == State::ReadingHead || m_state == State::ReadingBody; }
    bool isReadingHead() const { return m_state == State::ReadingHead; }
    // Whether any byte of the current request came (a kept connection between requests has none).
    bool hasReceivedAnything() const { return m_requestBytes > 0; }
    // When it last sent a byte, or connected, in the handler's order of
    // such events: the smallest is the connection silent for longest.
    quint64 lastHeard() const { return m_lastHeard; }
    // The request must be complete within this time from now, if not earlier.
    void shortenDeadline(int milliseconds);
    void close();
    // The final answer; dropped when the connection has closed meanwhile.
    void answer(const HttpAnswer &answer);

Q_SIGNALS:
    void finished();

private:
    // Awaiting: the request is complete and the caller has not answered yet.
    enum class State { ReadingHead, ReadingBody, Awaiting, Answering, Draining, Closed };

    void parseHead();
    void takeBody();
    void logAnswer(const HttpAnswer &answer) const;
    void written();
    void timedOut();
    // After a kept answer: ready for the next request, which may be buffered already.
    void startNextRequest();
    bool clientKeepsAlive() const;

    QTcpSocket *m_socket;
    PushConnectionHandler *m_handler;
    QTimer m_deadline;
    int m_headTimeout;
    State m_state = State::ReadingHead;
    QByteArray m_buffer;
    qint64 m_requestBytes = 0;
    int m_requests = 0; // answered on this connection
    quint64 m_lastHeard = 0;
    bool m_answered = false;
    bool m_keepAlive = false; // the answer being written leaves the connection open
    HttpRequestHead m_head;
    HeadVerdict m_verdict;

    Q_DISABLE_COPY(PushConnection)
};

} // namespace Corvane::Loopback

#endif
