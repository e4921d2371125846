// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "connectorcalls.h"

#include "logging.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

using namespace Qt::StringLiterals;

namespace Corvane::Loopback {

namespace {

// Turns a registration into D-Bus method calls on the application's connector object. callTo()
// picks the address and interface, then each method appends separate arguments for protocol
// version 1 or one dictionary for any other version. Most calls end with send(); a message outside
// version 1 instead gets a watcher, whose handler checks the answer and reports it by signals. No
// list of outstanding calls is kept, as each handler carries its own token and id.
const QString connectorPath = u"/org/unifiedpush/Connector"_s;
// An application started by activation needs some time before it answers.
constexpr int messageTimeoutMs = 15000;

QString connectorInterface(const Registration &registration)
{
    return registration.protocolVersion == 1 ? u"org.unifiedpush.Connector1"_s : u"org.unifiedpush.Connector2"_s;
}

QDBusMessage callTo(const Registration &registration, const QString &method)
{
    return QDBusMessage::createMethodCall(registration.service, connectorPath,
                                          connectorInterface(registration), method);
}

// Whether the answer to a Connector2 Message call is the acknowledgement of `id`.
bool isAcknowledgement(const QDBusMessage &reply, const QString &id)
{
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    // Demarshalling reads whatever the connector sent as if it were the
    // dictionary, so anything but a{sv} is refused before it is read.
    const QList<QVariant> arguments = reply.arguments();
    // QtDBus leaves an a{sv} argument marshalled in a QDBusArgument, which is the form the
    // extraction below needs.
    if (reply.signature() != QLatin1String("a{sv}") || arguments.size() != 1
        || arguments.first().metaType() != QMetaType::fromType<QDBusArgument>())
        return false;
    QVariantMap result;
    arguments.first().value<QDBusArgument>() >> result;
    // A missing id yields an invalid QVariant, which fails the type test. That test also stops
    // toString() from converting: for id "7", the string "7" matches but the integer 7 does not.
    const QVariant answeredId = result.value(u"id"_s);
    return answeredId.metaType() == QMetaType::fromType<QString>() && answeredId.toString() == id;
}

} // namespace

ConnectorCalls::ConnectorCalls(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

// send() marks a method call as expecting no reply, so neither side keeps
// one pending.
void ConnectorCalls::newEndpoint(const Registration &registration, const QString &endpoint)
{
    QDBusMessage call = callTo(registration, u"NewEndpoint"_s);
    if (registration.protocolVersion == 1)
        call << registration.token << endpoint;
    else
        call << QVariantMap{{u"token"_s, registration.token}, {u"endpoint"_s, endpoint}};
    m_bus.send(call);
}

void ConnectorCalls::unregistered(const Registration &registration)
{
    QDBusMessage call = callTo(registration, u"Unregistered"_s);
    if (registration.protocolVersion == 1)
        call << registration.token;
    else
        call << QVariantMap{{u"token"_s, registration.token}};
    m_bus.send(call);
}

ConnectorRoad::Sent ConnectorCalls::message(const Registration &registration, const KeptMessage &message)
{
    QDBusMessage call = callTo(registration, u"Message"_s);
    if (registration.protocolVersion == 1) {
        call << registration.token << message.body << message.id;
        // True means the call was queued on the connection, not that the application handled it.
        if (!m_bus.send(call))
            return Sent::Failed;
        return Sent::Delivered;
    }
    call << QVariantMap{{u"token"_s, registration.token}, {u"message"_s, message.body}, {u"id"_s, message.id}};
    // Having this object as parent ties the watcher to it, so a call still pending at destruction
    // emits nothing.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, messageTimeoutMs), this);
    // Token, service and id are copied because the handler runs after message() has returned, when
    // the referenced registration and message may be gone.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, token = registration.token, service = registration.service,
             id = message.id](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        // A call unanswered after 15000 ms also ends here, as an error reply, and so takes the
        // second branch.
        if (isAcknowledgement(reply, id)) {
            Q_EMIT acknowledged(token, id);
        } else if (reply.type() == QDBusMessage::ErrorMessage) {
            qCInfo(lcDistributor, "message %s to %s not delivered (%s): kept",
                   qUtf8Printable(id), qUtf8Printable(service), qUtf8Printable(reply.errorName()));
        } else {
            qCWarning(lcDistributor, "message %s: the answer of %s does not acknowledge it: kept",
                      qUtf8Printable(id), qUtf8Printable(service));
        }
        // Emitted on all three branches, so a listener can end its wait even when nothing was
        // acknowledged.
        Q_EMIT callEnded(token, id);
    });
    return Sent::Awaiting;
}

} // namespace Corvane::Loopback
