// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the push server's API.

#ifndef CORVANE_LOOPBACK_LOGGING_P_H
#define CORVANE_LOOPBACK_LOGGING_P_H

#include <QtCore/QLoggingCategory>

namespace Corvane::Loopback {

// "org.quarn.corvane.loopback": one line per request or event, never contents.
Q_DECLARE_LOGGING_CATEGORY(pushLog)

} // namespace Corvane::Loopback

#endif
