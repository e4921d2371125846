// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_REGISTRATIONLIST_H
#define CORVANE_LOOPBACK_REGISTRATIONLIST_H

#include "registration.h"

#include <QtCore/QString>

namespace Corvane::Loopback {

// One line of --list for a registration: bus name, endpoint, protocol
// version, VAPID, kept messages and the description in double quotes. What
// an application supplied is escaped (control and format characters as
// \xHH or \u{HHHH}, quote and backslash with a backslash), so that it can
// neither end the line nor steer the terminal. The connector's token stays
// out of it.
QString registrationListLine(const Registration &registration, quint16 port);

// Text with every character that could steer a terminal or break a line escaped.
QString escapedForTerminal(const QString &text);

} // namespace Corvane::Loopback

#endif
