// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_DBUSDISTRIBUTOR_P_H
#define CORVANE_DBUSDISTRIBUTOR_P_H

#include "distributor_p.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QDBusPendingCallWatcher;

namespace Corvane {

class ConnectorPrivate;

namespace DBus {

class Session;

// One connector's distributor over the UnifiedPush D-Bus protocol. Calls go
// out asynchronously; a registration's reply reaches the connector's handler
// directly, and the distributor's calls come in through the Session.
class DBusDistributor final : public QObject, public Distributor
{
    Q_OBJECT

public:
    explicit DBusDistributor(ConnectorPrivate *connector);
    ~DBusDistributor() override;

    QString selectedDistributor() override;
    void attach(const QString &name) override;
    bool isAttached() const override;
    void startRegistration(const QString &token, const QString &description,
                           const QString &vapidPublicKey) override;
    void startUnregistration(const QString &token) override;
    void acknowledgeMessage(const QString &token, const QString &messageId) override;

    ConnectorPrivate *connector() const { return m_connector; }

private:
    void registerWith(int version, const QString &token, const QString &description,
                      const QString &vapidPublicKey);
    void registrationAnswered(QDBusPendingCallWatcher *watcher, int version, const QString &token,
                              const QString &description, const QString &vapidPublicKey);

    ConnectorPrivate *const m_connector;
    QPointer<Session> m_session;
    QString m_name;
    int m_version = 2; // of the distributor's interface that took the registration
};

} // namespace DBus
} // namespace Corvane

#endif
