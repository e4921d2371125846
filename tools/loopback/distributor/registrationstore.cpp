// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "registrationstore.h"

#include "protocolrules.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>

using namespace Qt::StringLiterals;

namespace Corvane::Loopback {

namespace {

// Keeps the port and the registrations in one JSON file, which load() reads whole and save()
// replaces whole. toJson() and registrationFromJson() mirror each other, so a field added to one
// needs its counterpart in the other. Loading is all or nothing: an unreadable file, another
// format number or a single bad entry gives an error, not a partial state. Raising formatVersion
// therefore makes load() refuse files already written.
constexpr int formatVersion = 1;
// Mode 0600; save() adds the execute bit for a directory it creates, which makes 0700.
constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The URL alphabet without padding: the single byte 0xFF becomes "_w", where plain base64 has
// "/w==".
QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Gives nullopt for a value that is no string or holds a character outside the alphabet. An empty
// string decodes to an empty array, so callers check the size themselves.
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

QJsonObject toJson(const Registration &registration)
{
    QJsonArray kept;
    for (const KeptMessage &message : registration.kept) {
        kept.append(QJsonObject{
            {u"id"_s, message.id},
            {u"body"_s, base64Url(message.body)},
            {u"expires"_s, message.expires.toMSecsSinceEpoch()},
        });
    }
    return QJsonObject{
        {u"token"_s, registration.token},
        {u"service"_s, registration.service},
        {u"description"_s, registration.description},
        {u"vapid"_s, registration.vapidKey},
        {u"protocol"_s, registration.protocolVersion},
        {u"secret"_s, registration.secret},
        {u"kept"_s, kept},
    };
}

// Everything read back passes the same rules as when it first came in.
std::optional<Registration> registrationFromJson(const QJsonObject &object)
{
    // A missing key or one of the wrong type reads as an empty string or 0, which the checks below
    // then judge; a missing protocol becomes 0, for instance, and is refused.
    Registration registration;
    registration.token = object.value(u"token"_s).toString();
    registration.service = object.value(u"service"_s).toString();
    registration.description = object.value(u"description"_s).toString();
    registration.vapidKey = object.value(u"vapid"_s).toString();
    registration.protocolVersion = object.value(u"protocol"_s).toInt();
    registration.secret = object.value(u"secret"_s).toString();
    QString problem;
    // The secret is measured after decoding: 27 characters give 20 bytes and pass, 26 give 19 and
    // do not.
    const bool valid = checkRegisterArguments({registration.service, registration.token,
                                               registration.description, registration.vapidKey}, &problem)
        && (registration.protocolVersion == 1 || registration.protocolVersion == 2)
        && fromBase64Url(registration.secret).value_or(QByteArray()).size() >= 20;
    if (!valid)
        return std::nullopt;
    for (const QJsonValue &value : object.value(u"kept"_s).toArray()) {
        const QJsonObject message = value.toObject();
        const auto body = fromBase64Url(message.value(u"body"_s));
        const QString id = message.value(u"id"_s).toString();
        // One bad message refuses the whole registration. Expiry times are only checked for being
        // numbers, so messages already past theirs are loaded too.
        if (!body || body->isEmpty() || id.isEmpty() || !message.value(u"expires"_s).isDouble())
            return std::nullopt;
        registration.kept.append({id, *body,
            QDateTime::fromMSecsSinceEpoch(qint64(message.value(u"expires"_s).toDouble()), Qt::UTC)});
    }
    // Exactly 100 kept messages still pass.
    if (registration.kept.size() > Registration::maxKeptMessages)
        return std::nullopt;
    return registration;
}

} // namespace

RegistrationStore::RegistrationStore(QString path)
    : m_path(std::move(path))
{
}

QString RegistrationStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + u"/corvane-loopback-distributor/registrations.json"_s;
}

std::optional<StoredState> RegistrationStore::load(QString *error) const
{
    QFile file(m_path);
    // No file is the normal first start, not an error, and gives a default state.
    if (!file.exists())
        return StoredState();
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"cannot read %1: %2"_s.arg(m_path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    const QJsonObject root = document.object();
    // A missing or non-numeric port becomes -1 and fails the range test below, whereas a stored 0
    // is accepted.
    const int port = root.value(u"port"_s).toInt(-1);
    if (parseError.error != QJsonParseError::NoError || root.value(u"format"_s).toInt() != formatVersion
        || port < 0 || port > 65535) {
        *error = u"%1 is damaged or of another format; move it away to start afresh"_s.arg(m_path);
        return std::nullopt;
    }
    StoredState state;
    state.port = quint16(port);
    for (const QJsonValue &value : root.value(u"registrations"_s).toArray()) {
        auto registration = registrationFromJson(value.toObject());
        // Skipping the entry instead would lose it for good at the next save, which writes only
        // what was loaded.
        if (!registration) {
            *error = u"%1 holds a damaged registration; move it away to start afresh"_s.arg(m_path);
            return std::nullopt;
        }
        state.registrations.append(std::move(*registration));
    }
    return state;
}

bool RegistrationStore::save(const StoredState &state, QString *error) const
{
    const QFileInfo info(m_path);
    QDir directory = info.dir();
    // Only a directory created here gets its permissions set; an existing one keeps those it has.
    if (!directory.exists() && (!directory.mkpath(u"."_s)
            || !QFile::setPermissions(directory.path(), ownerOnly | QFileDevice::ExeOwner))) {
        *error = u"cannot create %1"_s.arg(directory.path());
        return false;
    }
    // QSaveFile gives its temporary file the permissions of the file it
    // replaces, so the first file is made owner-only before anything is in it.
    if (!info.exists()) {
        // NewOnly makes the open fail if the file has appeared since the check. The handle closes
        // at the end of this block, before QSaveFile opens the path.
        QFile first(m_path);
        if (!first.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly)) {
            *error = u"cannot create %1: %2"_s.arg(m_path, first.errorString());
            return false;
        }
    }

    QJsonArray registrations;
    for (const Registration &registration : state.registrations)
        registrations.append(toJson(registration));
    const QJsonObject root{
        {u"format"_s, formatVersion},
        {u"port"_s, int(state.port)},
        {u"registrations"_s, registrations},
    };

    QSaveFile file(m_path);
    // The steps run in this order and stop at the first failure. The new content sits in a
    // temporary file until commit() renames it over the old one, so a failure before that leaves
    // the previous file intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0
        || !file.setPermissions(ownerOnly) || !file.commit()) {
        *error = u"cannot write %1: %2"_s.arg(m_path, file.errorString());
        return false;
    }
    return true;
}

} // namespace Corvane::Loopback
