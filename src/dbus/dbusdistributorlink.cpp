// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "dbusdistributorlink_p.h"

#include "dbussession_p.h"
#include "distributorevents_p.h"
#include "logging_p.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <limits>

namespace Corvane::DBus {

namespace {

const QString DistributorPath = QStringLiteral("/org/unifiedpush/Distributor");
const QString Distributor1 = QStringLiteral("org.unifiedpush.Distributor1");
const QString Distributor2 = QStringLiteral("org.unifiedpush.Distributor2");
const QString Succeeded = QStringLiteral("REGISTRATION_SUCCEEDED");
const QString InternalError = QStringLiteral("INTERNAL_ERROR");
// libdbus's DBUS_TIMEOUT_INFINITE.
constexpr int noTimeout = std::numeric_limits<int>::max();

// The reason a registration reply gives; empty for a success, which the
// distributor confirms with its NewEndpoint call.
QString failureReason(const QDBusPendingCallWatcher &watcher, int version)
{
    if (watcher.isError()) {
        qCDebug(logCategory) << "Registration call failed:" << watcher.error().name();
        return InternalError;
    }
    QString result;
    QString reason;
    if (version == 2) {
        const QDBusPendingReply<QVariantMap> reply = watcher;
        const QVariantMap answer = reply.isValid() ? reply.value() : QVariantMap();
        const QVariant success = answer.value(QStringLiteral("success"));
        const QVariant given = answer.value(QStringLiteral("reason"));
        if (success.metaType() != QMetaType::fromType<QString>())
            return InternalError;
        result = success.toString();
        if (given.metaType() == QMetaType::fromType<QString>())
            reason = given.toString();
    } else {
        const QDBusPendingReply<QString, QString> reply = watcher;
        if (!reply.isValid())
            return InternalError;
        result = reply.argumentAt<0>();
        reason = reply.argumentAt<1>();
    }
    if (result == Succeeded)
        return QString();
    return reason.isEmpty() ? InternalError : reason;
}

} // namespace

DBusDistributorLink::~DBusDistributorLink() = default;

QString DBusDistributorLink::selectedDistributor()
{
    if (!m_session)
        m_session = Session::instance();
    return m_session ? m_session->currentDistributor() : QString();
}

void DBusDistributorLink::attach(const QString &name)
{
    if (!m_session)
        m_session = Session::instance();
    m_name = m_session && m_session->isUsable() ? name : QString();
    m_version = 2;
}

bool DBusDistributorLink::isAttached() const
{
    return m_session && !m_name.isEmpty();
}

void DBusDistributorLink::startRegistration(const QString &token, const QString &description,
                                            const QString &vapidPublicKey)
{
    registerWith(2, token, description, vapidPublicKey);
}

void DBusDistributorLink::registerWith(int version, const QString &token,
                                       const QString &description, const QString &vapidPublicKey)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
            m_name, DistributorPath, version == 2 ? Distributor2 : Distributor1,
            QStringLiteral("Register"));
    if (version == 2) {
        QVariantMap arguments{{QStringLiteral("service"), m_session->applicationBusName()},
                              {QStringLiteral("token"), token},
                              {QStringLiteral("description"), description}};
        if (!vapidPublicKey.isEmpty())
            arguments.insert(QStringLiteral("vapid"), vapidPublicKey);
        call << arguments;
    } else {
        call << m_session->applicationBusName() << token << description;
    }
    // A plain call, not a generated proxy: a proxy asks the bus for the
    // name's owner and watches it, a round trip and two match rules per call.
    // The reply arrives in the event loop; one sent again replaces it. The
    // connector's clock bounds the whole request (an older distributor's
    // second call included), so the call has no timeout of its own that
    // could fail it a second time.
    delete m_pending;
    m_pending = new QDBusPendingCallWatcher(
            m_session->connection().asyncCall(call, noTimeout), this);
    connect(m_pending, &QDBusPendingCallWatcher::finished, this,
            [=](QDBusPendingCallWatcher *watcher) {
                // No longer a child: the answer's slots may destroy the
                // connector, and this with it, while the watcher still emits.
                watcher->setParent(nullptr);
                watcher->deleteLater();
                m_pending = nullptr;
                registrationAnswered(watcher, version, token, description, vapidPublicKey);
            });
}

void DBusDistributorLink::registrationAnswered(QDBusPendingCallWatcher *watcher, int version,
                                               const QString &token, const QString &description,
                                               const QString &vapidPublicKey)
{
    const QDBusError::ErrorType error = watcher->isError() ? watcher->error().type()
                                                           : QDBusError::NoError;
    if (version == 2 && (error == QDBusError::UnknownMethod || error == QDBusError::UnknownInterface)) {
        // An older distributor: the first version of the protocol, without VAPID.
        qCDebug(logCategory) << "The distributor does not know Distributor2; using Distributor1";
        // From now on: its NewEndpoint may come before the reply to this
        // Register, and an unregistration asked for then must not go
        // through the version it refused.
        m_version = 1;
        registerWith(1, token, description, vapidPublicKey);
        return;
    }
    // The version that answered is the one to unregister through.
    m_version = version;
    const QString reason = failureReason(*watcher, version);
    if (!reason.isEmpty())
        DistributorEvents::registrationFailed(token, reason);
}

void DBusDistributorLink::startUnregistration(const QString &token)
{
    // No reply is expected: the distributor answers with Unregistered.
    QDBusMessage call = QDBusMessage::createMethodCall(
            m_name, DistributorPath, m_version == 1 ? Distributor1 : Distributor2,
            QStringLiteral("Unregister"));
    if (m_version == 1)
        call << token;
    else
        call << QVariantMap{{QStringLiteral("token"), token}};
    m_session->connection().send(call);
}

void DBusDistributorLink::abandonRegistration()
{
    // The pending call goes with its last watcher, and its reply with it.
    delete m_pending;
    m_pending = nullptr;
}

void DBusDistributorLink::acknowledgeMessage(const QString & /*token*/,
                                             const QString & /*messageId*/)
{
}

} // namespace Corvane::DBus
