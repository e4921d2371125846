// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Arbitrary bytes as the settings file of a service, then a connector
// restored from it. Without a Java VM the connector ends in NoDistributor and
// calls nothing on the Java side; its key accessors generate and store key
// material when the file holds none, and its private object stores the rest.
// A second connector restored from what the first one stored must see the
// same state.

#include "fuzzsupport.h"

#include "connector_p.h"

#include <Corvane/connector.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>

#include <cstddef>
#include <cstdint>
#include <memory>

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString service = QStringLiteral("fuzz");
    const QString path = configDirectory() + QLatin1String("/corvane-") + service;
    // QSettings keeps what it parsed per path and does not read a file of the
    // size it saw before again. Seen missing first, the file is read afresh
    // whatever the input before this one left there.
    QFile::remove(path);
    QSettings(path, QSettings::IniFormat).value(QStringLiteral("Client/Token"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
    }

    // What the file holds, read as the library documents it.
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Client"));
    const QByteArray filePublicKey = settings.value(QStringLiteral("ContentEncryptionPublicKey")).toByteArray();
    const QByteArray filePrivateKey = settings.value(QStringLiteral("ContentEncryptionPrivateKey")).toByteArray();
    const QByteArray fileAuthSecret = settings.value(QStringLiteral("contentEncryptionAuthSecret")).toByteArray();
    const QString fileEndpoint = settings.value(QStringLiteral("Endpoint")).toString();
    settings.endGroup();
    const bool usableMaterial = filePublicKey.size() == 65 && filePrivateKey.size() >= 1
        && filePrivateKey.size() <= 32 && fileAuthSecret.size() == 16;

    {
        Connector connector(service);
        FUZZ_CHECK(connector.state() == Connector::NoDistributor);
        FUZZ_CHECK(connector.endpoint() == fileEndpoint);
        ConnectorPrivate *d = privateOf(connector);
        FUZZ_CHECK(d->currentCommand == NoCommand && d->commandQueue.isEmpty());

        const QByteArray publicKey = connector.contentEncryptionPublicKey();
        const QByteArray authSecret = connector.contentEncryptionAuthSecret();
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
        FUZZ_CHECK(connector.contentEncryptionPublicKey() == publicKey);
        FUZZ_CHECK(connector.contentEncryptionAuthSecret() == authSecret);

        // Commands only queue without a distributor.
        connector.registerClient(QStringLiteral("fuzz"));
        FUZZ_CHECK(connector.state() == Connector::NoDistributor && d->currentCommand == NoCommand);
        d->storePersistedState();
        const Stored stored = fieldsOf(d);

        Connector restored(service);
        FUZZ_CHECK(restored.state() == Connector::NoDistributor);
        FUZZ_CHECK(sameFields(fieldsOf(privateOf(restored)), stored));
    }

    QFile::remove(path);
    clearSecrets();
    return 0;
}
