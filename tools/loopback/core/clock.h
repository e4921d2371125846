// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_CLOCK_H
#define CORVANE_LOOPBACK_CLOCK_H

#include <QtCore/QtGlobal>

namespace Corvane::Loopback::Clock {

// The distributor's time in ms since the epoch, which its expiries follow:
// the system clock, moved by CORVANE_LOOPBACK_CLOCK_OFFSET seconds when that
// is set. The variable is for tests, which cannot wait 30 days for a
// registration to expire.
qint64 now();

} // namespace Corvane::Loopback::Clock

#endif
