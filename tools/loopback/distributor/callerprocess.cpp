// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "callerprocess.h"

#include <QtCore/QFile>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusReply>

using namespace Qt::StringLiterals;

namespace Corvane::Loopback {

namespace {

// Field 22 of /proc/PID/stat, in clock ticks since boot; empty when the
// process is not visible here. The command name in field 2 may hold spaces
// and parentheses, so the fields are counted from its last ')'.
QByteArray startTime(uint pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    if (end < 0)
        return {};
    const QList<QByteArray> fields = line.mid(end + 1).simplified().split(' ');
    // After the name come field 3 (state) onwards: field 22 is the 20th.
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

} // namespace

QString callerProcess(const QDBusConnection &bus, const QString &uniqueName)
{
    // The daemon answers this itself, at once; it never waits on an application.
    const QDBusReply<uint> pid = bus.interface()->servicePid(uniqueName);
    if (!pid.isValid())
        return {};
    // Without its start time (another PID namespace), the ID alone.
    const QByteArray started = startTime(pid.value());
    return started.isEmpty() ? u"%1"_s.arg(pid.value()) : u"%1@%2"_s.arg(pid.value()).arg(QLatin1String(started));
}

} // namespace Corvane::Loopback
