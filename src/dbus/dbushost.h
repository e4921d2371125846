// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_DBUSHOST_H
#define CORVANE_DBUSHOST_H

#include <Corvane/corvane_export.h>

#include <QtCore/QString>

namespace Corvane {

/*!
    \class Corvane::DBusHost
    \brief Settings of an application that reaches its distributor over the
    UnifiedPush D-Bus protocol, as on Linux desktops.

    Distributors call the application by a well-known bus name, which also
    names its D-Bus activation file. The library owns that name once the
    first connector is constructed. Set these before then.
*/
class CORVANE_EXPORT DBusHost
{
public:
    /*! Sets the application's bus name, for instance "org.example.chat".
        An empty name (the default) derives it from
        QCoreApplication::organizationDomain(), reversed, and
        QCoreApplication::applicationName(): "example.org" and "chat" give
        "org.example.chat". */
    static void setApplicationBusName(const QString &name);
    /*! The bus name the library uses: the one set, or the derived one. It
        may be invalid; the library then warns and finds no distributor. */
    static QString applicationBusName();

    DBusHost() = delete;
};

} // namespace Corvane

#endif
