// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "testregistrationrecord_p.h"

#include "logging_p.h"

#include <Corvane/connector.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>

#include <cstdio>

#include <unistd.h>

namespace Corvane {

namespace {

const QString clientGroup = QStringLiteral("Client");
const QString tokenKey = QStringLiteral("Token");
const QString vapidKey = QStringLiteral("VapidPublicKey");
const QString descriptionKey = QStringLiteral("Description");
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A connector's state file is "corvane-" and its service name; the record's
// name has no dash, so that no service name gives it.
QString stateFileName(const QString &service)
{
    return QStringLiteral("corvane-") + service;
}

bool makeOwnerOnlyDirectories(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return true;
    if (info.exists() || info.isSymLink() || !makeOwnerOnlyDirectories(info.absolutePath()))
        return false;
    return QDir().mkdir(path, ownerOnly | QFileDevice::ExeOwner);
}

// Replaces the file at path (a symlink there is replaced, never followed) in
// one step: a crash leaves the old text or the new one, never a part.
bool writeOwnerOnly(const QString &path, const QByteArray &text)
{
    if (!makeOwnerOnlyDirectories(QFileInfo(path).absolutePath()))
        return false;
    const QString temporary = path + QStringLiteral(".new");
    QFile::remove(temporary);
    QFile file(temporary);
    // Created owner-only: the state file comes to hold the test's private key.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
        return false;
    const bool written = file.write(text) == text.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!written || std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

QByteArray clientText(const QList<std::pair<QString, QString>> &entries)
{
    // Only values of the forms checked here are written: none needs quoting.
    QByteArray text = "[" + clientGroup.toLatin1() + "]\n";
    for (const auto &[key, value] : entries)
        text += key.toLatin1() + '=' + value.toLatin1() + '\n';
    return text;
}

bool isToken(const QString &token)
{
    return !QUuid::fromString(token).isNull() && token.size() == 36;
}

// An uncompressed P-256 point in base64url, as VapidKeyPair gives it.
bool isVapidPublicKey(const QString &key)
{
    const auto decoded = QByteArray::fromBase64Encoding(
            key.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                    | QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 65 && decoded.decoded.at(0) == 0x04 && key.size() == 87;
}

} // namespace

TestRegistration TestRegistration::make(const QString &vapidPublicKey)
{
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), vapidPublicKey};
}

QString TestRegistrationRecord::serviceName()
{
    return QStringLiteral("corvane-self-test");
}

QString TestRegistrationRecord::findStateDirectory()
{
    // The folder depends on the road (and on a desktop on the application's
    // names), and only the library knows which road it is on: a connector of
    // a service of its own, made from a file that holds nothing to register,
    // shows which folder it reads.
    const QString probeService = serviceName() + QStringLiteral("-probe");
    QStringList candidates{QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
                           QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)};
    candidates.removeDuplicates();
    const QString marker = QString::number(QRandomGenerator::system()->generate64(), 16);
    QString found;
    for (const QString &directory : std::as_const(candidates)) {
        // The folders the probe makes go again where it fails.
        QString firstMade = directory;
        while (!QFileInfo::exists(QFileInfo(firstMade).absolutePath()))
            firstMade = QFileInfo(firstMade).absolutePath();
        const bool made = !QFileInfo::exists(firstMade);
        const QString probe = directory + QLatin1Char('/') + stateFileName(probeService);
        const bool reads = writeOwnerOnly(probe, clientText({{vapidKey, marker}}))
                && Connector(probeService).vapidPublicKey() == marker;
        QFile::remove(probe);
        if (reads) {
            found = directory;
            break;
        }
        for (QString folder = directory; made && folder.size() >= firstMade.size();
             folder = QFileInfo(folder).absolutePath()) {
            if (!QDir().rmdir(folder))
                break;
        }
    }
    if (found.isEmpty())
        qCWarning(lcSelfTest, "Found no folder of state files to keep the test registration in");
    return found;
}

TestRegistrationRecord::TestRegistrationRecord(const QString &stateDirectory)
    : m_recordPath(stateDirectory + QStringLiteral("/corvane.selftest"))
    , m_stateFilePath(stateDirectory + QLatin1Char('/') + stateFileName(serviceName()))
{
}

std::optional<TestRegistration> TestRegistrationRecord::load() const
{
    const QFileInfo info(m_recordPath);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    TestRegistration registration;
    if (info.isFile() && !info.isSymLink()) {
        const QSettings settings(m_recordPath, QSettings::IniFormat);
        registration.token = settings.value(clientGroup + QLatin1Char('/') + tokenKey).toString();
        registration.vapidPublicKey = settings.value(clientGroup + QLatin1Char('/') + vapidKey).toString();
    }
    if (isToken(registration.token) && isVapidPublicKey(registration.vapidPublicKey))
        return registration;
    const bool removed = QFile::remove(m_recordPath);
    qCWarning(lcSelfTest).noquote().nospace() << (removed ? "Removed " : "Ignored ") << m_recordPath
                                              << ": it is not a record of a test registration";
    return std::nullopt;
}

bool TestRegistrationRecord::save(const TestRegistration &registration) const
{
    // The record first: a connector file without it would register a token
    // that nothing remembers.
    const std::pair<QString, QByteArray> files[] = {
        {m_recordPath, clientText({{tokenKey, registration.token}, {vapidKey, registration.vapidPublicKey}})},
        {m_stateFilePath, clientText({{tokenKey, registration.token},
                                      {vapidKey, registration.vapidPublicKey},
                                      {descriptionKey, QStringLiteral("Push self-test")}})},
    };
    for (const auto &[path, text] : files) {
        if (!writeOwnerOnly(path, text)) {
            qCWarning(lcSelfTest).noquote().nospace() << "Could not write " << path;
            return false;
        }
    }
    return true;
}

void TestRegistrationRecord::remove() const
{
    for (const QString &path : {m_stateFilePath, m_recordPath}) {
        if (QFileInfo(path).isSymLink() || QFileInfo::exists(path)) {
            if (!QFile::remove(path))
                qCWarning(lcSelfTest).noquote().nospace() << "Could not remove " << path;
        }
    }
}

} // namespace Corvane
