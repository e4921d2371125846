// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "registerarguments.h"

#include "protocolrules_p.h"

using namespace Qt::StringLiterals;

namespace Corvane::Loopback {

// Tests the values of a registration in a fixed order and hands them back unchanged when they
// pass. The first broken rule ends the chain, so `problem` names one rule even if several are
// broken. It is written only on a refusal, and must not be null.
std::optional<RegisterArguments> checkRegisterArguments(RegisterArguments arguments, QString *problem)
{
    if (!ProtocolRules::isWellKnownBusName(arguments.service))
        *problem = u"service is not a well-known bus name"_s;
    else if (!ProtocolRules::isToken(arguments.token))
        *problem = u"token is empty or over %1 bytes"_s.arg(ProtocolRules::maxTokenBytes);
    else if (!ProtocolRules::isDescription(arguments.description))
        *problem = u"description is over %1 bytes"_s.arg(ProtocolRules::maxDescriptionBytes);
    else if (!arguments.vapidKey.isEmpty() && !ProtocolRules::isVapidKey(arguments.vapidKey))
        *problem = u"vapid is not a base64url P-256 public key"_s;
    else
        return arguments;
    return std::nullopt;
}

} // namespace Corvane::Loopback
