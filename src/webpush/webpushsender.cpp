// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "webpushsender_p.h"

#include "endpointpolicy_p.h"
#include "logging_p.h"
#include "messageencryption_p.h"
#include "webpushsubscription_p.h"
#include "webpushreply_p.h"

#include "pushtransfer_p.h"

#include <QtCore/QPointer>


#include <QtCore/QDateTime>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslSocket>

namespace Corvane {

namespace {

// Turns a subscription and a message into a transfer queued at the transport, and keeps the
// settings that shape it. send() has the request checked, signed and given its headers, and
// encrypts the body either on the spot or on worker threads that deliver it later. A refusal
// travels as the error text of a PreparedRequest and ends in the reply, so the caller gets a reply
// either way. Key pair, subject and token lifetime go into the cached VAPID tokens, so changing
// one of them empties the cache.
QByteArray urgencyValue(WebPushMessage::Urgency urgency)
{
    switch (urgency) {
    case WebPushMessage::Urgency::VeryLow:
        return QByteArrayLiteral("very-low");
    case WebPushMessage::Urgency::Low:
        return QByteArrayLiteral("low");
    case WebPushMessage::Urgency::Normal:
        break;
    case WebPushMessage::Urgency::High:
        return QByteArrayLiteral("high");
    }
    // Also the answer for a value outside the enumeration.
    return QByteArrayLiteral("normal");
}

// Why the message cannot go to a subscription without keys: a payload or
// padding would have to go in clear, and only the empty push can go.
QString refusalWithoutKeys(const WebPushMessage &message)
{
    if (!message.payload().isEmpty())
        return QStringLiteral("the subscription has no keys (p256dh and auth) to encrypt the payload "
                              "with; without them only an empty message is sent");
    if (message.paddingLength() > 0)
        return QStringLiteral("the subscription has no keys (p256dh and auth): padding needs the "
                              "encryption, an empty message is sent without it");
    return QString();
}

// Callers recognise a refusal by its non-empty error, not by the refusal field, which has a
// default. The reason must therefore not be empty, or the request would pass as ready to send.
PreparedRequest refused(WebPushReply::Result result, const QString &reason)
{
    PreparedRequest prepared;
    prepared.refusal = result;
    prepared.error = reason;
    return prepared;
}

} // namespace

WebPushSenderPrivate::WebPushSenderPrivate(WebPushSender *q)
    : q(q)
    , now([] { return QDateTime::currentSecsSinceEpoch(); })
{
    QObject::connect(&transport, &PushTransport::queuedCountChanged, q, &WebPushSender::queuedCountChanged);
}

// The default port is written out, so an https endpoint without a port and one naming 443 give the
// same key and count as one service. The host is taken in its encoded form, which is ASCII, so
// toLatin1() loses nothing of an international name.
QByteArray WebPushSenderPrivate::serviceOf(const QUrl &endpoint)
{
    const bool https = endpoint.scheme() == QLatin1String("https");
    return (endpoint.scheme() + QLatin1String("://") + endpoint.host(QUrl::FullyEncoded) + QLatin1Char(':')
            + QString::number(endpoint.port(https ? 443 : 80)))
            .toLatin1();
}

PreparedRequest WebPushSenderPrivate::prepare(const WebPushSubscription &subscription, const WebPushMessage &message)
{
    PreparedRequest prepared = prepareHead(subscription, message);
    if (prepared.error.isEmpty() && prepared.encrypted) {
        prepared.body = encryptBody(subscription, message);
        // An empty body can only mean failure here, since even an empty payload encrypts to a
        // header and an authentication tag.
        if (prepared.body.isEmpty())
            return refused(WebPushReply::InvalidRequest, encryptionFailure());
    }
    return prepared;
}

QString WebPushSenderPrivate::encryptionFailure()
{
    return QStringLiteral("the message could not be encrypted");
}

QByteArray WebPushSenderPrivate::encryptBody(const WebPushSubscription &subscription, const WebPushMessage &message)
{
    MessageEncryption::Options options;
    options.paddingLength = message.paddingLength();
    return MessageEncryption::encrypt(message.payload(), WebPushSubscriptionPrivate::keyOf(subscription),
                                      subscription.p256dh(), subscription.auth(), options);
}

// The checks run before the signing, and the first one that fails decides the reply. Each refusal
// is a new PreparedRequest, so headers gathered up to then are dropped with the old one.
PreparedRequest WebPushSenderPrivate::prepareHead(const WebPushSubscription &subscription,
                                                  const WebPushMessage &message)
{
    if (!subscription.isValid())
        return refused(WebPushReply::InvalidRequest, subscription.errorString());
    const QString messageError = message.errorString();
    if (!messageError.isEmpty()) {
        // The message gives only a text, so the size is worked out again to choose the result.
        // Negative padding counts as 0 and cannot hide a large payload: if the limit were 3000, a
        // payload of 3100 with padding -200 would still be TooLarge. An error in a message within
        // the limit is InvalidRequest.
        const bool tooLarge = message.payload().size() + qsizetype(qMax(0, message.paddingLength()))
                > WebPushMessage::maxPayloadSize();
        return refused(tooLarge ? WebPushReply::TooLarge : WebPushReply::InvalidRequest, messageError);
    }
    const QUrl endpoint(subscription.endpoint());
    const QString policy = EndpointPolicy::refusal(endpoint, plainHttpAllowed);
    if (!policy.isEmpty())
        return refused(WebPushReply::InvalidRequest, policy);

    PreparedRequest prepared;
    // VAPID is optional: without a key pair no Authorization header is sent, and the subject is
    // not looked at. With one, a subject is required.
    if (!keys.isNull()) {
        if (subject.isEmpty())
            return refused(WebPushReply::InvalidRequest, QStringLiteral("VAPID needs a subject (setVapidSubject)"));
        // The audience comes from the endpoint, so a token is meant for one push service. Time and
        // lifetime are passed in for the cache to judge whether a token still serves.
        const QByteArray authorization =
                tokens.authorization(keys, subject, Vapid::audience(endpoint), now(), tokenLifetime);
        if (authorization.isEmpty())
            return refused(WebPushReply::InvalidRequest, QStringLiteral("the VAPID JWT could not be signed"));
        prepared.headers.append({QByteArrayLiteral("Authorization"), authorization});
    }

    // Without keys only the empty push can go: no body, so neither
    // Content-Type nor Content-Encoding.
    prepared.encrypted = subscription.hasKeys();
    if (!prepared.encrypted) {
        const QString refusal = refusalWithoutKeys(message);
        if (!refusal.isEmpty())
            return refused(WebPushReply::InvalidRequest, refusal);
    }
    prepared.url = endpoint;
    if (prepared.encrypted) {
        prepared.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")});
        prepared.headers.append({QByteArrayLiteral("Content-Encoding"), QByteArrayLiteral("aes128gcm")});
    }
    // TTL and Urgency go with the empty push too; RFC 8030 requires a TTL on every push request.
    prepared.headers.append({QByteArrayLiteral("TTL"), QByteArray::number(message.ttl())});
    prepared.headers.append({QByteArrayLiteral("Urgency"), urgencyValue(message.urgency())});
    // Left out when empty, because a topic makes the push service replace a waiting message that
    // has the same one.
    if (!message.topic().isEmpty())
        prepared.headers.append({QByteArrayLiteral("Topic"), message.topic().toLatin1()});
    return prepared;
}

WebPushSender::WebPushSender(QObject *parent)
    : QObject(parent)
    , d(new WebPushSenderPrivate(this))
{
}

WebPushSender::WebPushSender(const VapidKeyPair &keys, const QString &subject, QObject *parent)
    : WebPushSender(parent)
{
    // A subject that setVapidSubject() refuses leaves the stored one empty. With a key pair set,
    // send() then refuses each message until a valid subject is given.
    setVapidKeyPair(keys);
    setVapidSubject(subject);
}

WebPushSender::~WebPushSender()
{
    // The transport goes here, before the QObject destructor deletes the child replies. They hold
    // it through a QPointer, find it null and cancel nothing.
    delete d;
}

VapidKeyPair WebPushSender::vapidKeyPair() const
{
    return d->keys;
}

void WebPushSender::setVapidKeyPair(const VapidKeyPair &keys)
{
    if (keys == d->keys)
        return;
    d->keys = keys;
    // Cached tokens are signed with the former key. Setting an equal key pair returns above and
    // keeps them.
    d->tokens.clear();
}

QString WebPushSender::vapidSubject() const
{
    return d->subject;
}

bool WebPushSender::setVapidSubject(const QString &subject)
{
    if (!Vapid::isSubject(subject)) {
        qCWarning(lcWebPush).noquote() << "Refused the VAPID subject" << subject
                                       << "(neither a mailto: address nor an https: URL)";
        return false;
    }
    // Setting the same subject again keeps the tokens and still returns true.
    if (subject != d->subject) {
        d->subject = subject;
        d->tokens.clear();
    }
    return true;
}

int WebPushSender::vapidTokenLifetime() const
{
    return d->tokenLifetime;
}

void WebPushSender::setVapidTokenLifetime(int seconds)
{
    // Brought into range before the comparison: 30 becomes 60 and 100000 becomes 86400. With 86400
    // already set, asking for 100000 therefore changes nothing and keeps the cached tokens.
    const int lifetime = int(qBound<qint64>(Vapid::minLifetimeSeconds, seconds, Vapid::maxLifetimeSeconds));
    if (lifetime == d->tokenLifetime)
        return;
    d->tokenLifetime = lifetime;
    d->tokens.clear();
}

bool WebPushSender::isPlainHttpAllowed() const
{
    return d->plainHttpAllowed;
}

void WebPushSender::setPlainHttpAllowed(bool allowed)
{
    d->plainHttpAllowed = allowed;
}

int WebPushSender::timeout() const
{
    return d->timeout;
}

void WebPushSender::setTimeout(int milliseconds)
{
    // Zero and negative values become 1 ms; they do not turn the timeout off. send() copies the
    // value into each transfer, so a change applies to messages sent afterwards.
    d->timeout = qMax(1, milliseconds);
}

QSslConfiguration WebPushSender::sslConfiguration() const
{
    return d->sslConfiguration;
}

void WebPushSender::setSslConfiguration(const QSslConfiguration &configuration)
{
    d->sslConfiguration = configuration;
    // libcurl verifies against the system's CAs; those of the configuration
    // beyond them are handed over as PEM. A connection is reused only under
    // the settings it was made with.
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    // Starts from a fresh value, so no CA or client certificate of an earlier configuration stays
    // behind.
    PushTransport::Tls tls;
    for (const QSslCertificate &certificate : configuration.caCertificates()) {
        if (!system.contains(certificate))
            tls.extraCaPem += certificate.toPem();
    }
    // A client certificate is of use only with its private key, so both are handed over or
    // neither.
    if (!configuration.localCertificate().isNull() && !configuration.privateKey().isNull()) {
        tls.certificatePem = configuration.localCertificate().toPem();
        tls.keyPem = configuration.privateKey().toPem();
    }
    // Only VerifyNone turns verification off. QueryPeer, which in Qt lets a connection go on
    // despite errors, counts as verifying here.
    tls.verifyPeer = configuration.peerVerifyMode() != QSslSocket::VerifyNone;
    d->transport.tls = tls;
}

QUrl WebPushSender::proxy() const
{
    return d->proxy;
}

void WebPushSender::setProxy(const QUrl &proxy)
{
    if (proxy == d->proxy)
        return;
    d->proxy = proxy;
    // The URL is kept for proxy(); the transport gets it in encoded form.
    d->transport.proxy = proxy.toEncoded();
}

int WebPushSender::maxConnectionsPerService() const
{
    return d->transport.maxConnectionsPerService();
}

void WebPushSender::setMaxConnectionsPerService(int connections)
{
    d->transport.setMaxConnectionsPerService(connections);
}

int WebPushSender::maxInFlightPerService() const
{
    return d->transport.maxInFlightPerService();
}

void WebPushSender::setMaxInFlightPerService(int messages)
{
    d->transport.setMaxInFlightPerService(messages);
}

int WebPushSender::queuedCount() const
{
    return d->transport.queuedCount();
}

int WebPushSender::threadCount() const
{
    return d->threadCount;
}

void WebPushSender::setThreadCount(int threads)
{
    threads = qMax(0, threads);
    if (threads == d->threadCount)
        return;
    d->threadCount = threads;
    Q_EMIT threadCountChanged();
    // The pool is made at the first change away from 0 and stays from then on. When the count
    // returns to 0, send() no longer submits to it and encrypts by itself.
    if (!d->workers) {
        d->transport.onBodiesReady = [this] {
            // A reply's finished() may delete the sender.
            const QPointer<WebPushSender> alive(this);
            // The guard is asked before each use of d, which is gone once the sender is deleted.
            for (auto &[id, body] : d->workers->takeBodies()) {
                if (!alive)
                    return;
                // The error text goes along so that a failure on a worker reads the same as one in
                // prepare().
                d->transport.takeBody(id, std::move(body), WebPushSenderPrivate::encryptionFailure());
            }
        };
        d->workers = std::make_unique<EncryptionPool>(&d->transport, "bodiesReady");
    }
    d->workers->setThreadCount(threads);
}

WebPushReply *WebPushSender::send(const WebPushSubscription &subscription, const WebPushMessage &message)
{
    auto *reply = new WebPushReply(this);
    // An empty push has nothing to encrypt; it keeps its place in its
    // service's queue all the same.
    const bool onWorkers = d->threadCount > 0 && subscription.hasKeys();
    PreparedRequest prepared = onWorkers ? d->prepareHead(subscription, message) : d->prepare(subscription, message);
    if (!prepared.error.isEmpty()) {
        WebPushReplyPrivate::get(reply)->refuse(prepared.refusal, prepared.error);
        return reply;
    }
    auto transfer = std::make_unique<PushTransfer>();
    transfer->reply = WebPushReplyPrivate::get(reply);
    transfer->service = WebPushSenderPrivate::serviceOf(prepared.url);
    transfer->url = prepared.url.toEncoded();
    QByteArray lines;
    lines.reserve(512);
    // One header per line, so a TTL of 60 becomes "TTL: 60" and a newline. In the lines added
    // below, a name with nothing after its colon tells libcurl to leave that header out.
    for (const auto &[name, value] : std::as_const(prepared.headers))
        lines += name + ": " + value + '\n';
    // An empty push has no type; libcurl would name a form's.
    if (!prepared.encrypted)
        lines += "Content-Type:\n";
    // No "Accept: */*" and no "Expect: 100-continue" wait: a push message is small.
    lines += "Accept:\nExpect:";
    transfer->headers = d->transport.headerList(lines);
    transfer->body = std::move(prepared.body);
    transfer->timeout = d->timeout;
    // The clock starts now, so waiting for a slot and for a worker counts as well: with 30000 ms,
    // a message queued for 12 seconds has 18 left.
    transfer->deadline = QDeadlineTimer(d->timeout);
    // False holds the message's place in the queue while its body is still being encrypted.
    transfer->ready = !onWorkers;
    // Must come before enqueue(), which takes ownership: after the move, transfer.get() would be
    // null.
    WebPushReplyPrivate::get(reply)->track(&d->transport, transfer.get());
    const quint64 id = d->transport.enqueue(std::move(transfer));
    if (onWorkers) {
        // The body comes back through the event loop; the transport takes it
        // if the transfer is still there.
        d->workers->submit(id, subscription, message);
    }
    return reply;
}

} // namespace Corvane
