// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "connector_p.h"
#include "logging_p.h"
#include "privatefile_p.h"
#include "protocolrules_p.h"
#include "settingstext_p.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

#include <optional>

#include <sys/stat.h>

namespace Corvane {

using PrivateFile::Kind;

static const QString clientGroup = QStringLiteral("Client");
static const QString tokenKey = QStringLiteral("Token");
static const QString endpointKey = QStringLiteral("Endpoint");
static const QString descriptionKey = QStringLiteral("Description");
static const QString vapidRequiredKey = QStringLiteral("VapidRequired");
static const QString vapidPublicKeyKey = QStringLiteral("VapidPublicKey");
// Which distributor the registration is with; files of earlier versions have
// none, and theirs is the one in use.
static const QString distributorKey = QStringLiteral("Distributor");
static const QString publicKeyKey = QStringLiteral("ContentEncryptionPublicKey");
static const QString privateKeyKey = QStringLiteral("ContentEncryptionPrivateKey");
// Lower-case first letter: stored files have always used this spelling.
static const QString authSecretKey = QStringLiteral("contentEncryptionAuthSecret");

namespace {

QString inClient(const QString &key)
{
    return clientGroup + QLatin1Char('/') + key;
}

void warnNotWritten(const QString &path)
{
    qCWarning(logCategory).nospace() << "Could not write the state file " << path;
}

// QSettings looks a key up in its normal form: no empty part, no "/" at
// either end. A damaged file can hold another form, which QSettings lists
// but cannot read (or reads as another key): it has no value to keep.
bool isLookedUpAsItself(const QString &key)
{
    return !key.isEmpty() && !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/'))
        && !key.contains(QLatin1String("//"));
}

// Every entry of a file that QSettings can look up.
QVariantMap readableSettings(const QSettings &file)
{
    QVariantMap settings;
    for (const QString &key : file.allKeys()) {
        if (isLookedUpAsItself(key))
            settings.insert(key, file.value(key));
    }
    return settings;
}

// What the file is to hold: what it holds (the key entries while the
// connector has no usable key material, entries of other versions), with the
// connector's own entries set.
QVariantMap settingsToStore(const ConnectorPrivate &d, QVariantMap settings)
{
    settings.insert(inClient(tokenKey), d.token);
    settings.insert(inClient(endpointKey), d.endpoint);
    settings.insert(inClient(descriptionKey), d.description);
    settings.insert(inClient(vapidRequiredKey), d.vapidRequired);
    settings.insert(inClient(vapidPublicKeyKey), d.vapidPublicKey);
    if (!d.token.isEmpty() && !d.registrationDistributor.isEmpty())
        settings.insert(inClient(distributorKey), d.registrationDistributor);
    else
        settings.remove(inClient(distributorKey));
    if (d.contentEncryption.hasKeys()) {
        settings.insert(inClient(publicKeyKey), d.contentEncryption.publicKey());
        settings.insert(inClient(privateKeyKey), d.contentEncryption.privateKey());
        settings.insert(inClient(authSecretKey), d.contentEncryption.authSecret());
    }
    return settings;
}

} // namespace

QString ConnectorPrivate::stateFilePath() const
{
    // QSettings cleans the path (it takes QFileInfo's absolute path), so ".."
    // and "/" in a service name lead elsewhere; every step here and the
    // removal must name that same file.
    return QFileInfo(stateFileDirectory() + QLatin1String("/corvane-") + serviceName).absoluteFilePath();
}

void ConnectorPrivate::loadPersistedState()
{
    const QString path = stateFilePath();
    // Taken before the file is read: one changed after has another version.
    const QByteArray version = PrivateFile::versionAt(path);
    std::optional<QByteArray> text;
    switch (PrivateFile::kindAt(path)) {
    case Kind::Missing:
        return;
    case Kind::Other:
        // Checked before QSettings opens it: reading a FIFO would block for good.
        qCWarning(logCategory).nospace()
            << "Not reading the state file " << path << ": it is not a regular file";
        return;
    case Kind::Regular: {
        // A file written wider by someone else must not stay readable until
        // the next write.
        const PrivateFile::OwnerOnlyFile file(path);
        if (!file.isOpen()) {
            qCWarning(logCategory).nospace()
                << "Could not make the state file " << path << " owner-only";
        }
        text = file.readAll();
        ++stateFileReads;
        break;
    }
    }

    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(clientGroup);
    // Every registration under a token over the protocols' limit (edited by
    // hand, or stored by another program) would be refused: the connector
    // starts afresh, with its keys.
    const QString storedToken = settings.value(tokenKey).toString();
    const bool tokenUsable = storedToken.isEmpty() || ProtocolRules::isToken(storedToken);
    if (!tokenUsable) {
        qCWarning(logCategory).nospace()
            << "Not using the registration in the state file " << path << ": its token is longer than "
            << ProtocolRules::maxTokenBytes << " bytes";
    }
    setToken(tokenUsable ? storedToken : QString());
    endpoint = tokenUsable ? settings.value(endpointKey).toString() : QString();
    registrationDistributor = tokenUsable ? settings.value(distributorKey).toString() : QString();
    description = settings.value(descriptionKey).toString();
    vapidRequired = settings.value(vapidRequiredKey, false).toBool();
    vapidPublicKey = settings.value(vapidPublicKeyKey).toString();

    const QByteArray publicKey = settings.value(publicKeyKey).toByteArray();
    const QByteArray privateKey = settings.value(privateKeyKey).toByteArray();
    const QByteArray authSecret = settings.value(authSecretKey).toByteArray();
    if (!publicKey.isEmpty() && !privateKey.isEmpty() && !authSecret.isEmpty())
        contentEncryption = ContentEncryption(publicKey, privateKey, authSecret);
    settings.endGroup();
    if (text)
        fileState = {version, readableSettings(settings), *text};
}

void ConnectorPrivate::storePersistedState()
{
    // Keys handed out but not stored would be gone after a restart: a write
    // that fails keeps the old file and says so. One that would change
    // nothing does not happen; while the file is the one last read or
    // written, that is known without reading it.
    const QString path = stateFilePath();
    const QByteArray version = PrivateFile::versionAt(path);
    // (While none is known, its text is empty, which no settings' text is.)
    if (version == fileState.version
        && SettingsText::iniText(settingsToStore(*this, fileState.settings)) == fileState.text)
        return;

    // Only a regular file is replaced: a symlink is never followed.
    mode_t mode = S_IRUSR | S_IWUSR;
    std::optional<QByteArray> stored;
    switch (PrivateFile::kindAt(path)) {
    case Kind::Missing:
        // A name that ends in "/" names a directory, never a file.
        if (path.endsWith(QLatin1Char('/'))
            || !PrivateFile::makeDirectories(QFileInfo(path).absolutePath())) {
            warnNotWritten(path);
            return;
        }
        break;
    case Kind::Other:
        qCWarning(logCategory).nospace()
            << "Not writing the state file " << path << ": it is not a regular file";
        return;
    case Kind::Regular: {
        const PrivateFile::OwnerOnlyFile file(path);
        if (!file.isOpen()) {
            qCWarning(logCategory).nospace()
                << "Not writing the state file " << path << ": it cannot be made owner-only";
            return;
        }
        stored = file.readAll();
        ++stateFileReads;
        if (!stored) {
            warnNotWritten(path);
            return;
        }
        mode = file.mode();
        break;
    }
    }

    const QVariantMap settings =
        settingsToStore(*this, stored ? readableSettings(QSettings(path, QSettings::IniFormat)) : QVariantMap());
    const QByteArray text = SettingsText::iniText(settings);
    if (stored != text && !PrivateFile::replace(path, text, mode)) {
        warnNotWritten(path);
        return;
    }
    fileState = {stored == text ? version : PrivateFile::versionAt(path), settings, text};
}

void ConnectorPrivate::removePersistedState()
{
    const QString path = stateFilePath();
    const bool removed = PrivateFile::remove(path);
    qCDebug(logCategory) << "Removing" << path << removed;
    if (!removed)
        qCWarning(logCategory).nospace() << "Could not remove the state file " << path;
}

} // namespace Corvane
