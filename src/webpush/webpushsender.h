// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_WEBPUSHSENDER_H
#define CORVANE_WEBPUSHSENDER_H

#include <Corvane/corvanewebpush_export.h>
#include <Corvane/vapidkeypair.h>
#include <Corvane/webpushmessage.h>
#include <Corvane/webpushreply.h>
#include <Corvane/webpushsubscription.h>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

QT_BEGIN_NAMESPACE
class QSslConfiguration;
QT_END_NAMESPACE

namespace Corvane {

class WebPushSenderPrivate;

/*!
    \class Corvane::WebPushSender
    \brief Sends Web Push messages from an application server: RFC 8291
    encryption, an RFC 8292 VAPID signature and RFC 8030 delivery.

    send() encrypts the message for the subscription with a fresh key pair
    and salt, signs a VAPID JWT (reused per push service until close to its
    expiry), posts it and returns a WebPushReply at once; nothing waits on
    the network in the caller's thread, and any number of messages may be
    in flight. A sender lives on one thread, like the QObject it is.

    It speaks HTTPS with certificate verification, and plain HTTP only to a
    loopback address (127.0.0.0/8, ::1, "localhost") unless
    setPlainHttpAllowed() opts in: endpoints come from clients, and a
    subscription must not make the server reach into its own network.
    Redirects are never followed, and a message is posted once: it is sent
    again only where the push service cannot have taken it.

    It speaks HTTP/2 where the push service offers it over TLS (many
    messages on one connection) and HTTP/1.1 over kept connections
    otherwise, both bounded per push service (maxConnectionsPerService(),
    maxInFlightPerService()).
*/
class CORVANEWEBPUSH_EXPORT WebPushSender : public QObject
{
    Q_OBJECT

public:
    //! A sender without VAPID; set a key pair and subject for push services that ask for it.
    explicit WebPushSender(QObject *parent = nullptr);
    //! A sender that signs with \a keys and names \a subject (see setVapidSubject()).
    WebPushSender(const VapidKeyPair &keys, const QString &subject, QObject *parent = nullptr);
    ~WebPushSender() override;

    //! The VAPID key pair; null for none.
    VapidKeyPair vapidKeyPair() const;
    //! Signs every message with \a keys from now on; a null key pair sends without VAPID.
    void setVapidKeyPair(const VapidKeyPair &keys);

    //! The JWT's "sub": how the push service reaches the server's operator.
    QString vapidSubject() const;
    /*! Sets the "sub" claim: a mailto: URL with an address or an https: URL.
        Anything else is refused with a warning and the subject stays; returns
        whether it was taken. */
    bool setVapidSubject(const QString &subject);

    //! Seconds from signing to a JWT's "exp"; 12 hours unless set.
    int vapidTokenLifetime() const;
    //! Sets the lifetime, kept within 60 seconds and 24 hours (RFC 8292 §2).
    void setVapidTokenLifetime(int seconds);

    //! Whether plain HTTP may go beyond loopback addresses; false unless set.
    bool isPlainHttpAllowed() const;
    //! Opts in to plain HTTP to any host, for a push service on a trusted network.
    void setPlainHttpAllowed(bool allowed);

    //! Milliseconds a message may take from send() to the push service's answer; 30000 unless set.
    int timeout() const;
    void setTimeout(int milliseconds);

    //! The TLS configuration of HTTPS requests; the system's CA certificates by default.
    QSslConfiguration sslConfiguration() const;
    /*! Sets it, for instance to trust a private CA. What is taken: its CA
        certificates (trusted beside the system's), a local certificate with
        its private key (a client certificate), and a peer verify mode of
        QSslSocket::VerifyNone, which turns verification off; verification
        stays on otherwise. Its other settings (protocols, ciphers, ALPN)
        are not used. */
    void setSslConfiguration(const QSslConfiguration &configuration);

    //! The proxy requests go through, except those to loopback addresses; none unless set (the environment's
    //! proxy variables are ignored).
    QUrl proxy() const;
    //! Sets it: an http:, https:, socks5: or socks5h: URL; an empty URL for none.
    void setProxy(const QUrl &proxy);

    //! Connections kept open to one push service (scheme, host and port) at most; 8 unless set.
    int maxConnectionsPerService() const;
    void setMaxConnectionsPerService(int connections);

    /*! Messages posted to one push service and not yet answered, at most;
        100 unless set. Messages beyond wait in the sender, in the order they
        were sent (see queuedCount()). */
    int maxInFlightPerService() const;
    void setMaxInFlightPerService(int messages);

    /*! Messages sent but waiting for a slot of their push service: what an
        application server watches to slow down. */
    int queuedCount() const;

    /*! Worker threads that encrypt messages; 0 (the default) encrypts in
        send() on the sender's thread. With workers, sending grows with the
        cores (QThread::idealThreadCount() is a fair choice) while each push
        service still gets its messages in the order they were sent. */
    int threadCount() const;
    void setThreadCount(int threads);

    /*! Encrypts and sends \a message to \a subscription. The returned reply
        is a child of this sender and finishes later, from the event loop;
        it is never null. */
    WebPushReply *send(const WebPushSubscription &subscription, const WebPushMessage &message);

Q_SIGNALS:
    void queuedCountChanged();
    void threadCountChanged();

private:
    friend class WebPushSenderPrivate;
    WebPushSenderPrivate *d;

    Q_DISABLE_COPY(WebPushSender)
};

} // namespace Corvane

#endif
