// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "webpushsender_p.h"

#include "endpointpolicy_p.h"
#include "logging_p.h"
#include "messagebody_p.h"
#include "webpushreply_p.h"

#include <QtCore/QDateTime>
#include <QtNetwork/QNetworkReply>

namespace Corvane {

namespace {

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
    return QByteArrayLiteral("normal");
}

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
    network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

PreparedRequest WebPushSenderPrivate::prepare(const WebPushSubscription &subscription, const WebPushMessage &message)
{
    if (!subscription.isValid())
        return refused(WebPushReply::InvalidRequest, subscription.errorString());
    const QString messageError = message.errorString();
    if (!messageError.isEmpty()) {
        const bool tooLarge = message.payload().size() + qsizetype(qMax(0, message.paddingLength()))
                > WebPushMessage::maxPayloadSize();
        return refused(tooLarge ? WebPushReply::TooLarge : WebPushReply::InvalidRequest, messageError);
    }
    const QUrl endpoint(subscription.endpoint());
    const QString policy = EndpointPolicy::refusal(endpoint, plainHttpAllowed);
    if (!policy.isEmpty())
        return refused(WebPushReply::InvalidRequest, policy);

    PreparedRequest prepared;
    if (!keys.isNull()) {
        if (subject.isEmpty())
            return refused(WebPushReply::InvalidRequest, QStringLiteral("VAPID needs a subject (setVapidSubject)"));
        const QByteArray authorization =
                tokens.authorization(keys, subject, Vapid::audience(endpoint), now(), tokenLifetime);
        if (authorization.isEmpty())
            return refused(WebPushReply::InvalidRequest, QStringLiteral("the VAPID JWT could not be signed"));
        prepared.request.setRawHeader("Authorization", authorization);
    }

    const MessageBody::Body body = MessageBody::make(subscription, message);
    if (!body.error.isEmpty())
        return refused(WebPushReply::InvalidRequest, body.error);
    prepared.body = body.content;

    QNetworkRequest &request = prepared.request;
    request.setUrl(endpoint);
    if (!body.contentEncoding.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        request.setRawHeader("Content-Encoding", body.contentEncoding);
    }
    request.setRawHeader("TTL", QByteArray::number(message.ttl()));
    request.setRawHeader("Urgency", urgencyValue(message.urgency()));
    if (!message.topic().isEmpty())
        request.setRawHeader("Topic", message.topic().toLatin1());
    // A push service has no use for cookies, and a 401 is an answer to
    // report, not a prompt for credentials.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    if (endpoint.scheme() == QLatin1String("https"))
        request.setSslConfiguration(sslConfiguration);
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
    setVapidKeyPair(keys);
    setVapidSubject(subject);
}

WebPushSender::~WebPushSender()
{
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
    d->timeout = qMax(1, milliseconds);
}

QSslConfiguration WebPushSender::sslConfiguration() const
{
    return d->sslConfiguration;
}

void WebPushSender::setSslConfiguration(const QSslConfiguration &configuration)
{
    d->sslConfiguration = configuration;
    // A connection made under the old configuration must not be reused.
    d->network.clearConnectionCache();
}

WebPushReply *WebPushSender::send(const WebPushSubscription &subscription, const WebPushMessage &message)
{
    auto *reply = new WebPushReply(this);
    PreparedRequest prepared = d->prepare(subscription, message);
    if (!prepared.error.isEmpty()) {
        WebPushReplyPrivate::get(reply)->refuse(prepared.refusal, prepared.error);
        return reply;
    }
    QNetworkReply *networkReply = d->network.post(prepared.request, prepared.body);
    WebPushReplyPrivate::get(reply)->track(networkReply, prepared.body.size(), d->timeout);
    return reply;
}

} // namespace Corvane
