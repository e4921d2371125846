// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "connectorobject_p.h"

#include "connectorinterfaces_xml_p.h"
#include "dbussession_p.h"

namespace Corvane::DBus {

ConnectorObject::ConnectorObject(Session *session)
    : m_session(session)
{
}

QString ConnectorObject::introspect(const QString & /*path*/) const
{
    // The interfaces of the node, as the protocol's XML declares them.
    static const QString interfaces = [] {
        const QString xml = QString::fromUtf8(connectorInterfacesXml);
        const qsizetype begin = xml.indexOf(QLatin1String("<interface"));
        const qsizetype end = xml.lastIndexOf(QLatin1String("</node>"));
        return xml.mid(begin, end - begin);
    }();
    return interfaces;
}

bool ConnectorObject::handleMessage(const QDBusMessage &message,
                                    const QDBusConnection & /*connection*/)
{
    return m_session->handleConnectorCall(message);
}

} // namespace Corvane::DBus
