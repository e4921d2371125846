// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_REGISTERARGUMENTS_H
#define CORVANE_LOOPBACK_REGISTERARGUMENTS_H

#include <QtCore/QString>

#include <optional>

namespace Corvane::Loopback {

// What an application asks for when it registers, on either road.
struct RegisterArguments
{
    QString service; // the application's well-known bus name, or its stand-in on the JVM road
    QString token;
    QString description;
    QString vapidKey; // empty when none came
};

// The value rules of the UnifiedPush protocols (protocolrules_p.h) applied to
// a registration, whether it comes from an application or from the store: a
// registration that breaks one is refused, never repaired. The service must
// be a well-known (not unique) bus name: the distributor calls the
// application by it, so that D-Bus activation can start it. On a refusal
// `problem` names the rule it broke (never the value).
std::optional<RegisterArguments> checkRegisterArguments(RegisterArguments arguments, QString *problem);

} // namespace Corvane::Loopback

#endif
