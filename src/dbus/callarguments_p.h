// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_CALLARGUMENTS_P_H
#define CORVANE_CALLARGUMENTS_P_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

namespace Corvane::DBus {

// A distributor's call to the connector object, checked against the protocol.
struct ConnectorCall
{
    enum Kind { NewEndpoint, Unregistered, Message };

    Kind kind = NewEndpoint;
    QString token;
    QString endpoint;     // NewEndpoint
    QByteArray message;   // Message
    QString messageId;    // Message; empty when none came
};

// Reads a call of org.unifiedpush.Connector2 from its one dictionary, key by
// key with the type checked. A call that breaks the protocol (a missing or
// mistyped key, a value out of its limits, an unknown member) gives nullopt
// and what is wrong in problem; no contents go into it.
std::optional<ConnectorCall> readConnector2Call(const QString &member, const QVariantMap &arguments,
                                                QString *problem);
// The same for org.unifiedpush.Connector1, from its positional arguments.
std::optional<ConnectorCall> readConnector1Call(const QString &member,
                                                const QVariantList &arguments, QString *problem);

} // namespace Corvane::DBus

#endif
