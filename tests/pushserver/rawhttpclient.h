// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTING_RAWHTTPCLIENT_H
#define CORVANE_TESTING_RAWHTTPCLIENT_H

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

namespace Corvane::Testing {

// The outer bound of every wait on a server.
constexpr int rawAnswerTimeout = 10000; // ms

struct RawResponse
{
    int status = 0;
    QHash<QByteArray, QByteArray> fields; // names in lower case
    QByteArray body;
    bool closed = false;
};

// Runs the event loop (a server's on this thread too) until the condition
// holds, at most rawAnswerTimeout; returns whether it holds. It looks again
// after each event, not at intervals, so a quick answer is seen at once.
template <typename Condition>
bool spinUntil(Condition &&condition)
{
    QDeadlineTimer deadline(rawAnswerTimeout);
    QTimer wake; // so that the deadline is seen when nothing else happens
    wake.start(50);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return condition();
}

// A raw HTTP client on the test's thread, for requests no HTTP library
// sends: a server on the same event loop keeps running, as every wait spins
// the loop instead of blocking.
class RawHttpClient
{
public:
    explicit RawHttpClient(quint16 port);

    bool waitConnected();
    // Written once connected, if it is not yet.
    void send(const QByteArray &bytes);
    // Until the kernel has every byte sent so far.
    bool waitWritten();
    bool isClosed() const { return m_closed; }
    bool isUnconnected() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    const QByteArray &received() const { return m_received; }

    /* Waits for a whole answer (as long as its Content-Length says) or the
        server's close, and parses what it sent; closed tells whether the
        server closed the connection. */
    RawResponse response(int timeout = rawAnswerTimeout);
    // Forgets what was received, for the next request on the connection.
    void clearReceived() { m_received.clear(); }

private:
    bool hasWholeResponse() const;

    QTcpSocket m_socket;
    QByteArray m_pending;
    QByteArray m_received;
    bool m_closed = false;
};

// An HTTP/1.1 request with a Host field, the given fields and the body.
QByteArray rawRequest(const QByteArray &method, const QByteArray &target, const QList<QByteArray> &fields,
                      const QByteArray &body);

} // namespace Corvane::Testing

#endif
