// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_CONNECTORCALLS_H
#define CORVANE_LOOPBACK_CONNECTORCALLS_H

#include "connectorroad.h"

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>

namespace Corvane::Loopback {

// The distributor's road to applications over D-Bus: calls by their
// well-known bus name (so that dbus-daemon starts one that is not running)
// and in the Connector interface of the version each registered with.
// Never blocks: NewEndpoint and Unregistered expect no reply (the protocol
// gives them none), and only a Connector2 Message waits for its answer,
// which acknowledges it. Connector1's Message has no acknowledgement: it
// counts as delivered once sent.
class ConnectorCalls : public QObject, public ConnectorRoad
{
    Q_OBJECT

public:
    explicit ConnectorCalls(const QDBusConnection &bus, QObject *parent = nullptr);

    void newEndpoint(const Registration &registration, const QString &endpoint) override;
    void unregistered(const Registration &registration) override;
    Sent message(const Registration &registration, const KeptMessage &message) override;

Q_SIGNALS:
    // The application answered the Message call with this id: it has it.
    void acknowledged(const QString &token, const QString &id);
    // The Message call ended, after acknowledged() when it did acknowledge.
    void callEnded(const QString &token, const QString &id);

private:
    QDBusConnection m_bus;
};

} // namespace Corvane::Loopback

#endif
