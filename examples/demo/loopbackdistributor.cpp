// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "loopbackdistributor.h"

#include "receivercalls.h"

using namespace Corvane::Loopback;

namespace CorvaneDemo {

namespace {

// Gives each connector token an endpoint on the loopback push server and passes what is posted
// there to the receiver. m_registrations, keyed by connector token, is what the file keeps;
// m_tokens is its reverse, from URL token to connector token, and the two have to change together.
// registerToken() and unregisterToken() edit them, while the server's lookup and message handler
// read them for a request. A receiver call that fails is logged, and only deliver() also tells the
// sender.
void reportFailedCall(const char *call, const QString &error)
{
    qWarning("corvane-demo: MessageReceiver.%s failed: %s", call, qPrintable(error));
}

} // namespace

LoopbackDistributor::LoopbackDistributor(const QString &registrationFile, QObject *parent)
    : QObject(parent)
    , m_file(registrationFile)
{
    // The reverse map is not stored but rebuilt here, before listen() can be called, so endpoints
    // from an earlier run are known from the first request on.
    m_registrations = m_file.load();
    for (auto it = m_registrations.cbegin(); it != m_registrations.cend(); ++it)
        m_tokens.insert(it->urlToken, it.key());
    m_server.setSubscriptionLookup([this](const QString &urlToken) { return subscription(urlToken); });
    m_server.setMessageHandler([this](const PushMessage &message) { return deliver(message); });
    connect(&m_server, &PushServer::stopped, this, &LoopbackDistributor::stopped);
}

LoopbackDistributor::~LoopbackDistributor() = default;

bool LoopbackDistributor::listen(quint16 port, QString *error)
{
    if (m_server.listen(port))
        return true;
    *error = m_server.errorString();
    return false;
}

void LoopbackDistributor::stopAccepting()
{
    m_server.stopAccepting();
}

void LoopbackDistributor::registerToken(const QString &token, const QString &vapidPublicKey)
{
    QString error;
    // An unusable key is refused before the maps are touched, so an earlier registration of the
    // same token stays as it was.
    if (!vapidPublicKey.isEmpty() && PushServer::decodeVapidKey(vapidPublicKey).isEmpty()) {
        if (!ReceiverCalls::registrationFailed(
                token, QStringLiteral("The VAPID public key is not a base64url uncompressed P-256 point"), &error))
            reportFailedCall("registrationFailed", error);
        return;
    }
    // A known token keeps its endpoint, so that a restarted application's
    // server needs no new one.
    StoredRegistration &registration = m_registrations[token];
    // operator[] has just inserted an empty record if the token was new, so an empty URL token
    // marks a first registration.
    if (registration.urlToken.isEmpty()) {
        registration.urlToken = PushServer::newUrlToken();
        m_tokens.insert(registration.urlToken, token);
    }
    // A known token takes the new key as well, even an empty one, while its endpoint stays.
    registration.vapidPublicKey = vapidPublicKey;
    m_file.save(m_registrations);
    if (!ReceiverCalls::newEndpoint(token, m_server.endpoint(registration.urlToken), &error))
        reportFailedCall("newEndpoint", error);
}

void LoopbackDistributor::unregisterToken(const QString &token)
{
    const auto found = m_registrations.constFind(token);
    if (found != m_registrations.cend()) {
        // The reverse entry goes first: erase() invalidates the iterator that urlToken is read
        // through.
        m_tokens.remove(found->urlToken);
        m_registrations.erase(found);
        m_file.save(m_registrations);
    }
    // The confirmation is sent for an unknown token too, so a repeated request still gets its
    // answer.
    QString error;
    if (!ReceiverCalls::unregistered(token, &error))
        reportFailedCall("unregistered", error);
}

std::optional<Subscription> LoopbackDistributor::subscription(const QString &urlToken) const
{
    const auto token = m_tokens.constFind(urlToken);
    if (token == m_tokens.cend())
        return std::nullopt;
    return Subscription{PushServer::decodeVapidKey(m_registrations.value(*token).vapidPublicKey)};
}

// The library takes the message on this thread and has handed it to the
// application when the call returns, so the 201 that follows is true.
// Nothing is kept, so an acknowledgement has nothing to release.
HandOver LoopbackDistributor::deliver(const PushMessage &message)
{
    const QString token = m_tokens.value(message.urlToken);
    // value() gives an empty string for a URL token that is not in the map, including one
    // unregistered since the endpoint was handed out.
    if (token.isEmpty())
        return HandOver::refused(404, QStringLiteral("Unknown or unregistered token"));
    QString error;
    if (!ReceiverCalls::message(token, message.body, message.id, &error)) {
        reportFailedCall("message", error);
        return HandOver::refused(500, QStringLiteral("The message could not be handed to the receiver"));
    }
    return HandOver::delivered();
}

} // namespace CorvaneDemo
