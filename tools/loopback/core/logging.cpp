// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "logging.h"

Q_LOGGING_CATEGORY(lcDistributor, "org.quarn.corvane.loopback.distributor", QtInfoMsg)
