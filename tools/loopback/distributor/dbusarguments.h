// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_DBUSARGUMENTS_H
#define CORVANE_LOOPBACK_DBUSARGUMENTS_H

#include "registerarguments.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

namespace Corvane::Loopback {

// Each reads a Distributor2 argument dictionary key by key and applies the
// protocol's rules (checkRegisterArguments); on a refusal `problem` names the
// key and the rule it broke (never the value).
std::optional<RegisterArguments> parseRegisterArguments(const QVariantMap &args, QString *problem);
std::optional<QString> parseUnregisterArguments(const QVariantMap &args, QString *problem);

} // namespace Corvane::Loopback

#endif
