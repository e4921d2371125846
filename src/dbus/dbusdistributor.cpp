// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "dbusdistributor_p.h"

#include "connector_p.h"
#include "dbussession_p.h"
#include "distributorinterfaces.h"
#include "logging_p.h"

#include <Corvane/dbushost.h>

#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

namespace Corvane::DBus {

namespace {

const QString DistributorPath = QStringLiteral("/org/unifiedpush/Distributor");
const QString Succeeded = QStringLiteral("REGISTRATION_SUCCEEDED");
const QString InternalError = QStringLiteral("INTERNAL_ERROR");

} // namespace

DBusDistributor::DBusDistributor(ConnectorPrivate *connector)
    : m_connector(connector)
{
}

DBusDistributor::~DBusDistributor()
{
    if (m_session)
        m_session->removeDistributor(this);
}

// Only a connector that asks joins the session's list: an inert one (no
// service name) never does, and is left alone when a distributor appears.
QString DBusDistributor::selectedDistributor()
{
    if (!m_session) {
        m_session = Session::instance();
        if (!m_session)
            return QString();
        m_session->addDistributor(this);
    }
    return m_session->selectDistributor();
}

void DBusDistributor::attach(const QString &name)
{
    m_name = m_session && m_session->isUsable() ? name : QString();
    m_version = 2;
}

bool DBusDistributor::isAttached() const
{
    return m_session && !m_name.isEmpty();
}

void DBusDistributor::startRegistration(const QString &token, const QString &description,
                                        const QString &vapidPublicKey)
{
    registerWith(2, token, description, vapidPublicKey);
}

void DBusDistributor::registerWith(int version, const QString &token, const QString &description,
                                   const QString &vapidPublicKey)
{
    // Never waits for the bus: the reply arrives in the event loop.
    QDBusPendingCall call = [&]() -> QDBusPendingCall {
        if (version == 2) {
            OrgUnifiedpushDistributor2Interface distributor(m_name, DistributorPath,
                                                            m_session->connection());
            distributor.setTimeout(DBusHost::registrationTimeout());
            QVariantMap arguments{{QStringLiteral("service"), m_session->applicationBusName()},
                                  {QStringLiteral("token"), token},
                                  {QStringLiteral("description"), description}};
            if (!vapidPublicKey.isEmpty())
                arguments.insert(QStringLiteral("vapid"), vapidPublicKey);
            return distributor.Register(arguments);
        }
        OrgUnifiedpushDistributor1Interface distributor(m_name, DistributorPath,
                                                        m_session->connection());
        distributor.setTimeout(DBusHost::registrationTimeout());
        return distributor.Register(m_session->applicationBusName(), token, description);
    }();
    // A child: a connector that goes away takes its pending answers with it.
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [=](QDBusPendingCallWatcher *w) {
                // No longer a child: the handler's slots may destroy the
                // connector, and this with it, while the watcher still emits.
                w->setParent(nullptr);
                w->deleteLater();
                registrationAnswered(w, version, token, description, vapidPublicKey);
            });
}

void DBusDistributor::registrationAnswered(QDBusPendingCallWatcher *watcher, int version,
                                           const QString &token, const QString &description,
                                           const QString &vapidPublicKey)
{
    QString reason;
    const QDBusError::ErrorType error = watcher->isError() ? watcher->error().type()
                                                           : QDBusError::NoError;
    if (version == 2 && (error == QDBusError::UnknownMethod || error == QDBusError::UnknownInterface)) {
        // An older distributor: the first version of the protocol, without VAPID.
        qCDebug(logCategory) << "The distributor does not know Distributor2; using Distributor1";
        registerWith(1, token, description, vapidPublicKey);
        return;
    }
    // The version that answered is the one to unregister through.
    m_version = version;
    if (watcher->isError()) {
        qCDebug(logCategory) << "Registration call failed:" << watcher->error().name();
        reason = InternalError;
    } else if (version == 2) {
        const QDBusPendingReply<QVariantMap> reply = *watcher;
        const QVariantMap result = reply.isValid() ? reply.value() : QVariantMap();
        const QVariant success = result.value(QStringLiteral("success"));
        if (success.metaType() != QMetaType::fromType<QString>()) {
            reason = InternalError;
        } else if (success.toString() != Succeeded) {
            const QVariant given = result.value(QStringLiteral("reason"));
            reason = given.metaType() == QMetaType::fromType<QString>() && !given.toString().isEmpty()
                    ? given.toString()
                    : InternalError;
        }
    } else {
        const QDBusPendingReply<QString, QString> reply = *watcher;
        if (!reply.isValid())
            reason = InternalError;
        else if (reply.argumentAt<0>() != Succeeded)
            reason = reply.argumentAt<1>().isEmpty() ? InternalError : reply.argumentAt<1>();
    }
    // A success is confirmed by the distributor's NewEndpoint call.
    if (!reason.isEmpty())
        m_connector->handleRegistrationFailed(token, reason);
}

void DBusDistributor::startUnregistration(const QString &token)
{
    // No reply is expected: the distributor answers with Unregistered.
    if (m_version == 1) {
        OrgUnifiedpushDistributor1Interface(m_name, DistributorPath, m_session->connection())
            .Unregister(token);
    } else {
        OrgUnifiedpushDistributor2Interface(m_name, DistributorPath, m_session->connection())
            .Unregister({{QStringLiteral("token"), token}});
    }
}

void DBusDistributor::acknowledgeMessage(const QString &token, const QString &messageId)
{
    if (m_session)
        m_session->acknowledge(token, messageId);
}

} // namespace Corvane::DBus
