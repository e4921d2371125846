// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "connector_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>

namespace Corvane {

static const QString clientGroup = QStringLiteral("Client");
static const QString tokenKey = QStringLiteral("Token");
static const QString endpointKey = QStringLiteral("Endpoint");
static const QString descriptionKey = QStringLiteral("Description");
static const QString vapidRequiredKey = QStringLiteral("VapidRequired");
static const QString vapidPublicKeyKey = QStringLiteral("VapidPublicKey");
static const QString publicKeyKey = QStringLiteral("ContentEncryptionPublicKey");
static const QString privateKeyKey = QStringLiteral("ContentEncryptionPrivateKey");
// Lower-case first letter: stored files have always used this spelling.
static const QString authSecretKey = QStringLiteral("contentEncryptionAuthSecret");

QString ConnectorPrivate::stateFilePath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
        + QLatin1String("/corvane-") + serviceName;
}

void ConnectorPrivate::loadPersistedState()
{
    QSettings settings(stateFilePath(), QSettings::IniFormat);
    settings.beginGroup(clientGroup);
    token = settings.value(tokenKey).toString();
    endpoint = settings.value(endpointKey).toString();
    description = settings.value(descriptionKey).toString();
    vapidRequired = settings.value(vapidRequiredKey, false).toBool();
    vapidPublicKey = settings.value(vapidPublicKeyKey).toString();

    const QByteArray publicKey = settings.value(publicKeyKey).toByteArray();
    const QByteArray privateKey = settings.value(privateKeyKey).toByteArray();
    const QByteArray authSecret = settings.value(authSecretKey).toByteArray();
    if (!publicKey.isEmpty() && !privateKey.isEmpty() && !authSecret.isEmpty())
        contentEncryption = ContentEncryption(publicKey, privateKey, authSecret);
}

// The file holds the private key. It is made owner-only before anything is
// written to it; QSettings writes through a temporary file that takes over
// the permissions of the file it replaces, so no write ever widens them.
static void makeOwnerOnly(const QString &path)
{
    constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
        | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QFile file(path);
    if (file.exists()) {
        if (file.permissions() & others)
            file.setPermissions(ownerOnly);
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly);
}

void ConnectorPrivate::storePersistedState()
{
    const QString path = stateFilePath();
    makeOwnerOnly(path);

    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(clientGroup);
    settings.setValue(tokenKey, token);
    settings.setValue(endpointKey, endpoint);
    settings.setValue(descriptionKey, description);
    settings.setValue(vapidRequiredKey, vapidRequired);
    settings.setValue(vapidPublicKeyKey, vapidPublicKey);
    if (contentEncryption.hasKeys()) {
        settings.setValue(publicKeyKey, contentEncryption.publicKey());
        settings.setValue(privateKeyKey, contentEncryption.privateKey());
        settings.setValue(authSecretKey, contentEncryption.authSecret());
    }
}

} // namespace Corvane
