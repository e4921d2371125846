// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "fakepushservice.h"

#include "opensslptr_p.h"

#include <QtNetwork/QSslSocket>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>

namespace Corvane::Testing {

namespace {

// Runs a scripted HTTP/1.1 server on loopback. Each accepted socket gathers bytes in a buffer of
// its own, takeRequest cuts complete requests off its front, and answer reacts to each according
// to the public fields a test has set. Those fields are read when a request is answered, not when
// the connection opens, so a test can change them between messages. Whether a connection speaks
// TLS is settled as it is accepted, so useTls has to come before the client connects.
// makeCertificate produces the key and certificate for that.
QByteArray pem(const std::function<int(BIO *)> &write)
{
    const BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        return {};
    char *data = nullptr;
    // The pointer leads into memory the BIO owns, so the bytes are copied out before bio is freed
    // on return.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, qsizetype(length));
}

// Takes one whole request off the front of buffer, if it holds one.
bool takeRequest(QByteArray *buffer, FakePushService::Request *request)
{
    // Without the blank line the head is incomplete; the buffer stays as it is and the next
    // readyRead tries again.
    const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    // value() yields an empty string where a malformed line has too few parts.
    const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request->method = requestLine.value(0);
    request->target = requestLine.value(1);
    request->headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request->headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    // A missing Content-Length converts to 0, so the request ends with its head. The 4 is the
    // blank line: a head ending at 100 with a length of 20 needs 124 bytes.
    const qsizetype length = request->headers.value("content-length").toLongLong();
    if (buffer->size() < headEnd + 4 + length)
        return false;
    request->body = buffer->mid(headEnd + 4, length);
    // Bytes beyond this request stay for the next one on the same connection.
    buffer->remove(0, headEnd + 4 + length);
    return true;
}

} // namespace

bool makeCertificate(QSslCertificate *certificate, QSslKey *key)
{
    const EvpPkeyPtr pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    const OpenSslPtr<X509> x509(X509_new());
    if (!pkey || !x509)
        return false;
    // The version field counts from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(x509.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 60 * 60);
    X509_set_pubkey(x509.get(), pkey.get());
    X509_NAME *name = X509_get_subject_name(x509.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("localhost"), -1,
                               -1, 0);
    X509_set_issuer_name(x509.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, x509.get(), x509.get(), nullptr, nullptr, 0);
    for (const char *value : {"DNS:localhost,IP:127.0.0.1", "critical,CA:TRUE"}) {
        // The first letter tells the two values apart: "DNS:..." goes into the alternative names,
        // the other into the basic constraints.
        const int nid = value[0] == 'D' ? NID_subject_alt_name : NID_basic_constraints;
        const OpenSslPtr<X509_EXTENSION> extension(
                X509V3_EXT_conf_nid(nullptr, &context, nid, value));
        if (!extension || X509_add_ext(x509.get(), extension.get(), -1) != 1)
            return false;
    }
    // Signed last, because the signature covers the fields and extensions set above.
    if (X509_sign(x509.get(), pkey.get(), EVP_sha256()) == 0)
        return false;
    *certificate = QSslCertificate(pem([&](BIO *bio) { return PEM_write_bio_X509(bio, x509.get()); }));
    *key = QSslKey(pem([&](BIO *bio) {
                       return PEM_write_bio_PrivateKey(bio, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
                   }),
                   QSsl::Ec);
    return !certificate->isNull() && !key->isNull();
}

FakePushService::FakePushService(QObject *parent)
    : QTcpServer(parent)
{
}

bool FakePushService::start()
{
    // No port is given, so the system picks a free one; endpoint() has the right port only after
    // this.
    return listen(QHostAddress::LocalHost);
}

void FakePushService::useTls(const QSslCertificate &certificate, const QSslKey &key)
{
    m_tls = true;
    m_certificate = certificate;
    m_key = key;
}

QString FakePushService::endpoint(const QString &name) const
{
    return QStringLiteral("%1://127.0.0.1:%2/push/%3")
            .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(serverPort())
            .arg(name);
}

void FakePushService::incomingConnection(qintptr descriptor)
{
    QTcpSocket *socket = nullptr;
    if (m_tls) {
        auto *tls = new QSslSocket(this);
        tls->setSocketDescriptor(descriptor);
        // Certificate and key have to be in place before the handshake starts.
        tls->setLocalCertificate(m_certificate);
        tls->setPrivateKey(m_key);
        tls->startServerEncryption();
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    }
    ++connections;
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        Request request;
        // One read can bring several requests. The state check ends the loop once an answer has
        // closed or aborted the connection.
        while (socket->state() == QAbstractSocket::ConnectedState && takeRequest(buffer.get(), &request)) {
            requests.append(request);
            Q_EMIT requestReceived();
            // The count already includes this request: with faultyFrom 1, the first gives 1 > 1
            // and is answered plainly, the second 2 > 1 and gets the behaviour.
            answer(socket, requests.size() > faultyFrom ? behaviour : Behaviour::Answer);
        }
    });
}

