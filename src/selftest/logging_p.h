// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane push self-test
// library. It may change from version to version without notice.

#ifndef CORVANE_SELFTEST_LOGGING_P_H
#define CORVANE_SELFTEST_LOGGING_P_H

#include <QtCore/QLoggingCategory>

namespace Corvane {

// "org.quarn.corvane.selftest": never endpoints (capability URLs), tokens or keys.
Q_DECLARE_LOGGING_CATEGORY(lcSelfTest)

} // namespace Corvane

#endif
