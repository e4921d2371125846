// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "connectorcaller.h"

#include "plaindbusvalue.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using Corvane::Testing::plainDBusValues;

// Sends method calls over one connection and collects their answers. call() fills in the
// connector's path and hands over to callObject(), which numbers each call that expects a reply
// and leaves a watcher to append the result to m_replies once the event loop delivers it. Replies
// can arrive in another order than the calls, so they are matched by number, not by position.
ConnectorCaller::ConnectorCaller(const QDBusConnection &connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
}

uint ConnectorCaller::call(const QString &service, const QString &interface, const QString &member,
                           const QVariantList &arguments, bool expectReply)
{
    return callObject(service, QStringLiteral("/org/unifiedpush/Connector"), interface, member, arguments,
                      expectReply);
}

uint ConnectorCaller::callObject(const QString &service, const QString &path, const QString &interface,
                                 const QString &member, const QVariantList &arguments, bool expectReply)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, member);
    message.setArguments(arguments);
    if (!expectReply) {
        m_connection.send(message);
        return 0;
    }
    // Incremented before use, so the first number is 1 and 0 stays free for calls without a reply.
    const uint number = ++m_lastCall;
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, number](QDBusPendingCallWatcher *finished) {
        const QDBusMessage reply = finished->reply();
        const bool isError = reply.type() == QDBusMessage::ErrorMessage;
        m_replies.append(QVariantMap{
            {QStringLiteral("call"), number},
            {QStringLiteral("error"), isError ? reply.errorName() : QString()},
            {QStringLiteral("errorMessage"), isError ? reply.errorMessage() : QString()},
            {QStringLiteral("arguments"), plainDBusValues(reply.arguments())},
        });
        // The watcher is still emitting finished here, so it must not be deleted directly.
        finished->deleteLater();
    });
    return number;
}
