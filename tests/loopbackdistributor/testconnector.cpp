// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "testconnector.h"

#include "connectoradaptor.h"
#include "plaindbusvalue.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusReply>

#include <utility>

using namespace Qt::StringLiterals;

namespace Corvane::Testing {

namespace {

// Plays the application on a bus connection of its own: sends Register and Unregister calls to the
// distributor and records the calls that come back. start() has to run first, as it exports the
// object and takes the name. Incoming calls of both interface versions end in record(), which
// gives them one Call shape, stores it and emits called(). Message adds the acknowledgement: it
// answers with the id, answers with an empty map, or holds the call until releaseReplies().
QDBusMessage distributorCall(const QString &distributor, int version, const QString &method)
{
    return QDBusMessage::createMethodCall(distributor, u"/org/unifiedpush/Distributor"_s,
                                          u"org.unifiedpush.Distributor%1"_s.arg(version), method);
}

} // namespace

TestConnector::TestConnector(const QString &connectionName, const QString &busName, QObject *parent)
    : QObject(parent)
    , m_connectionName(connectionName)
    , m_busName(busName)
    , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{
    // Adaptors must be children of the exported object, which also deletes them; ExportAdaptors in
    // start() finds them this way.
    new Connector2Adaptor(this);
    new Connector1Adaptor(this);
}

TestConnector::~TestConnector()
{
    m_connection.unregisterObject(u"/org/unifiedpush/Connector"_s);
    QDBusConnection::disconnectFromBus(m_connectionName);
}

// The object is exported before the name is asked for, so a call that comes the moment the name is
// owned finds it.
bool TestConnector::start(NameRequest request)
{
    if (!m_connection.isConnected()
        || !m_connection.registerObject(u"/org/unifiedpush/Connector"_s, this, QDBusConnection::ExportAdaptors))
        return false;
    if (request == NameRequest::DontWait) {
        QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                           u"org.freedesktop.DBus"_s, u"RequestName"_s);
        call << m_busName << 4u; // DBUS_NAME_FLAG_DO_NOT_QUEUE
        // True here means that the request was queued for sending, not that the name was got.
        return m_connection.send(call);
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_connection.interface()->registerService(m_busName, QDBusConnectionInterface::DontQueueService);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool TestConnector::releaseName()
{
    const QDBusReply<bool> reply = m_connection.interface()->unregisterService(m_busName);
    return reply.isValid() && reply.value();
}

// Blocks until the answer is in. A D-Bus error comes back as a map with the key "error" alone, so
// a test that looks up "success" or "reason" finds nothing.
QVariantMap TestConnector::register2(const QVariantMap &args)
{
    QDBusMessage call = distributorCall(m_distributor, 2, u"Register"_s);
    call << args;
    const QDBusMessage reply = m_connection.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return {{u"error"_s, reply.errorName()}};
    return plainDBusValue(reply.arguments().first()).toMap();
}

QStringList TestConnector::register1(const QString &service, const QString &token, const QString &description)
{
    QDBusMessage call = distributorCall(m_distributor, 1, u"Register"_s);
    call << service << token << description;
    const QDBusMessage reply = m_connection.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != u"ss"_s)
        return {u"error"_s, reply.errorName()};
    return {reply.arguments().at(0).toString(), reply.arguments().at(1).toString()};
}

// Sent without waiting: the outcome shows in an Unregistered call or in the distributor's log.
void TestConnector::unregister2(const QVariantMap &args)
{
    QDBusMessage call = distributorCall(m_distributor, 2, u"Unregister"_s);
    call << args;
    m_connection.send(call);
}

void TestConnector::unregister1(const QString &token)
{
    QDBusMessage call = distributorCall(m_distributor, 1, u"Unregister"_s);
    call << token;
    m_connection.send(call);
}

QList<TestConnector::Call> TestConnector::calls(const QString &method) const
{
    QList<Call> matching;
    for (const Call &call : m_calls) {
        if (call.method == method)
            matching.append(call);
    }
    return matching;
}

QVariantMap TestConnector::Message(const QVariantMap &args)
{
    const QVariantMap plain = plainDBusValue(args).toMap();
    record(u"Message"_s, 2, plain);
    // The call is recorded before it is held, so a test sees it at once. setDelayedReply() keeps
    // QtDBus from sending the returned map, and the stored message is what the later reply is made
    // from.
    if (m_holdingReplies) {
        setDelayedReply(true);
        m_heldReplies.append(message());
        return {};
    }
    if (!m_acknowledging || !plain.contains(u"id"_s))
        return {};
    return {{u"id"_s, plain.value(u"id"_s)}};
}

void TestConnector::releaseReplies()
{
    // The list is emptied before the first reply goes out, so no call is answered twice. Whether
    // to acknowledge is decided now, not when the call came.
    for (const QDBusMessage &call : std::exchange(m_heldReplies, {})) {
        const QVariantMap args = plainDBusValue(call.arguments().value(0)).toMap();
        const QVariantMap answer = m_acknowledging ? QVariantMap{{u"id"_s, args.value(u"id"_s)}} : QVariantMap();
        m_connection.send(call.createReply(QVariant(answer)));
    }
}

void TestConnector::NewEndpoint(const QVariantMap &args)
{
    record(u"NewEndpoint"_s, 2, plainDBusValue(args).toMap());
}

void TestConnector::Unregistered(const QVariantMap &args)
{
    record(u"Unregistered"_s, 2, plainDBusValue(args).toMap());
}

// No return value, so nothing can be acknowledged in this version; the arguments get the keys of
// the other one, and a test reads both alike.
void TestConnector::Message(const QString &token, const QByteArray &message, const QString &messageIdentifier)
{
    record(u"Message"_s, 1, {{u"token"_s, token}, {u"message"_s, message}, {u"id"_s, messageIdentifier}});
}

void TestConnector::NewEndpoint(const QString &token, const QString &endpoint)
{
    record(u"NewEndpoint"_s, 1, {{u"token"_s, token}, {u"endpoint"_s, endpoint}});
}

void TestConnector::Unregistered(const QString &token)
{
    record(u"Unregistered"_s, 1, {{u"token"_s, token}});
}

void TestConnector::record(const QString &method, int version, const QVariantMap &args)
{
    // message() is the D-Bus call being handled, so this works only inside a call that came in
    // over the bus.
    const Call call{method, version, message().service(), args, message().isReplyRequired()};
    // Stored before the signal, so a slot finds it in calls().
    m_calls.append(call);
    Q_EMIT called(call);
}

} // namespace Corvane::Testing
