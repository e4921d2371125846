// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_CONNECTOROBJECT_P_H
#define CORVANE_CONNECTOROBJECT_P_H

#include <QtDBus/QDBusVirtualObject>

namespace Corvane::DBus {

class Session;

// The object /org/unifiedpush/Connector. It takes the raw messages rather
// than going through generated adaptors: the sender must be checked before
// anything else, and a call with the wrong argument types must get its
// warning like any other call that breaks the protocol, where an adaptor
// would answer it unseen.
class ConnectorObject final : public QDBusVirtualObject
{
    Q_OBJECT

public:
    explicit ConnectorObject(Session *session);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    Session *const m_session;
};

} // namespace Corvane::DBus

#endif
