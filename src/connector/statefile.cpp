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

// The connector's entries, as the file holds them once written: a
// distributor only with a token, keys only once there are some (until then
// the file's own stay).
QVariantMap ownEntries(const ConnectorPrivate &d)
{
    using SettingsText::storable;
    QVariantMap own{{inClient(tokenKey), storable(d.token)},
                    {inClient(endpointKey), storable(d.endpoint)},
                    {inClient(descriptionKey), storable(d.description)},
                    {inClient(vapidRequiredKey), QString::fromLatin1(d.vapidRequired ? "true" : "false")},
                    {inClient(vapidPublicKeyKey), storable(d.vapidPublicKey)}};
    if (!d.token.isEmpty() && !d.registrationDistributor.isEmpty())
        own.insert(inClient(distributorKey), storable(d.registrationDistributor));
    if (d.contentEncryption.hasKeys()) {
        own.insert(inClient(publicKeyKey), d.contentEncryption.publicKey());
        own.insert(inClient(privateKeyKey), d.contentEncryption.privateKey());
        own.insert(inClient(authSecretKey), d.contentEncryption.authSecret());
    }
    return own;
}

// What the file is to hold: whatever it holds, as QSettings would keep it
// (entries of other versions among them), with the connector's entries set.
QVariantMap withOwnEntries(QVariantMap settings, const QVariantMap &own)
{
    settings.remove(inClient(distributorKey));
    settings.insert(own);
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
    fileState = {};
    const QString path = stateFilePath();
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
    // Texts as the file holds them once written again (see settingstext_p.h).
    const auto stringAt = [&settings](const QString &key) {
        return SettingsText::storable(settings.value(key).toString());
    };
    setToken(tokenUsable ? SettingsText::storable(storedToken) : QString());
    endpoint = tokenUsable ? stringAt(endpointKey) : QString();
    registrationDistributor = tokenUsable ? stringAt(distributorKey) : QString();
    description = stringAt(descriptionKey);
    vapidRequired = settings.value(vapidRequiredKey, false).toBool();
    vapidPublicKey = stringAt(vapidPublicKeyKey);

    const QByteArray publicKey = settings.value(publicKeyKey).toByteArray();
    const QByteArray privateKey = settings.value(privateKeyKey).toByteArray();
    const QByteArray authSecret = settings.value(authSecretKey).toByteArray();
    if (!publicKey.isEmpty() && !privateKey.isEmpty() && !authSecret.isEmpty())
        contentEncryption = ContentEncryption(publicKey, privateKey, authSecret);
    settings.endGroup();
    if (text)
        fileState = {PrivateFile::versionAt(path), ownEntries(*this), readableSettings(settings), *text, false};
}

void ConnectorPrivate::storePersistedState()
{
    // Keys handed out but not stored would be gone after a restart: a write
    // that fails keeps the old file and says so. One that would change
    // nothing does not happen. While neither the connector's entries nor the
    // file changed since it was read or written, it is not read again; its
    // text is checked once to be QSettings' own, which a write would give it.
    const QString path = stateFilePath();
    const QVariantMap own = ownEntries(*this);
    if (!fileState.text.isEmpty() && fileState.own == own && fileState.version == PrivateFile::versionAt(path)) {
        if (!fileState.textIsQSettings)
            fileState.textIsQSettings = SettingsText::iniText(withOwnEntries(fileState.settings, own)) == fileState.text;
        if (fileState.textIsQSettings)
            return;
    }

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
        withOwnEntries(stored ? readableSettings(QSettings(path, QSettings::IniFormat)) : QVariantMap(), own);
    const QByteArray text = SettingsText::iniText(settings);
    if (text.isEmpty()) {
        warnNotWritten(path);
        return;
    }
    if (stored != text && !PrivateFile::replace(path, text, mode)) {
        warnNotWritten(path);
        return;
    }
    fileState = {PrivateFile::versionAt(path), own, settings, text, true};
}

void ConnectorPrivate::removePersistedState()
{
    fileState = {};
    const QString path = stateFilePath();
    const bool removed = PrivateFile::remove(path);
    qCDebug(logCategory) << "Removing" << path << removed;
    if (!removed)
        qCWarning(logCategory).nospace() << "Could not remove the state file " << path;
}

} // namespace Corvane
