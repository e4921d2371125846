// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "pushconnection_p.h"

#include "logging_p.h"

#include <QtNetwork/QTcpSocket>

#include <sys/socket.h>

namespace Corvane::Loopback {

namespace {

// After the answer, what the client still sends is read and dropped for this
// long, so that closing with unread bytes does not reset the connection
// before the client has read the answer.
constexpr int drainTime = 1000; // ms
// Qt reads no more from the kernel than this ahead of the parser.
constexpr qint64 readBufferSize = maxHeadSize + PushServer::maxMessageSize;
// The body's deadline grows with its length: at least 1 KB/s.
constexpr double bodyMsPerByte = 1.0;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 201: return "Created";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return status < 500 ? "Client Error" : "Server Error";
    }
}

} // namespace

PushConnection::PushConnection(QTcpSocket *socket, PushConnectionHandler *handler, int headTimeout,
                               QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_handler(handler)
    , m_headTimeout(headTimeout)
    , m_lastHeard(handler->heard(0))
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(readBufferSize);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &PushConnection::timedOut);
    connect(m_socket, &QTcpSocket::readyRead, this, &PushConnection::readAvailable);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &PushConnection::written);
    connect(m_socket, &QTcpSocket::disconnected, this, &PushConnection::close);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The peer closing its end is the normal end of a drain.
        if (error != QAbstractSocket::RemoteHostClosedError)
            qCDebug(pushLog).noquote() << "Connection error:" << m_socket->errorString();
        if (m_state != State::Answering)
            close();
    });
    m_deadline.start(headTimeout);
}

PushConnection::~PushConnection() = default;

void PushConnection::readAvailable()
{
    if (m_state == State::Closed)
        return;
    // While a request waits for its answer, what may be the next one stays
    // in the socket's bounded buffer.
    if ((m_state == State::Awaiting && clientKeepsAlive()) || (m_state == State::Answering && m_keepAlive))
        return;
    const QByteArray bytes = m_socket->readAll();
    m_requestBytes += bytes.size();
    if (!bytes.isEmpty())
        m_lastHeard = m_handler->heard(bytes.size());
    if (m_state == State::Awaiting || m_state == State::Answering || m_state == State::Draining)
        return; // dropped: the request is complete and the connection closes after it
    m_buffer += bytes;
    if (m_state == State::ReadingHead)
        parseHead();
    else if (m_state == State::ReadingBody)
        takeBody();
}

void PushConnection::parseHead()
{
    qsizetype headSize = 0;
    QString reason;
    switch (parseRequestHead(m_buffer, &m_head, &headSize, &reason)) {
    case HeadParse::Incomplete:
        return;
    case HeadParse::Malformed:
        return answer({400, reason, {}});
    case HeadParse::Complete:
        break;
    }
    m_buffer.remove(0, headSize);
    m_verdict = m_handler->checkHead(m_head);
    if (m_verdict.answer.status != 0)
        return answer(m_verdict.answer);
    m_state = State::ReadingBody;
    // As long again as the head had, and time in proportion to the body.
    m_deadline.start(m_headTimeout + int(m_verdict.bodyLength * bodyMsPerByte));
    // RFC 9110 §10.1.1: a client that waits for it sends the body only then.
    if (m_head.field("expect").toLower() == "100-continue")
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    takeBody();
}

void PushConnection::takeBody()
{
    if (m_buffer.size() < m_verdict.bodyLength)
        return;
    PushMessage message = std::move(m_verdict.message);
    message.body = m_buffer.left(m_verdict.bodyLength);
    // What follows is the start of the next request.
    m_buffer.remove(0, m_verdict.bodyLength);
    // The request is complete: whatever the caller does meanwhile (even
    // stopAccepting()), it reads nothing more for it, and it waits for the
    // caller's answer without a deadline of its own.
    m_state = State::Awaiting;
    m_deadline.stop();
    m_handler->accept(this, std::move(message));
}

