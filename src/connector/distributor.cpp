// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "distributor_p.h"

namespace Corvane {

Distributor::~Distributor() = default;

} // namespace Corvane
