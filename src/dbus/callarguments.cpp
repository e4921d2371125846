// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "callarguments_p.h"

#include "protocolrules_p.h"

namespace Corvane::DBus {

namespace {

// Turns a raw D-Bus method call into a ConnectorCall, or into nullopt with the reason in problem.
// The two readers differ in how they find and type-check the arguments: one by key in a
// dictionary, the other by position. Both then pass the filled call to checkCall, which applies
// the limits of ProtocolRules, so the same limits hold for either interface. The first check that
// fails ends the reading.
const QString NewEndpointMember = QStringLiteral("NewEndpoint");
const QString UnregisteredMember = QStringLiteral("Unregistered");
const QString MessageMember = QStringLiteral("Message");

// Returns false so that a check can set the reason and fail in one statement. It writes through
// problem without a test, so callers must pass a valid pointer.
bool fail(QString *problem, const QString &what)
{
    *problem = what;
    return false;
}

bool isString(const QVariant &value)
{
    // The exact type is compared because toString() converts: an integer 5 would otherwise pass as
    // "5".
    return value.metaType() == QMetaType::fromType<QString>();
}

using namespace ProtocolRules;

bool checkToken(const QString &token, QString *problem)
{
    if (token.isEmpty())
        return fail(problem, QStringLiteral("the token is empty"));
    if (!isToken(token))
        return fail(problem, QStringLiteral("the token is over %1 bytes").arg(maxTokenBytes));
    return true;
}

bool checkEndpoint(const QString &endpoint, QString *problem)
{
    // The limit is in UTF-8 bytes, while QString::size() counts UTF-16 units: "é" is one unit but
    // two bytes.
    if (endpoint.toUtf8().size() > maxEndpointBytes)
        return fail(problem, QStringLiteral("the endpoint is over %1 bytes").arg(maxEndpointBytes));
    if (!isEndpoint(endpoint))
        return fail(problem, QStringLiteral("the endpoint is not an http or https URL"));
    return true;
}

bool checkMessage(const QByteArray &message, QString *problem)
{
    if (message.isEmpty())
        return fail(problem, QStringLiteral("the message is empty"));
    if (!isMessage(message))
        return fail(problem, QStringLiteral("the message is over %1 bytes").arg(maxMessageBytes));
    return true;
}

// A required string entry of a dictionary.
bool takeString(const QVariantMap &arguments, const QString &key, QString *value, QString *problem)
{
    const auto entry = arguments.constFind(key);
    // The end test must come first, as the end iterator cannot be dereferenced. On failure, value
    // is left untouched.
    if (entry == arguments.cend() || !isString(*entry))
        return fail(problem, QStringLiteral("no string \"%1\"").arg(key));
    *value = entry->toString();
    return true;
}

bool checkCall(const ConnectorCall &call, QString *problem)
{
    // Checked first for every kind, so a call with both a bad token and a bad endpoint reports the
    // token.
    if (!checkToken(call.token, problem))
        return false;
    switch (call.kind) {
    case ConnectorCall::NewEndpoint:
        return checkEndpoint(call.endpoint, problem);
    case ConnectorCall::Message:
        return checkMessage(call.message, problem);
    case ConnectorCall::Unregistered:
        break;
    }
    return true;
}

} // namespace

// Keys that are not asked for are ignored, so a dictionary with extra entries is still accepted.
std::optional<ConnectorCall> readConnector2Call(const QString &member, const QVariantMap &arguments,
                                                QString *problem)
{
    ConnectorCall call;
    if (!takeString(arguments, QStringLiteral("token"), &call.token, problem))
        return std::nullopt;
    if (member == NewEndpointMember) {
        call.kind = ConnectorCall::NewEndpoint;
        if (!takeString(arguments, QStringLiteral("endpoint"), &call.endpoint, problem))
            return std::nullopt;
    } else if (member == UnregisteredMember) {
        call.kind = ConnectorCall::Unregistered;
    } else if (member == MessageMember) {
        call.kind = ConnectorCall::Message;
        const QVariant message = arguments.value(QStringLiteral("message"));
        // A missing key gives an invalid QVariant, whose type differs too, so this one test covers
        // both missing and mistyped.
        if (message.metaType() != QMetaType::fromType<QByteArray>()) {
            fail(problem, QStringLiteral("no byte array \"message\""));
            return std::nullopt;
        }
        call.message = message.toByteArray();
        const auto id = arguments.constFind(QStringLiteral("id"));
        // The id is optional: without it messageId stays empty, but one of another type rejects
        // the call.
        if (id != arguments.cend()) {
            if (!isString(*id)) {
                fail(problem, QStringLiteral("\"id\" is not a string"));
                return std::nullopt;
            }
            call.messageId = id->toString();
        }
    } else {
        fail(problem, QStringLiteral("no such method"));
        return std::nullopt;
    }
    if (!checkCall(call, problem))
        return std::nullopt;
    return call;
}

std::optional<ConnectorCall> readConnector1Call(const QString &member,
                                                const QVariantList &arguments, QString *problem)
{
    // Each member's argument types, as the interface declares them.
    auto typesAre = [&](std::initializer_list<QMetaType> types) {
        // Comparing the counts first keeps at(i) below in range.
        if (arguments.size() != qsizetype(types.size()))
            return false;
        qsizetype i = 0;
        for (const QMetaType type : types) {
            if (arguments.at(i++).metaType() != type)
                return false;
        }
        return true;
    };
    const QMetaType string = QMetaType::fromType<QString>();
    const QMetaType bytes = QMetaType::fromType<QByteArray>();

    ConnectorCall call;
    // Name and types are matched together, so a known member with the wrong arguments, such as
    // Message with only two, ends in the last branch.
    if (member == NewEndpointMember && typesAre({string, string})) {
        call.kind = ConnectorCall::NewEndpoint;
        call.endpoint = arguments.at(1).toString();
    } else if (member == UnregisteredMember && typesAre({string})) {
        call.kind = ConnectorCall::Unregistered;
    } else if (member == MessageMember && typesAre({string, bytes, string})) {
        call.kind = ConnectorCall::Message;
        call.message = arguments.at(1).toByteArray();
        call.messageId = arguments.at(2).toString();
    } else {
        fail(problem, QStringLiteral("no such method with these argument types"));
        return std::nullopt;
    }
    // Safe only after the branches above: each accepted signature starts with a string, so index 0
    // exists.
    call.token = arguments.at(0).toString();
    if (!checkCall(call, problem))
        return std::nullopt;
    return call;
}

} // namespace Corvane::DBus
