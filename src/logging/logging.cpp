// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "logging_p.h"

namespace Corvane {

// Q_LOGGING_CATEGORY constructs the category once, thread-safely, on first use.
Q_LOGGING_CATEGORY(logCategory, "org.quarn.corvane.client", QtInfoMsg)

} // namespace Corvane
