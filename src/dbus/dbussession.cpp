// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "dbussession_p.h"

#include "callarguments_p.h"
#include "connectorobject_p.h"
#include "distributorchoicefile_p.h"
#include "distributorevents_p.h"
#include "logging_p.h"
#include "protocolrules_p.h"

#include <Corvane/dbushost.h>

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

namespace Corvane::DBus {

namespace {

const QString DistributorPrefix = QStringLiteral("org.unifiedpush.Distributor.");
const QString ConnectorPath = QStringLiteral("/org/unifiedpush/Connector");
const QString Connector1 = QStringLiteral("org.unifiedpush.Connector1");
const QString Connector2 = QStringLiteral("org.unifiedpush.Connector2");
const QString BusService = QStringLiteral("org.freedesktop.DBus");
const QString BusPath = QStringLiteral("/org/freedesktop/DBus");

Session *session = nullptr;

} // namespace

Session *Session::instance()
{
    if (!session && QCoreApplication::instance()) {
        session = new Session;
        session->start();
    }
    return session;
}

Session::Session()
    // The application object owns it, so the bus goes before Qt does.
    : QObject(QCoreApplication::instance())
    , m_connection(QString())
{
}

Session::~Session()
{
    session = nullptr;
    if (m_object)
        m_connection.unregisterObject(ConnectorPath);
}

void Session::start()
{
    m_connection = QDBusConnection::sessionBus();
    if (!m_connection.isConnected()) {
        qCDebug(logCategory) << "No D-Bus session bus:" << m_connection.lastError().message();
        return;
    }
    m_busName = DBusHost::applicationBusName();
    if (!ProtocolRules::isWellKnownBusName(m_busName)) {
        qCWarning(logCategory).noquote()
            << "No usable D-Bus name for this application:" << m_busName
            << "- set QCoreApplication's organizationDomain and applicationName, or "
               "Corvane::DBusHost::setApplicationBusName().";
        return;
    }
    // The object first, then the name: a call that D-Bus activation queued
    // for the name is delivered once the name is ours, and must find it.
    m_object = std::make_unique<ConnectorObject>(this);
    if (!m_connection.registerVirtualObject(ConnectorPath, m_object.get())) {
        qCWarning(logCategory).noquote() << "Could not serve" << ConnectorPath
                                         << "on the D-Bus session bus.";
        m_object.reset();
        return;
    }
    // Watched before the names are listed, so that no change falls between.
    m_connection.connect(BusService, BusPath, BusService, QStringLiteral("NameOwnerChanged"), this,
                         SLOT(nameOwnerChanged(QString, QString, QString)));
    requestBusName();

    // Once, when the first connector is made: which distributors are there.
    QDBusConnectionInterface *bus = m_connection.interface();
    const QDBusReply<QStringList> names = bus->registeredServiceNames();
    for (const QString &name : names.value()) {
        if (!name.startsWith(DistributorPrefix))
            continue;
        const QDBusReply<QString> owner = bus->serviceOwner(name);
        if (owner.isValid() && !owner.value().isEmpty())
            m_owners.insert(name, owner.value());
    }
    m_chosen = DistributorChoiceFile::read();
    m_selected = chooseDistributor();
    m_attached = m_owners.contains(m_selected) ? m_selected : QString();
    m_usable = true;
}

void Session::requestBusName()
{
    QDBusMessage request = QDBusMessage::createMethodCall(BusService, BusPath, BusService,
                                                          QStringLiteral("RequestName"));
    request << m_busName << uint(0);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        // 1: now the primary owner; 4: it already was.
        if (reply.isError() || (reply.value() != 1 && reply.value() != 4)) {
            qCWarning(logCategory).noquote()
                << "Could not own the D-Bus name" << m_busName
                << "- distributors cannot reach this application until it can.";
        }
    });
}

QString Session::forcedDistributor() const
{
    const QString wanted = qEnvironmentVariable("UNIFIEDPUSH_DISTRIBUTOR");
    if (wanted.isEmpty())
        return QString();
    return wanted.startsWith(DistributorPrefix) ? wanted : DistributorPrefix + wanted;
}

// The environment, when it names a distributor on the bus; else the user's
// choice, waited for while it is not on the bus; else the one in use, so
// that one appearing takes no registration away; else the only one, or the
// first in sorted order.
QString Session::chooseDistributor() const
{
    const QString forced = forcedDistributor();
    if (!forced.isEmpty() && m_owners.contains(forced))
        return forced;
    if (!m_chosen.isEmpty())
        return m_chosen;
    if (!m_selected.isEmpty())
        return m_selected;
    const QStringList candidates = m_owners.keys(); // sorted
    if (candidates.isEmpty())
        return QString();
    if (candidates.size() > 1)
        qCDebug(logCategory) << "Several UnifiedPush distributors; chose" << candidates.first()
                             << "over" << candidates.mid(1);
    return candidates.first();
}

bool Session::isForced() const
{
    const QString forced = forcedDistributor();
    return !forced.isEmpty() && forced == m_selected;
}

