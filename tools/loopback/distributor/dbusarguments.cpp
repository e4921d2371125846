// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "dbusarguments.h"

#include "protocolrules_p.h"

using namespace Qt::StringLiterals;

namespace Corvane::Loopback {

namespace {

// Turns untyped D-Bus dictionaries into checked arguments in two stages: readString() settles
// presence and type, then the protocol's rules judge the values. The first refusal ends the parse
// with nullopt and its reason in `problem`.
enum class Presence { Required, Optional };

// A missing optional key leaves `value` empty; a present key of another type
// is a refusal as much as a missing required one.
bool readString(const QVariantMap &args, const QString &key, Presence presence, QString *value, QString *problem)
{
    const auto found = args.constFind(key);
    if (found == args.constEnd()) {
        if (presence == Presence::Optional)
            return true;
        *problem = u"no key \"%1\""_s.arg(key);
        return false;
    }
    // The type is compared first because toString() would also accept a number, turning 5 into
    // "5".
    if (found->metaType() != QMetaType::fromType<QString>()) {
        *problem = u"key \"%1\" is not a string"_s.arg(key);
        return false;
    }
    *value = found->toString();
    return true;
}

} // namespace

std::optional<RegisterArguments> parseRegisterArguments(const QVariantMap &args, QString *problem)
{
    RegisterArguments arguments;
    // The || chain stops at the first refusal, so `problem` describes the earliest bad key in this
    // order.
    if (!readString(args, u"service"_s, Presence::Required, &arguments.service, problem)
        || !readString(args, u"token"_s, Presence::Required, &arguments.token, problem)
        || !readString(args, u"description"_s, Presence::Optional, &arguments.description, problem)
        || !readString(args, u"vapid"_s, Presence::Optional, &arguments.vapidKey, problem))
        return std::nullopt;
    // readString() leaves vapidKey empty both for an absent key and for an empty string.
    // contains() separates them: leaving vapid out passes, while vapid "" is refused.
    if (args.contains(u"vapid"_s) && arguments.vapidKey.isEmpty()) {
        *problem = u"vapid is empty"_s;
        return std::nullopt;
    }
    return checkRegisterArguments(std::move(arguments), problem);
}

std::optional<QString> parseUnregisterArguments(const QVariantMap &args, QString *problem)
{
    QString token;
    if (!readString(args, u"token"_s, Presence::Required, &token, problem))
        return std::nullopt;
    if (!ProtocolRules::isToken(token)) {
        *problem = u"token is empty or over %1 bytes"_s.arg(ProtocolRules::maxTokenBytes);
        return std::nullopt;
    }
    return token;
}

} // namespace Corvane::Loopback
