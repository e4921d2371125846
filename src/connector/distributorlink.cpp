// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "distributorlink_p.h"

namespace Corvane {

DistributorLink::~DistributorLink() = default;

} // namespace Corvane