bool Session::select(const QString &id)
{
    if (!m_usable)
        return false;
    if (!id.isEmpty() && !m_owners.contains(id)) {
        qCWarning(logCategory).noquote() << "Not selecting" << id << "- it is no distributor on the bus";
        return false;
    }
    if (!DistributorChoiceFile::write(id))
        return false;
    m_chosen = id;
    // The choice is news even when the one in use stays.
    if (!reconsider())
        DistributorEvents::distributorChanged(m_attached);
    return true;
}

bool Session::reconsider()
{
    const QString next = chooseDistributor();
    if (next == m_selected)
        return false;
    qCDebug(logCategory) << "The distributor to use is now" << (next.isEmpty() ? QStringLiteral("none") : next);
    m_selected = next;
    const QString attached = m_owners.contains(next) ? next : QString();
    if (attached == m_attached)
        return false;
    if (!m_attached.isEmpty())
        m_left = m_attached;
    m_attached = attached;
    DistributorEvents::distributorChanged(attached);
    return true;
}

void Session::nameOwnerChanged(const QString &name, const QString &oldOwner,
                               const QString &newOwner)
{
    if (!name.startsWith(DistributorPrefix))
        return;
    const bool wasThere = m_owners.contains(name);
    if (newOwner.isEmpty()) {
        m_owners.remove(name);
        if (name == m_selected)
            qCDebug(logCategory) << "The distributor" << name << "went away";
        if (wasThere)
            DistributorEvents::distributorsChanged();
        // A forced one that goes may hand over to the choice.
        reconsider();
        return;
    }
    m_owners.insert(name, newOwner);
    if (!wasThere)
        DistributorEvents::distributorsChanged();
    if (name == m_selected && name == m_attached) {
        qCDebug(logCategory) << "The distributor" << name << "is back"
                             << (oldOwner.isEmpty() ? "" : "under a new owner");
        DistributorEvents::distributorReturned();
    } else if (name == m_selected) {
        // Waited for: the connectors had none until now.
        qCDebug(logCategory) << "The distributor" << name << "appeared";
        m_attached = name;
        DistributorEvents::distributorChanged(name);
    } else {
        reconsider();
    }
}

bool Session::handleConnectorCall(const QDBusMessage &message)
{
    const QString interface = message.interface();
    const bool version2 = interface == Connector2;
    if (!version2 && interface != Connector1)
        return false;

    // Only the distributor may speak for it: anyone else on the bus could
    // otherwise inject messages, endpoints and unregistrations.
    const QString owner = m_owners.value(m_selected);
    if (owner.isEmpty() || message.service() != owner) {
        // The distributor the connectors left still answers what they sent
        // it: refused all the same, but nothing to warn about.
        if (!m_left.isEmpty() && message.service() == m_owners.value(m_left)) {
            qCDebug(logCategory).noquote()
                << "Refused a D-Bus call from" << m_left << "- it is no longer the distributor";
        } else {
            qCWarning(logCategory).noquote()
                << "Refused a D-Bus call from" << message.service()
                << "- it does not own the distributor's name" << m_selected;
        }
        if (message.isReplyRequired()) {
            m_connection.send(message.createErrorReply(
                    QDBusError::AccessDenied,
                    QStringLiteral("Only the distributor may call this object.")));
        }
        return true;
    }

    QString problem;
    std::optional<ConnectorCall> call;
    if (version2) {
        const QVariantList arguments = message.arguments();
        if (message.signature() == QLatin1String("a{sv}")) {
            const QVariantMap dictionary =
                qdbus_cast<QVariantMap>(arguments.constFirst().value<QDBusArgument>());
            call = readConnector2Call(message.member(), dictionary, &problem);
        } else {
            problem = QStringLiteral("the arguments are not one a{sv}");
        }
    } else {
        call = readConnector1Call(message.member(), message.arguments(), &problem);
    }
    if (!call) {
        qCWarning(logCategory).noquote() << "Ignored a D-Bus call" << interface + QLatin1Char('.')
                + message.member() << "that breaks the protocol:" << problem;
        if (message.isReplyRequired())
            m_connection.send(message.createErrorReply(QDBusError::InvalidArgs, problem));
        return true;
    }
    deliver(message, *call);
    return true;
}

void Session::deliver(const QDBusMessage &message, const ConnectorCall &call)
{
    switch (call.kind) {
    case ConnectorCall::NewEndpoint:
        // Handed over as the distributor gave it: its push server serves it so.
        DistributorEvents::newEndpoint(call.token, call.endpoint);
        answer(message);
        return;
    case ConnectorCall::Unregistered:
        DistributorEvents::unregistered(call.token);
        answer(message);
        return;
    case ConnectorCall::Message: {
        const MessageOutcome outcome =
                DistributorEvents::message(call.token, call.message, call.messageId);
        if (message.interface() != Connector2) {
            answer(message);
            return;
        }
        // Sent once the message was delivered: the reply is its acknowledgement.
        QVariantMap result;
        if (outcome.acknowledge)
            result.insert(QStringLiteral("id"), call.messageId);
        m_connection.send(message.createReply(QVariant::fromValue(result)));
        return;
    }
    }
}

void Session::answer(const QDBusMessage &message)
{
    // The protocol expects no reply to these, but a caller that did not say
    // so waits for one, and every call left unanswered holds one of the few
    // thousand replies dbus-daemon keeps pending for a connection.
    if (message.isReplyRequired())
        m_connection.send(message.createReply());
}

} // namespace Corvane::DBus
