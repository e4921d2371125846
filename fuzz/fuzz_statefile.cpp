// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Arbitrary bytes as the state file of a service, then a connector
// restored from it. Without a Java VM the connector ends in NoDistributor and
// calls nothing on the Java side; its key accessors generate and store key
// material when the file holds none, and its private object stores the rest.
// A second connector restored from what the first one stored must see the
// same state. What the file held besides the connector's own entries must
// still be there, the file's text must be the one QSettings itself writes
// for those settings, and storing again without a change must not write.

#include "fuzzsupport.h"

#include "connector_p.h"
#include "protocolrules_p.h"
#include "settingstext_p.h"

#include <Corvane/connector.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

#include <sys/stat.h>

using namespace Corvane;
using namespace Corvane::Fuzzing;

namespace {

struct Stored
{
    QString token;
    QString endpoint;
    QString description;
    bool vapidRequired = false;
    QString vapidPublicKey;
    QByteArray publicKey;
    QByteArray privateKey;
    QByteArray authSecret;
};

Stored fieldsOf(const ConnectorPrivate *d)
{
    return {d->token, d->endpoint, d->description, d->vapidRequired, d->vapidPublicKey,
            d->contentEncryption.publicKey(), d->contentEncryption.privateKey(),
            d->contentEncryption.authSecret()};
}

bool sameFields(const Stored &a, const Stored &b)
{
    return a.token == b.token && a.endpoint == b.endpoint && a.description == b.description
        && a.vapidRequired == b.vapidRequired && a.vapidPublicKey == b.vapidPublicKey
        && a.publicKey == b.publicKey && a.privateKey == b.privateKey && a.authSecret == b.authSecret;
}

ConnectorPrivate *privateOf(Connector &connector)
{
    auto *d = connector.findChild<ConnectorPrivate *>(QString(), Qt::FindDirectChildrenOnly);
    FUZZ_CHECK(d);
    return d;
}

// What QSettings can read of a file: a listed key that is not in its
// normal form (empty, an empty part, "/" at an end; from a damaged file)
// cannot be looked up as itself.
QVariantMap settingsIn(const QString &path, bool *unreachableKeys = nullptr)
{
    const QSettings settings(path, QSettings::IniFormat);
    QVariantMap values;
    for (const QString &key : settings.allKeys()) {
        if (!key.isEmpty() && !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/'))
            && !key.contains(QLatin1String("//")))
            values.insert(key, settings.value(key));
        else if (unreachableKeys)
            *unreachableKeys = true;
    }
    return values;
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool hasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return true;
    }
    return false;
}

// Texts QSettings itself would write as U+FFFD (see settingstext_p.h).
bool hasLoneSurrogate(const QVariantMap &settings)
{
    for (auto setting = settings.cbegin(); setting != settings.cend(); ++setting) {
        const int type = setting.value().metaType().id();
        if (type == QMetaType::QString && hasLoneSurrogate(setting.value().toString()))
            return true;
        if (type == QMetaType::QStringList || type == QMetaType::QVariantList) {
            for (const QVariant &item : setting.value().toList()) {
                if (item.metaType().id() == QMetaType::QString && hasLoneSurrogate(item.toString()))
                    return true;
            }
        }
    }
    return false;
}

// The text QSettings writes when it sets these settings in a copy of the
// input file, as the library once did.
QByteArray writtenByQSettings(const QByteArray &input, const QVariantMap &settings)
{
    // Seen missing first, so that QSettings reads the copy afresh (see below).
    const QString path = configDirectory() + QLatin1String("/written-by-qsettings");
    QFile::remove(path);
    QSettings(path, QSettings::IniFormat).value(QStringLiteral("Client/Token"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(input) == input.size());
    }
    {
        QSettings written(path, QSettings::IniFormat);
        for (auto setting = settings.cbegin(); setting != settings.cend(); ++setting)
            written.setValue(setting.key(), setting.value());
    }
    const QByteArray text = contentsOf(path);
    QFile::remove(path);
    return text;
}

struct FileIdentity
{
    ino_t inode = 0;
    timespec modified{};
};

