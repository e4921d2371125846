// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "legacyfile.h"

#include "distributorlimits.h"
#include "logging.h"
#include "registerarguments.h"
#include "registrationstore.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace Corvane::Loopback {

namespace {

// Converts a JSON file kept by an earlier program into a StoredState. readLegacyFile picks one of
// two layouts by whether the root has a "format" key, and builds each registration with the
// matching helper; both helpers put their result through isValid. A single invalid entry rejects
// the whole file with a one-line error, whereas valid entries beyond the limits are only left out,
// by keepWithinLimits as the last step. The file itself is only read.
constexpr int distributorFormat = 1;
// The distributor's file held at most 256 registrations of 100 messages of
// 4 KiB, in base64: anything much larger is not one of its files.
constexpr qint64 maxFileSize = 256 * 1024 * 1024;

// Nullopt means not a string (a missing key included) or not base64url. An empty string decodes to
// an empty array, so callers that need content must check the size themselves.
std::optional<QByteArray> fromBase64Url(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

// The secret is measured in decoded bytes: 27 unpadded characters give 20 bytes and pass, 26 give
// 19 and fail. One that does not decode counts as 0 bytes.
bool isValid(const Registration &registration)
{
    QString problem;
    return checkRegisterArguments({registration.service, registration.token, registration.description,
                                   registration.vapidKey}, &problem)
        && (registration.protocolVersion == 1 || registration.protocolVersion == 2)
        && fromBase64Url(registration.secret).value_or(QByteArray()).size() >= 20;
}

// Absent keys read as an empty string or 0 and are left to isValid; a missing "protocol", for one,
// becomes 0 and is refused.
std::optional<Registration> fromDistributorFile(const QJsonObject &object, qint64 now)
{
    Registration registration;
    registration.token = object.value(u"token"_s).toString();
    registration.service = object.value(u"service"_s).toString();
    registration.description = object.value(u"description"_s).toString();
    registration.vapidKey = object.value(u"vapid"_s).toString();
    registration.protocolVersion = object.value(u"protocol"_s).toInt();
    registration.secret = object.value(u"secret"_s).toString();
    registration.lastActive = now;
    if (!isValid(registration))
        return std::nullopt;
    for (const QJsonValue &value : object.value(u"kept"_s).toArray()) {
        const QJsonObject message = value.toObject();
        const auto body = fromBase64Url(message.value(u"body"_s));
        const QString id = message.value(u"id"_s).toString();
        if (!body || body->isEmpty() || id.isEmpty() || !message.value(u"expires"_s).isDouble())
            return std::nullopt;
        registration.kept.append({id, *body, qint64(message.value(u"expires"_s).toDouble())});
    }
    return registration;
}

// The token is the entry's key in the root object, and the service comes from the caller. The
// protocol version keeps the default of Registration, which must be 1 or 2 for isValid to accept
// it.
std::optional<Registration> fromDemoFile(const QString &token, const QJsonValue &value, const QString &service,
                                         qint64 now)
{
    const QJsonObject entry = value.toObject();
    Registration registration;
    registration.token = token;
    registration.service = service;
    registration.secret = entry.value(u"urlToken"_s).toString();
    registration.vapidKey = entry.value(u"vapidPublicKey"_s).toString();
    registration.lastActive = now;
    if (!isValid(registration))
        return std::nullopt;
    return registration;
}

// What the distributor would have taken had the registrations and messages
// come one by one, in the file's order: the rest is left out, with one line
// that says how much, rather than stopping the start.
void keepWithinLimits(StoredState &state, const QString &path)
{
    using namespace Limits;
    QHash<QString, int> ofService;
    qint64 keptBytes = 0;
    qsizetype droppedRegistrations = 0;
    qsizetype droppedMessages = 0;
    QList<Registration> kept;
    for (Registration &registration : state.registrations) {
        // Tested before adding, so a service's 17th registration is the first dropped. The loop
        // goes on, since a later one of another service may still fit.
        if (kept.size() >= maxRegistrations || ofService.value(registration.service) >= maxRegistrationsPerApplication) {
            ++droppedRegistrations;
            droppedMessages += registration.kept.size();
            continue;
        }
        ++ofService[registration.service];
        QList<KeptMessage> messages;
        qint64 registrationBytes = 0;
        for (KeptMessage &message : registration.kept) {
            const qint64 size = message.body.size();
            // A body that lands exactly on a byte limit fits. With 200 KiB kept, a 60 KiB message
            // is skipped, yet a 50 KiB one after it is still taken.
            if (messages.size() >= maxKeptMessagesPerRegistration
                || registrationBytes + size > maxKeptBytesPerRegistration || keptBytes + size > maxKeptBytes) {
                ++droppedMessages;
                continue;
            }
            registrationBytes += size;
            keptBytes += size;
            messages.append(std::move(message));
        }
        // The old list holds moved-from messages by now, so it must be replaced before the
        // registration moves on.
        registration.kept = std::move(messages);
        kept.append(std::move(registration));
    }
    state.registrations = std::move(kept);
    if (droppedRegistrations || droppedMessages)
        qCWarning(lcDistributor, "importing %s: %lld registrations and %lld kept messages over the distributor's"
                  " limits left out", qUtf8Printable(path), qlonglong(droppedRegistrations),
                  qlonglong(droppedMessages));
}

} // namespace

std::optional<StoredState> readLegacyFile(const LegacyFile &legacy, qint64 now, QString *error)
{
    QFile file(legacy.path);
    // No file is a success with nothing to import, unlike nullopt, which comes with an error.
    if (!file.exists())
        return StoredState();
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileSize) {
        *error = u"cannot read %1: %2"_s.arg(legacy.path, file.errorString());
        return std::nullopt;
    }
    const QString damaged = u"%1 is damaged or of another format; move it away to start afresh"_s.arg(legacy.path);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = damaged;
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    StoredState state;
    if (root.contains(u"format"_s)) {
        // A missing or non-integer port becomes -1 and is refused; 0 passes. The range check keeps
        // the cast to quint16 lossless.
        const int port = root.value(u"port"_s).toInt(-1);
        if (root.value(u"format"_s).toInt() != distributorFormat || port < 0 || port > 65535) {
            *error = damaged;
            return std::nullopt;
        }
        state.port = quint16(port);
        for (const QJsonValue &value : root.value(u"registrations"_s).toArray()) {
            auto registration = fromDistributorFile(value.toObject(), now);
            if (!registration) {
                *error = u"%1 holds a damaged registration; move it away to start afresh"_s.arg(legacy.path);
                return std::nullopt;
            }
            state.registrations.append(std::move(*registration));
        }
        keepWithinLimits(state, legacy.path);
        return state;
    }
    // This layout names no service, so without one from the caller its entries cannot be
    // attributed.
    if (legacy.service.isEmpty()) {
        *error = damaged;
        return std::nullopt;
    }
    // QJsonObject iterates in key order and all entries share one service, so above 16 the tokens
    // that sort first are kept.
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        auto registration = fromDemoFile(it.key(), it.value(), legacy.service, now);
        if (!registration) {
            *error = u"%1 holds a damaged registration; move it away to start afresh"_s.arg(legacy.path);
            return std::nullopt;
        }
        state.registrations.append(std::move(*registration));
    }
    keepWithinLimits(state, legacy.path);
    return state;
}

} // namespace Corvane::Loopback
