// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_CALLERPROCESS_H
#define CORVANE_LOOPBACK_CALLERPROCESS_H

#include <QtCore/QString>
#include <QtDBus/QDBusConnection>

namespace Corvane::Loopback {

// The process behind a bus connection, as the bus daemon knows it (never as
// the caller says): its process ID and the time it started, so that a
// process that took the ID of one that ended is another process. Empty when
// the daemon knows no process for it (a bus over TCP); such a caller counts
// by its connection only.
QString callerProcess(const QDBusConnection &bus, const QString &uniqueName);

} // namespace Corvane::Loopback

#endif