void PushConnection::answer(const HttpAnswer &answer)
{
    if (m_state == State::Closed || m_state == State::Draining || m_answered)
        return;
    // Only after a whole request is the next byte the start of another.
    m_keepAlive = m_state == State::Awaiting && m_handler->keepsConnections() && clientKeepsAlive();
    m_answered = true;
    m_state = State::Answering;
    m_deadline.stop();
    logAnswer(answer);
    QByteArray body;
    if (!answer.reason.isEmpty())
        body = answer.reason.toUtf8() + '\n';
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + ' '
        + reasonPhrase(answer.status) + "\r\n";
    for (const auto &[name, value] : answer.fields)
        response += name + ": " + value + "\r\n";
    if (!body.isEmpty())
        response += "Content-Type: text/plain; charset=utf-8\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!m_keepAlive)
        response += "Connection: close\r\n";
    response += "\r\n";
    m_socket->write(response + body);
    // A client that vanished cannot be answered: bound the wait for the write.
    m_deadline.start(drainTime);
}

// One line per request, a debug line for those answered 201 (whose caller
// says what it did with the message), an info line for the others; the
// query is left out, as it holds the URL token.
void PushConnection::logAnswer(const HttpAnswer &answer) const
{
    if (!(answer.status == 201 ? pushLog().isDebugEnabled() : pushLog().isInfoEnabled()))
        return;
    const QByteArray path = m_head.target.left(m_head.target.indexOf('?'));
    QString request = m_head.method.isEmpty()
        ? QStringLiteral("(malformed)")
        : printable(m_head.method) + QLatin1Char(' ') + printable(path);
    QString outcome = answer.reason;
    for (const auto &[name, value] : answer.fields) {
        if (name == "Location")
            outcome = QStringLiteral("%1, %2 bytes").arg(printable(value)).arg(m_verdict.bodyLength);
    }
    const QString line = QStringLiteral("%1 %2: %3").arg(answer.status).arg(request, outcome);
    if (answer.status == 201)
        qCDebug(pushLog).noquote() << line;
    else
        qCInfo(pushLog).noquote() << line;
}

void PushConnection::written()
{
    if (m_state != State::Answering || m_socket->bytesToWrite() > 0)
        return;
    if (m_keepAlive)
        return startNextRequest();
    m_state = State::Draining;
    // Half-close: the client reads the answer to its end, and what it still
    // sends is dropped until it closes too.
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    m_deadline.start(drainTime);
    readAvailable();
}

bool PushConnection::clientKeepsAlive() const
{
    return m_head.version == "HTTP/1.1" && !m_head.field("connection").toLower().contains("close");
}

void PushConnection::startNextRequest()
{
    m_state = State::ReadingHead;
    m_answered = false;
    m_keepAlive = false;
    ++m_requests;
    m_head = HttpRequestHead();
    m_verdict = HeadVerdict();
    m_requestBytes = m_buffer.size();
    m_deadline.start(m_headTimeout);
    if (!m_buffer.isEmpty())
        parseHead();
    if (m_state == State::ReadingHead)
        readAvailable();
}

void PushConnection::timedOut()
{
    switch (m_state) {
    case State::ReadingHead:
    case State::ReadingBody:
        if (m_requestBytes == 0) {
            if (m_requests > 0)
                qCDebug(pushLog, "Closed a kept connection that sent no further request in time");
            else
                qCInfo(pushLog, "Closed a connection that sent nothing in time");
            return close();
        }
        return answer({408, QStringLiteral("The request did not arrive in time"), {}});
    case State::Awaiting:
    case State::Answering:
    case State::Draining:
    case State::Closed:
        return close();
    }
}

void PushConnection::shortenDeadline(int milliseconds)
{
    if (isReceiving() && m_deadline.remainingTime() > milliseconds)
        m_deadline.start(milliseconds);
}

void PushConnection::close()
{
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_deadline.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    Q_EMIT finished();
}

} // namespace Corvane::Loopback
