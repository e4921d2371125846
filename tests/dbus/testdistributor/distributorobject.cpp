// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "distributorobject.h"

#include "connectorcaller.h"
#include "plaindbusvalue.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

using Corvane::Testing::plainDBusValues;

namespace {

// Plays a UnifiedPush distributor whose behaviour a test dictates. Each method call is logged
// first, then checked by interface, method name and signature, and what passes goes to the
// register or unregister handler. These act on the answer currently set and call back to the
// connector through ConnectorCaller, on the interface version the request used. Registrations
// keyed by token link the two handlers, while Register calls left unanswered wait in a queue until
// answerHeld() replays them.
const QString distributor2 = QStringLiteral("org.unifiedpush.Distributor2");
const QString distributor1 = QStringLiteral("org.unifiedpush.Distributor1");
const QString connector2 = QStringLiteral("org.unifiedpush.Connector2");
const QString connector1 = QStringLiteral("org.unifiedpush.Connector1");

// Descriptive only: handleMessage() checks signatures against its own strings, so a changed
// argument type has to be changed in both places.
const char distributor2Xml[] = R"(<interface name="org.unifiedpush.Distributor2">
  <method name="Register">
    <arg name="args" type="a{sv}" direction="in"/>
    <arg name="result" type="a{sv}" direction="out"/>
  </method>
  <method name="Unregister">
    <arg name="args" type="a{sv}" direction="in"/>
    <annotation name="org.freedesktop.DBus.Method.NoReply" value="true"/>
  </method>
</interface>
)";

const char distributor1Xml[] = R"(<interface name="org.unifiedpush.Distributor1">
  <method name="Register">
    <arg name="serviceName" type="s" direction="in"/>
    <arg name="token" type="s" direction="in"/>
    <arg name="description" type="s" direction="in"/>
    <arg name="registrationResult" type="s" direction="out"/>
    <arg name="registrationResultReason" type="s" direction="out"/>
  </method>
  <method name="Unregister">
    <arg name="token" type="s" direction="in"/>
    <annotation name="org.freedesktop.DBus.Method.NoReply" value="true"/>
  </method>
</interface>
)";

// Error and Never return from handleRegister() before this is called, so the default branch stands
// for Succeed and Accept, which differ only in what follows the reply.
QString resultName(DistributorObject::RegisterAnswer answer)
{
    switch (answer) {
    case DistributorObject::RegisterAnswer::Fail:
        return QStringLiteral("REGISTRATION_FAILED");
    case DistributorObject::RegisterAnswer::Refuse:
        return QStringLiteral("REGISTRATION_REFUSED");
    default:
        return QStringLiteral("REGISTRATION_SUCCEEDED");
    }
}

} // namespace

// The caller is kept as a plain pointer and not owned, so it must outlive this object.
DistributorObject::DistributorObject(ConnectorCaller *caller, bool servesDistributor2,
                                     const QString &unknownInterfaceError, QObject *parent)
    : QDBusVirtualObject(parent)
    , m_caller(caller)
    , m_servesDistributor2(servesDistributor2)
    , m_unknownInterfaceError(unknownInterfaceError)
{
}

// Applies to Register calls that arrive from now on; those already held stay held until
// answerHeld() takes them.
void DistributorObject::setRegisterAnswer(RegisterAnswer answer, const QString &value)
{
    m_registerAnswer = answer;
    m_registerValue = value;
}

QString DistributorObject::introspect(const QString & /*path*/) const
{
    QString xml = QString::fromLatin1(distributor1Xml);
    if (m_servesDistributor2)
        xml.prepend(QString::fromLatin1(distributor2Xml));
    return xml;
}

// Returning true tells Qt the message is dealt with, so the paths that send an error return true
// as well; otherwise Qt would answer the same call itself. Anything but a method call is left to
// Qt and not recorded.
bool DistributorObject::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QVariantList arguments = plainDBusValues(message.arguments());
    m_calls.append(QVariantMap{
        {QStringLiteral("sender"), message.service()},
        {QStringLiteral("path"), message.path()},
        {QStringLiteral("interface"), message.interface()},
        {QStringLiteral("member"), message.member()},
        {QStringLiteral("signature"), message.signature()},
        {QStringLiteral("arguments"), arguments},
    });

    const QString interface = message.interface();
    // A Distributor2 call to an object that serves only Distributor1 leaves this false and fails
    // the next test too, so it gets the configured error just like a wholly unknown interface.
    const bool viaDistributor2 = interface == distributor2 && m_servesDistributor2;
    if (!viaDistributor2 && interface != distributor1) {
        connection.send(message.createErrorReply(m_unknownInterfaceError,
                                                 QStringLiteral("No such interface '%1'").arg(interface)));
        return true;
    }

    const QString member = message.member();
    if (member != QLatin1String("Register") && member != QLatin1String("Unregister")) {
        connection.send(message.createErrorReply(QDBusError::UnknownMethod,
                                                 QStringLiteral("No such method '%1'").arg(member)));
        return true;
    }
    // The signature check also protects the argument access below: once it passes, first() has an
    // element to return. For example, a Distributor1 Register with two strings is answered
    // "Register takes (sss), not (ss)".
    const QString expected = !viaDistributor2 ? (member == QLatin1String("Register") ? QStringLiteral("sss")
                                                                                      : QStringLiteral("s"))
                                              : QStringLiteral("a{sv}");
    if (message.signature() != expected) {
        connection.send(message.createErrorReply(
            QDBusError::InvalidArgs, QStringLiteral("%1 takes (%2), not (%3)").arg(member, expected, message.signature())));
        return true;
    }

    const QVariantMap args = viaDistributor2 ? arguments.first().toMap() : QVariantMap();
    // Distributor1 passes the token by position: second of Register's three strings, but the sole
    // argument of Unregister. Distributor2 names it in the map, and a missing key gives an empty
    // token.
    const QString token = viaDistributor2 ? args.value(QStringLiteral("token")).toString()
                                          : arguments.value(member == QLatin1String("Register") ? 1 : 0).toString();
    if (member == QLatin1String("Register")) {
        const QString service = viaDistributor2 ? args.value(QStringLiteral("service")).toString()
                                                : arguments.first().toString();
        // A request that names no service is attributed to its sender's bus name, so NewEndpoint
        // still has a destination.
        handleRegister(message, connection, viaDistributor2, service.isEmpty() ? message.service() : service, token);
    } else {
        handleUnregister(message, viaDistributor2, token);
    }
    return true;
}

