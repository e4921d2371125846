// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_CONNECTORCALLER_H
#define CORVANE_CONNECTORCALLER_H

#include <QDBusConnection>
#include <QObject>
#include <QVariantList>

// Calls an application's /org/unifiedpush/Connector, always asynchronously,
// and keeps every reply (or error) it gets, under the number the call was given.
class ConnectorCaller : public QObject
{
    Q_OBJECT

public:
    explicit ConnectorCaller(const QDBusConnection &connection, QObject *parent = nullptr);

    // The arguments go out as they are, with their D-Bus types. Returns the
    // call's number; 0 when no reply is expected (the message then carries
    // the no-reply flag, as a distributor that does not wait sends it).
    uint call(const QString &service, const QString &interface, const QString &member,
              const QVariantList &arguments, bool expectReply = true);
    // The same on another object of the application, for comparisons.
    uint callObject(const QString &service, const QString &path, const QString &interface, const QString &member,
                    const QVariantList &arguments, bool expectReply);

    // One map a reply, in the order they came: "call" (u), "error" (s, empty
    // for a method return), "errorMessage" (s), "arguments" (av).
    QVariantList replies() const { return m_replies; }

private:
    QDBusConnection m_connection;
    QVariantList m_replies;
    uint m_lastCall = 0;
};

#endif
