// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "clock.h"

#include "logging.h"

#include <QtCore/QDateTime>

namespace Corvane::Loopback::Clock {

namespace {

qint64 offsetMs()
{
    const QByteArray value = qgetenv("CORVANE_LOOPBACK_CLOCK_OFFSET");
    if (value.isNull())
        return 0;
    bool ok = false;
    const qint64 seconds = value.toLongLong(&ok);
    // A century either way is more than any test needs.
    if (!ok || seconds > 3'155'760'000LL || seconds < -3'155'760'000LL) {
        qCWarning(lcDistributor, "CORVANE_LOOPBACK_CLOCK_OFFSET is not a number of seconds; the clock is not moved");
        return 0;
    }
    return seconds * 1000;
}

} // namespace

qint64 now()
{
    static const qint64 offset = offsetMs();
    return QDateTime::currentMSecsSinceEpoch() + offset;
}

} // namespace Corvane::Loopback::Clock