FileIdentity identityOf(const QString &path)
{
    struct stat status;
    FUZZ_CHECK(::stat(QFile::encodeName(path).constData(), &status) == 0);
    return {status.st_ino, status.st_mtim};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString service = QStringLiteral("fuzz");
    const QString path = stateFileDirectory() + QLatin1String("/corvane-") + service;
    QDir().mkpath(QFileInfo(path).path());
    // QSettings keeps what it parsed per path and does not read a file of the
    // size it saw before again. Seen missing first, the file is read afresh
    // whatever the input before this one left there.
    QFile::remove(path);
    QSettings(path, QSettings::IniFormat).value(QStringLiteral("Client/Token"));
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(input) == input.size());
    }

    // What the file holds, read as the library documents it.
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Client"));
    const QByteArray filePublicKey = settings.value(QStringLiteral("ContentEncryptionPublicKey")).toByteArray();
    const QByteArray filePrivateKey = settings.value(QStringLiteral("ContentEncryptionPrivateKey")).toByteArray();
    const QByteArray fileAuthSecret = settings.value(QStringLiteral("contentEncryptionAuthSecret")).toByteArray();
    const QString fileToken = settings.value(QStringLiteral("Token")).toString();
    const QString fileEndpoint = settings.value(QStringLiteral("Endpoint")).toString();
    // A token over the protocols' 100 bytes goes, with its endpoint.
    const bool tokenUsable = fileToken.toUtf8().size() <= ProtocolRules::maxTokenBytes;
    settings.endGroup();
    bool unreachableKeys = false;
    const QVariantMap fileSettings = settingsIn(path, &unreachableKeys);
    const bool usableMaterial = filePublicKey.size() == 65 && filePrivateKey.size() >= 1
        && filePrivateKey.size() <= 32 && fileAuthSecret.size() == 16;

    {
        auto connector = std::make_unique<Connector>(service);
        FUZZ_CHECK(connector->state() == Connector::NoDistributor);
        ConnectorPrivate *d = privateOf(*connector);
        FUZZ_CHECK(connector->endpoint() == (tokenUsable ? fileEndpoint : QString()));
        FUZZ_CHECK(d->token == (tokenUsable ? fileToken : QString()));
        FUZZ_CHECK(d->currentCommand == NoCommand && d->commandQueue.isEmpty());

        const QByteArray publicKey = connector->contentEncryptionPublicKey();
        const QByteArray authSecret = connector->contentEncryptionAuthSecret();
        FUZZ_CHECK(publicKey.size() == 65);
        FUZZ_CHECK(authSecret.size() == 16);
        FUZZ_CHECK(d->contentEncryption.hasKeys());
        if (usableMaterial) {
            // Adopted byte for byte, not replaced.
            FUZZ_CHECK(publicKey == filePublicKey);
            FUZZ_CHECK(authSecret == fileAuthSecret);
            FUZZ_CHECK(d->contentEncryption.privateKey() == filePrivateKey);
        } else {
            // Fresh material, which no log line may show.
            watchSecret(d->contentEncryption.privateKey());
            watchSecret(authSecret);
        }
        // Asked again: the same material, nothing generated anew.
        FUZZ_CHECK(connector->contentEncryptionPublicKey() == publicKey);
        FUZZ_CHECK(connector->contentEncryptionAuthSecret() == authSecret);

        // Commands only queue without a distributor.
        connector->registerClient(QStringLiteral("fuzz"));
        FUZZ_CHECK(connector->state() == Connector::NoDistributor && d->currentCommand == NoCommand);
        d->storePersistedState();
        const Stored stored = fieldsOf(d);

        // The file holds what it held, with the connector's entries set, in
        // the very text QSettings writes when it sets them (but for what
        // QSettings keeps and cannot read, and lone surrogates, which it
        // cannot write).
        const QString client = QStringLiteral("Client/");
        const QVariantMap own{{client + QLatin1String("Token"), stored.token},
                              {client + QLatin1String("Endpoint"), stored.endpoint},
                              {client + QLatin1String("Description"), stored.description},
                              {client + QLatin1String("VapidRequired"), stored.vapidRequired},
                              {client + QLatin1String("VapidPublicKey"), stored.vapidPublicKey},
                              {client + QLatin1String("ContentEncryptionPublicKey"), stored.publicKey},
                              {client + QLatin1String("ContentEncryptionPrivateKey"), stored.privateKey},
                              {client + QLatin1String("contentEncryptionAuthSecret"), stored.authSecret}};
        QVariantMap expected = fileSettings;
        expected.insert(own);
        const QByteArray text = contentsOf(path);
        FUZZ_CHECK(text == SettingsText::iniText(expected));
        FUZZ_CHECK(settingsIn(path).keys() == expected.keys());
        if (!unreachableKeys && !hasLoneSurrogate(expected))
            FUZZ_CHECK(text == writtenByQSettings(input, own));

        // Nothing changed: nothing is written.
        const FileIdentity before = identityOf(path);
        d->storePersistedState();
        const FileIdentity after = identityOf(path);
        FUZZ_CHECK(after.inode == before.inode && after.modified.tv_sec == before.modified.tv_sec
                   && after.modified.tv_nsec == before.modified.tv_nsec);

        // A second live connector of the service would stay inactive.
        connector.reset();
        Connector restored(service);
        FUZZ_CHECK(restored.state() == Connector::NoDistributor);
        FUZZ_CHECK(sameFields(fieldsOf(privateOf(restored)), stored));
    }

    QFile::remove(path);
    clearSecrets();
    return 0;
}
