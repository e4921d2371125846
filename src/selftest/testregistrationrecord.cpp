// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "testregistrationrecord_p.h"

#include "logging_p.h"
#include "privatefile_p.h"

#include <Corvane/connector.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>

#include <sys/stat.h>

namespace Corvane {

namespace {

const QString clientGroup = QStringLiteral("Client");
const QString tokenKey = QStringLiteral("Token");
const QString vapidKey = QStringLiteral("VapidPublicKey");
const QString descriptionKey = QStringLiteral("Description");

// A connector's state file is "corvane-" and its service name; the record's
// name has no dash, so that no service name gives it.
QString stateFileName(const QString &service)
{
    return QStringLiteral("corvane-") + service;
}

QByteArray clientText(const QList<std::pair<QString, QString>> &entries)
{
    // Only values of the forms checked here are written: none needs quoting.
    QByteArray text = "[" + clientGroup.toLatin1() + "]\n";
    for (const auto &[key, value] : entries)
        text += key.toLatin1() + '=' + value.toLatin1() + '\n';
    return text;
}

// Owner-only, as the connectors write their state files: the connector's
// comes to hold the test's private key.
bool writeOwnerOnly(const QString &path, const QByteArray &text)
{
    return PrivateFile::makeDirectories(QFileInfo(path).absolutePath())
        && PrivateFile::replace(path, text, S_IRUSR | S_IWUSR);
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
