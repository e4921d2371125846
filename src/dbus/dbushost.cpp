// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include <Corvane/dbushost.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include <algorithm>

namespace Corvane {

namespace {
// Keeps the process-wide bus name, set or derived; the Session reads it once as it starts, so a
// later change does not reach it.
QString explicitBusName;
}

void DBusHost::setApplicationBusName(const QString &name)
{
    explicitBusName = name;
}

QString DBusHost::applicationBusName()
{
    if (!explicitBusName.isEmpty())
        return explicitBusName;
    // Reverse-DNS: "example.org" and "chat" give "org.example.chat".
    QStringList parts = QCoreApplication::organizationDomain().split(QLatin1Char('.'),
                                                                     Qt::SkipEmptyParts);
    std::reverse(parts.begin(), parts.end());
    // Without a domain the list is empty here, so "chat" alone gives "chat", with no dot.
    parts.append(QCoreApplication::applicationName());
    return parts.join(QLatin1Char('.'));
}

} // namespace Corvane
