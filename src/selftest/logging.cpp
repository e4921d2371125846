// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "logging_p.h"

namespace Corvane {

Q_LOGGING_CATEGORY(lcSelfTest, "org.quarn.corvane.selftest", QtInfoMsg)

} // namespace Corvane