// Also run by answerHeld() for an old request, so it must use the message and connection it is
// given and read the answer from the members at that moment.
void DistributorObject::handleRegister(const QDBusMessage &message, const QDBusConnection &connection,
                                       bool viaDistributor2, const QString &service, const QString &token)
{
    switch (m_registerAnswer) {
    case RegisterAnswer::Never:
        // The message and connection are stored along with the parsed values because a reply can
        // only be built from the original call.
        m_unanswered.append(Held{message, connection, viaDistributor2, service, token});
        return;
    case RegisterAnswer::Error:
        connection.send(message.createErrorReply(m_registerValue, QStringLiteral("the test asked for this error")));
        return;
    default:
        break;
    }

    const QString result = resultName(m_registerAnswer);
    const bool succeeded = m_registerAnswer == RegisterAnswer::Succeed || m_registerAnswer == RegisterAnswer::Accept;
    const QString reason = succeeded ? QString() : m_registerValue;
    // Distributor2 takes one map, with "reason" present only on failure. Distributor1 always takes
    // two strings, so a success carries an empty reason.
    if (viaDistributor2) {
        QVariantMap answer{{QStringLiteral("success"), result}};
        if (!succeeded)
            answer.insert(QStringLiteral("reason"), reason);
        connection.send(message.createReply(QVariant(answer)));
    } else {
        connection.send(message.createReply(QVariantList{result, reason}));
    }
    if (!succeeded)
        return;

    // Accept is stored too, so that a later Unregister finds the service. Registering a token
    // again replaces its earlier entry.
    m_registrations.insert(token, Registration{service, viaDistributor2});
    if (m_registerAnswer != RegisterAnswer::Succeed)
        return;
    QString endpoint = m_registerValue;
    endpoint.replace(QLatin1String("{token}"), token);
    if (viaDistributor2) {
        m_caller->call(service, connector2, QStringLiteral("NewEndpoint"),
                       {QVariantMap{{QStringLiteral("token"), token}, {QStringLiteral("endpoint"), endpoint}}});
    } else {
        m_caller->call(service, connector1, QStringLiteral("NewEndpoint"), {token, endpoint});
    }
}

bool DistributorObject::answerHeld(RegisterAnswer answer, const QString &value)
{
    // Never is turned down because handleRegister() would only put the request back in the queue.
    if (m_unanswered.isEmpty() || answer == RegisterAnswer::Never)
        return false;
    const Held held = m_unanswered.takeFirst();
    // The given answer is swapped in just for this replay. If Never was set, it is set again
    // afterwards, and the next Register is held like the ones before it.
    const RegisterAnswer setAnswer = m_registerAnswer;
    const QString setValue = m_registerValue;
    m_registerAnswer = answer;
    m_registerValue = value;
    handleRegister(held.message, held.connection, held.viaDistributor2, held.service, held.token);
    m_registerAnswer = setAnswer;
    m_registerValue = setValue;
    return true;
}

void DistributorObject::handleUnregister(const QDBusMessage &message, bool viaDistributor2, const QString &token)
{
    // Taken out before the confirm setting is looked at, so an ignored Unregister forgets the
    // token as well. An unknown token yields an entry with an empty service.
    const Registration registration = m_registrations.take(token);
    if (!m_confirmsUnregister)
        return;
    // An unknown token is confirmed to its sender, as a distributor that has
    // forgotten the registration would.
    const QString service = registration.service.isEmpty() ? message.service() : registration.service;
    // The version follows the Unregister call itself, not the one stored at registration.
    if (viaDistributor2)
        m_caller->call(service, connector2, QStringLiteral("Unregistered"),
                       {QVariantMap{{QStringLiteral("token"), token}}});
    else
        m_caller->call(service, connector1, QStringLiteral("Unregistered"), {token});
}
