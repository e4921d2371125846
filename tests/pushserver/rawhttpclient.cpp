// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "rawhttpclient.h"

#include <QtCore/QElapsedTimer>
#include <QtNetwork/QHostAddress>
#include <QtTest/QTest>

#include <utility>

namespace Corvane::Testing {

// Speaks raw bytes to a server over one loopback TCP socket and parses what comes back. The
// constructor starts connecting and wires three signals, which fire only while a caller spins the
// event loop: arriving bytes are appended to m_received, a disconnect sets m_closed, and a
// finished connection flushes m_pending. send() queues into m_pending until then, and response()
// polls hasWholeResponse(), which looks at m_received alone. Call clearReceived() between two
// answers on one connection, as parsing starts at the first byte held.
RawHttpClient::RawHttpClient(quint16 port)
{
    QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
    QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
    QObject::connect(&m_socket, &QTcpSocket::connected, [this] { m_socket.write(std::exchange(m_pending, {})); });
    m_socket.connectToHost(QHostAddress::LocalHost, port);
}

bool RawHttpClient::waitConnected()
{
    return spinUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
}

void RawHttpClient::send(const QByteArray &bytes)
{
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        m_socket.write(bytes);
    else
        m_pending += bytes;
}

bool RawHttpClient::waitWritten()
{
    // Queued bytes count too: before the connection stands, bytesToWrite() is 0 although nothing
    // has left yet.
    return spinUntil([this] { return m_socket.bytesToWrite() + m_pending.size() == 0; });
}

bool RawHttpClient::hasWholeResponse() const
{
    // A final answer: past any "100 Continue", with as much body as it says.
    qsizetype start = 0;
    while (m_received.mid(start).startsWith("HTTP/1.1 100 ")) {
        const qsizetype end = m_received.indexOf("\r\n\r\n", start);
        if (end < 0)
            return false;
        start = end + 4;
    }
    const qsizetype end = m_received.indexOf("\r\n\r\n", start);
    if (end < 0)
        return false;
    // Field names match in any case, so the search runs on a lower-case copy.
    const QByteArray head = m_received.mid(start, end - start).toLower();
    const qsizetype field = head.indexOf("\r\ncontent-length:");
    if (field < 0)
        return false;
    const qsizetype lineEnd = head.indexOf('\r', field + 2);
    // The 17 is the length of the needle: CR LF, the 14 letters of the name and the colon. lineEnd
    // is negative when this is the head's last field, as head stops before the blank line.
    const qsizetype length = head.mid(field + 17, lineEnd < 0 ? -1 : lineEnd - field - 17).trimmed().toLongLong();
    return m_received.size() >= end + 4 + length;
}

RawResponse RawHttpClient::response(int timeout)
{
    QElapsedTimer timer;
    timer.start();
    // An answer without Content-Length never counts as whole, so it is waited for until the server
    // closes or the timeout passes.
    while (!m_closed && !hasWholeResponse() && !timer.hasExpired(timeout))
        QTest::qWait(5);
    RawResponse response;
    // A connection the server closes with its answer is closed by now, or
    // very nearly: the close follows the answer's last byte.
    if (!m_closed && hasWholeResponse() && m_received.contains("\r\nConnection: close\r\n"))
        spinUntil([this] { return m_closed; });
    response.closed = m_closed;
    const qsizetype end = m_received.indexOf("\r\n\r\n");
    // Without a whole head the status stays 0, which callers read as no answer.
    if (end < 0)
        return response;
    const QList<QByteArray> lines = m_received.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    if (statusLine.size() >= 2 && statusLine.first() == "HTTP/1.1")
        response.status = statusLine.at(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        response.fields.insert(lines.at(i).left(colon).toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    response.body = m_received.mid(end + 4);
    return response;
}

QByteArray rawRequest(const QByteArray &method, const QByteArray &target, const QList<QByteArray> &fields,
                      const QByteArray &body)
{
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray &field : fields)
        bytes += field + "\r\n";
    return bytes + "\r\n" + body;
}

} // namespace Corvane::Testing
