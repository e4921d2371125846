// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "fuzzsupport.h"

#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace Corvane::Fuzzing {

namespace {

// Gives the fuzz targets a throwaway home directory and a Qt message handler that turns a leaked
// secret or a fatal message into an abort. initialize() sets up both once; a target then registers
// secrets with watchSecret(), and handleMessage() searches later Qt messages for them until
// clearSecrets() empties the list. The directory stays until the process exits.
QTemporaryDir *temporaryHome = nullptr;
QMutex secretsMutex;
QStringList secrets; // guarded by secretsMutex: Qt may log from its own threads

void removeHome()
{
    delete temporaryHome; // removes the directory
    temporaryHome = nullptr;
}

void handleMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    {
        // QMutex is not recursive, so a Qt message logged under this lock would deadlock; the
        // output goes through fprintf instead.
        const QMutexLocker locker(&secretsMutex);
        for (const QString &secret : std::as_const(secrets)) {
            if (message.contains(secret)) {
                std::fprintf(stderr, "A log line holds a secret (key material or message contents)\n");
                std::abort();
            }
        }
    }
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Fatal message: %s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

void initialize()
{
    if (temporaryHome)
        return;
    temporaryHome = new QTemporaryDir(QDir::tempPath() + QLatin1String("/corvane-fuzz-XXXXXX"));
    if (!temporaryHome->isValid()) {
        std::fprintf(stderr, "Cannot create a temporary HOME\n");
        std::abort();
    }
    // Runs on a normal exit only: abort() skips atexit handlers, so a crash leaves the directory
    // behind.
    std::atexit(removeHome);
    // Has to come before configDirectory() below, which resolves its path from the environment.
    qputenv("HOME", QFile::encodeName(temporaryHome->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temporaryHome->path() + QLatin1String("/config")));
    QStandardPaths::setTestModeEnabled(true);
    qInstallMessageHandler(handleMessage);
    QLoggingCategory::setFilterRules(QStringLiteral("org.quarn.corvane.client.debug=true"));
    QDir().mkpath(configDirectory());
}

QString configDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
}

void watchSecret(const QByteArray &secret)
{
    // A one-byte key 0x05 would be watched as "05", which ordinary lines hold, and an empty one
    // would match every message.
    if (secret.size() < 8)
        return; // too short to tell from chance
    const QMutexLocker locker(&secretsMutex);
    secrets << QString::fromLatin1(secret.toHex()) << QString::fromLatin1(secret.toBase64())
            << QString::fromLatin1(secret.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Raw bytes as the debug stream would quote printable text.
    const QString raw = QString::fromLatin1(secret);
    secrets << raw;
}

void clearSecrets()
{
    const QMutexLocker locker(&secretsMutex);
    secrets.clear();
}

void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "Invariant failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

} // namespace Corvane::Fuzzing