void FakePushService::answerHeld()
{
    // The list is emptied first, so requests held from here on wait for the next call.
    const QList<QPointer<QTcpSocket>> held = std::exchange(m_held, {});
    for (const QPointer<QTcpSocket> &socket : held) {
        if (socket)
            answerPlainly(socket);
    }
}

void FakePushService::answer(QTcpSocket *socket, Behaviour behaviour)
{
    switch (behaviour) {
    case Behaviour::Held:
        m_held.append(socket);
        return;
    case Behaviour::CloseUnanswered:
        socket->disconnectFromHost();
        return;
    case Behaviour::HugeHeaderLine:
    case Behaviour::ManyHeaderLines: {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\n";
        if (behaviour == Behaviour::HugeHeaderLine)
            head += "X-Filler: " + QByteArray(1024 * 1024, 'h') + "\r\n";
        // Each line is 1038 or 1039 bytes long, 72720 in all: no line is large, only their sum.
        for (int i = 0; behaviour == Behaviour::ManyHeaderLines && i < 70; ++i)
            head += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(1024, 'h') + "\r\n";
        socket->write(head + "Content-Length: 0\r\n\r\n");
        return;
    }
    case Behaviour::Silent:
        return;
    case Behaviour::Reset:
        socket->abort();
        return;
    case Behaviour::EndlessBody: {
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason
                      + "\r\nContent-Type: text/plain\r\nContent-Length: 2147483648\r\n\r\n");
        // Refilled as it drains, so the service never holds more than a few chunks.
        const QByteArray chunk(64 * 1024, 'x');
        // Tops the socket up to four chunks, 256 KiB, whenever some bytes have gone out. The count
        // is of bytes handed to the socket, not of bytes the client read.
        auto refill = [this, socket, chunk] {
            while (socket->bytesToWrite() < 4 * chunk.size() && bodyBytesWritten < 2147483648LL) {
                socket->write(chunk);
                bodyBytesWritten += chunk.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, refill);
        refill();
        return;
    }
    case Behaviour::CutHead:
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\nLocation: /m/1\r\nContent-Le");
        // abort() throws away what is still buffered, so the partial head is pushed out first.
        socket->flush();
        socket->abort();
        return;
    case Behaviour::Answer:
        break;
    }
    answerPlainly(socket);
}

void FakePushService::answerPlainly(QTcpSocket *socket)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\n";
    for (const auto &[name, value] : std::as_const(answerHeaders))
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(answerBody.size()) + "\r\n";
    if (!keepAlive)
        head += "Connection: close\r\n";
    socket->write(head + "\r\n" + answerBody);
    // Unlike abort(), this closes only after the pending answer has been written.
    if (!keepAlive)
        socket->disconnectFromHost();
}

} // namespace Corvane::Testing
