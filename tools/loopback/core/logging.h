// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_LOGGING_H
#define CORVANE_LOOPBACK_LOGGING_H

#include <QtCore/QLoggingCategory>

// One line per event; tokens, endpoint secrets and message contents never
// appear in it.
Q_DECLARE_LOGGING_CATEGORY(lcDistributor)

#endif
