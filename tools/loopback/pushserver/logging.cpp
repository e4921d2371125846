// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "logging_p.h"

namespace Corvane::Loopback {

Q_LOGGING_CATEGORY(pushLog, "org.quarn.corvane.loopback", QtInfoMsg)

} // namespace Corvane::Loopback
