// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_DBUSDISTRIBUTORLINK_P_H
#define CORVANE_DBUSDISTRIBUTORLINK_P_H

#include "distributorlink_p.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QDBusPendingCallWatcher;

namespace Corvane::DBus {

class Session;

// One connector's requests over the UnifiedPush D-Bus protocol: plain
// asynchronous method calls on the session's connection. A registration's
// reply that reports a failure goes to DistributorEvents like every other
// answer; the distributor's own calls come in through the Session.
class DBusDistributorLink final : public QObject, public DistributorLink
{
    Q_OBJECT

public:
    DBusDistributorLink() = default;
    ~DBusDistributorLink() override;

    QString selectedDistributor() override;
    void attach(const QString &name) override;
    bool isAttached() const override;
    void startRegistration(const QString &token, const QString &description,
                           const QString &vapidPublicKey) override;
    void startUnregistration(const QString &token) override;
    void abandonRegistration() override;
    // The reply to the distributor's Message call acknowledges.
    void acknowledgeMessage(const QString &token, const QString &messageId) override;

private:
    void registerWith(int version, const QString &token, const QString &description,
                      const QString &vapidPublicKey);
    void registrationAnswered(QDBusPendingCallWatcher *watcher, int version, const QString &token,
                              const QString &description, const QString &vapidPublicKey);

    QPointer<Session> m_session;
    QString m_name;
    int m_version = 2; // of the distributor's interface that took the registration
    QDBusPendingCallWatcher *m_pending = nullptr; // the registration out, if any
};

} // namespace Corvane::DBus

#endif
