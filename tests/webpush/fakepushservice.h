// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_TESTS_FAKEPUSHSERVICE_H
#define CORVANE_TESTS_FAKEPUSHSERVICE_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QTcpServer>

namespace Corvane::Testing {

// A push service on 127.0.0.1 that answers as a test tells it to, and keeps
// what it was sent. HTTP/1.1, one request per connection unless keepAlive;
// with a certificate and key it speaks TLS.
class FakePushService : public QTcpServer
{
    Q_OBJECT

public:
    enum class Behaviour {
        Answer,       // the status, headers and body below
        Silent,       // reads the request and never answers
        Reset,        // reads the request and resets the connection
        EndlessBody,  // answers the status with a 2 GB body, sent as fast as it goes
        CutHead,      // sends the status line and part of the headers, then resets the connection
        CloseUnanswered, // reads the request and closes the connection without a byte
        HugeHeaderLine,  // answers the status with a header line of 1 MiB
        ManyHeaderLines, // answers the status with 70 header lines of 1 KiB each
        Held,            // holds the answer until answerHeld()
    };

    struct Request
    {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit FakePushService(QObject *parent = nullptr);

    bool start();
    // Serves HTTPS from now on.
    void useTls(const QSslCertificate &certificate, const QSslKey &key);
    // http(s)://127.0.0.1:PORT/push/NAME
    QString endpoint(const QString &name = QStringLiteral("subscription")) const;

    // Answers the requests held so far as Answer does.
    void answerHeld();

    Behaviour behaviour = Behaviour::Answer;
    // Requests before this one (counted from 0) get the plain answer.
    int faultyFrom = 0;
    // Answers without "Connection: close" and reads further requests.
    bool keepAlive = false;
    int status = 201;
    QByteArray reason = "Created";
    QList<QPair<QByteArray, QByteArray>> answerHeaders;
    QByteArray answerBody;

    QList<Request> requests;
    int connections = 0;
    // The most bytes of an answer body the service got to write before the
    // client went away (for EndlessBody).
    qint64 bodyBytesWritten = 0;

Q_SIGNALS:
    void requestReceived();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void answer(QTcpSocket *socket, Behaviour behaviour);
    void answerPlainly(QTcpSocket *socket);
    QList<QPointer<QTcpSocket>> m_held;

    bool m_tls = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
};

// A self-signed certificate for "localhost" and 127.0.0.1, made afresh.
bool makeCertificate(QSslCertificate *certificate, QSslKey *key);

} // namespace Corvane::Testing

#endif
