// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_CONNECTORCALLS_H
#define CORVANE_LOOPBACK_CONNECTORCALLS_H

#include "registration.h"

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>

namespace Corvane::Loopback {

// The calls to applications, by their well-known bus name (so that
// dbus-daemon starts one that is not running) and in the Connector interface
// of the version each registered with. Never blocks: every call is
// asynchronous, and only Message waits for its answer.
class ConnectorCalls : public QObject
{
    Q_OBJECT

public:
    explicit ConnectorCalls(const QDBusConnection &bus, QObject *parent = nullptr);

    void newEndpoint(const Registration &registration, const QString &endpoint);
    void unregistered(const Registration &registration);
    void message(const Registration &registration, const KeptMessage &message);

    // Message calls whose answer has not come yet.
    int pendingMessages() const { return m_pendingMessages; }

Q_SIGNALS:
    // The application answered the Message call with this id: it has it.
    void acknowledged(const QString &token, const QString &id);
    void pendingMessagesAnswered();

private:
    QDBusConnection m_bus;
    int m_pendingMessages = 0;
};

} // namespace Corvane::Loopback

#endif
