// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "demo.h"

#include "messageencryption_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <chrono>
#include <cstdio>

using Corvane::Connector;

namespace CorvaneDemo {

namespace {

constexpr auto deadline = std::chrono::seconds(15);

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void printLine(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// The text of a message that is valid UTF-8. The library delivers a message it
// could not decrypt as received, and an aes128gcm body (random salt, sender
// key, ciphertext) is as good as never valid UTF-8; a decrypted binary
// payload shows by its size too.
bool decodeText(const QByteArray &message, QString *text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = decoder.decode(message);
    return !decoder.hasError();
}

} // namespace

Demo::Demo(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    // The only server is the loopback push service; no proxy is to see its traffic.
    m_network.setProxy(QNetworkProxy::NoProxy);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(deadline);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("Timed out after %1 s waiting for %2")
                 .arg(std::chrono::seconds(deadline).count())
                 .arg(awaited()));
    });
}

Demo::~Demo() = default;

QString Demo::awaited() const
{
    switch (m_phase) {
    case Phase::Registration:
        return QStringLiteral("the registration");
    case Phase::Unregistration:
        return QStringLiteral("the unregistration");
    case Phase::Delivery:
        return m_accepted ? QStringLiteral("the message to arrive")
                          : QStringLiteral("the push service to accept the message");
    case Phase::Listening:
        return QStringLiteral("push messages");
    case Phase::Done:
        break;
    }
    return QString();
}

void Demo::start()
{
    m_deadline.start();
    m_connector = std::make_unique<Connector>(m_options.service);
    Connector *connector = m_connector.get();
    connect(connector, &Connector::stateChanged, this, &Demo::stateChanged);
    connect(connector, &Connector::messageReceived, this, &Demo::messageReceived);

    const Connector::State state = connector->state();
    if (state == Connector::NoDistributor) {
        return fail(m_options.dbus
                            ? QStringLiteral("No UnifiedPush distributor on the D-Bus session bus")
                            : QStringLiteral("No distributor: the loopback push service did not start"));
    }
    // A stored registration makes the connector register again by itself.
    const bool restored = state == Connector::Registering || state == Connector::Registered;

    if (m_options.mode == Options::Unregister) {
        if (!restored) {
            connector->removeState();
            printLine(QStringLiteral("Service \"%1\" was not registered.").arg(m_options.service));
            return finish();
        }
        if (state == Connector::Registered)
            registered();
        return;
    }

    if (!m_options.vapidPublicKey.isEmpty()) {
        // A restored registration under another key is unregistered and made
        // again under the new one: the first Registered is not the last.
        if (restored && connector->vapidPublicKey() != m_options.vapidPublicKey)
            m_registrationsToSkip = 1;
        connector->setVapidPublicKey(m_options.vapidPublicKey);
        connector->setVapidPublicKeyRequired(true);
    }
    if (!restored)
        connector->registerClient(QStringLiteral("Corvane demo"));
    else if (state == Connector::Registered && m_registrationsToSkip == 0)
        registered();
}

void Demo::interrupt()
{
    if (m_options.mode == Options::Listen)
        finish();
    else
        fail(QStringLiteral("Interrupted while waiting for %1").arg(awaited()));
}

void Demo::stateChanged(Connector::State state)
{
    switch (state) {
    case Connector::Registered:
        if (m_phase != Phase::Registration)
            break;
        if (m_registrationsToSkip > 0) {
            --m_registrationsToSkip;
            return;
        }
        registered();
        break;
    case Connector::Error:
        fail(QStringLiteral("The push service refused the registration"));
        break;
    case Connector::Unregistered:
        if (m_phase == Phase::Unregistration) {
            m_connector->removeState();
            printLine(QStringLiteral("Unregistered service \"%1\".").arg(m_options.service));
            finish();
        }
        break;
    case Connector::Registering:
    case Connector::NoDistributor:
        break;
    }
}

void Demo::registered()
{
    if (m_options.mode == Options::Unregister) {
        m_phase = Phase::Unregistration;
        m_connector->unregisterClient();
        return;
    }

    const QJsonObject keys{
        {QStringLiteral("p256dh"), base64Url(m_connector->contentEncryptionPublicKey())},
        {QStringLiteral("auth"), base64Url(m_connector->contentEncryptionAuthSecret())},
    };
    const QJsonObject subscription{
        {QStringLiteral("endpoint"), m_connector->endpoint()},
        {QStringLiteral("keys"), keys},
    };
    printLine(QString::fromUtf8(QJsonDocument(subscription).toJson(QJsonDocument::Compact)));

    if (m_options.mode == Options::Listen) {
        m_phase = Phase::Listening;
        m_deadline.stop();
        std::fputs("Listening for push messages; Ctrl-C ends.\n", stderr);
        return;
    }
    sendMessage();
}

void Demo::sendMessage()
{
    const QUrl endpoint(m_connector->endpoint());
    // Only a loopback push service is ours to post to; a real distributor's
    // endpoint is for an application server (use --listen then).
    if (endpoint.scheme() != QLatin1String("http") || endpoint.host() != QLatin1String("127.0.0.1"))
        return fail(QStringLiteral("The endpoint %1 is not on a loopback push service; use --listen")
                        .arg(endpoint.toDisplayString()));

    const QByteArray body = Corvane::MessageEncryption::encrypt(
        m_options.message.toUtf8(), m_connector->contentEncryptionPublicKey(),
        m_connector->contentEncryptionAuthSecret());
    if (body.isEmpty())
        return fail(QStringLiteral("Could not encrypt the message"));

    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    request.setRawHeader("Content-Encoding", "aes128gcm");
    request.setRawHeader("TTL", "60");
    m_phase = Phase::Delivery;
    QNetworkReply *reply = m_network.post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0)
            return fail(QStringLiteral("Could not post the message: %1").arg(reply->errorString()));
        if (status != 201) {
            const QByteArray reason = reply->readAll().split('\n').value(0);
            return fail(QStringLiteral("The push service answered %1: %2")
                            .arg(status)
                            .arg(QString::fromUtf8(reason)));
        }
        m_accepted = true;
        finishWhenSent();
    });
}

void Demo::messageReceived(const QByteArray &message)
{
    QString text;
    const bool isText = decodeText(message, &text);
    if (m_phase == Phase::Listening) {
        printLine(isText ? QStringLiteral("Message: %1").arg(text)
                         : QStringLiteral("Message of %1 bytes, not decrypted or not text")
                               .arg(message.size()));
        return;
    }
    if (m_phase != Phase::Delivery || m_received)
        return;
    if (!isText || text != m_options.message)
        return fail(QStringLiteral("Received a message of %1 bytes that is not the one sent")
                        .arg(message.size()));
    printLine(QStringLiteral("Received: %1").arg(text));
    m_received = true;
    finishWhenSent();
}

// The message may arrive before the push service's answer does: the service
// hands it over first and answers after.
void Demo::finishWhenSent()
{
    if (m_accepted && m_received)
        finish();
}

void Demo::finish()
{
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    m_deadline.stop();
    QCoreApplication::exit(0);
}

void Demo::fail(const QString &reason)
{
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    m_deadline.stop();
    std::fprintf(stderr, "corvane-demo: %s\n", qPrintable(reason));
    QCoreApplication::exit(1);
}

} // namespace CorvaneDemo
