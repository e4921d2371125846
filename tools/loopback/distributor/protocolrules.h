// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_PROTOCOLRULES_H
#define CORVANE_LOOPBACK_PROTOCOLRULES_H

#include "protocolrules_p.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

namespace Corvane::Loopback {

// The value rules of the UnifiedPush protocols (protocolrules_p.h) are
// applied to everything a connector sends: a call that breaks one is
// refused, never repaired. The service must be a well-known (not unique) bus
// name: the distributor calls the application by it, so that D-Bus
// activation can start it.

struct RegisterArguments
{
    QString service;
    QString token;
    QString description;
    QString vapidKey; // empty when none came
};

// Each reads a Distributor2 argument dictionary key by key; on a refusal
// `problem` names the key and the rule it broke (never the value).
std::optional<RegisterArguments> parseRegisterArguments(const QVariantMap &args, QString *problem);
std::optional<QString> parseUnregisterArguments(const QVariantMap &args, QString *problem);

// The same rules for the positional Distributor1 call.
std::optional<RegisterArguments> checkRegisterArguments(RegisterArguments arguments, QString *problem);

} // namespace Corvane::Loopback

#endif
