// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "connector_p.h"
#include "logging_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

enum class FileKind { Missing, Regular, Other };

struct FileState
{
    FileKind kind = FileKind::Missing;
    dev_t device = 0;
    ino_t inode = 0;
};

// What stands at path itself: a symlink is Other, never its target. Anything
// that cannot be looked at counts as missing; creating it then fails.
FileState fileState(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {S_ISREG(status.st_mode) ? FileKind::Regular : FileKind::Other, status.st_dev,
            status.st_ino};
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) { }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

constexpr mode_t ownerOnly = S_IRUSR | S_IWUSR;

// The file holds the private key, so it is kept owner-only. The mode is
// changed through a descriptor of the file itself, opened without following
// a symlink and without blocking on a FIFO that may have taken its place.
bool makeOwnerOnly(const QString &path)
{
    const FileDescriptor file(::open(QFile::encodeName(path).constData(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    return (status.st_mode & (S_IRWXG | S_IRWXO)) == 0 || ::fchmod(file.get(), ownerOnly) == 0;
}

// QSettings writes through a temporary file that takes over the permissions
// of the file it replaces, so a file made owner-only before the first write
// is never widened by a later one. Exclusive creation refuses whatever else
// came to stand there meanwhile.
bool createOwnerOnly(const QString &path)
{
    if (path.endsWith(u'/')) // a name that ends in "/" names a directory, never a file
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                     QFile::ReadOwner | QFile::WriteOwner);
}

void warnNotWritten(const QString &path)
{
    qCWarning(logCategory).nospace() << "Could not write the settings file " << path;
}

} // namespace

QString ConnectorPrivate::stateFilePath() const
{
    // QSettings cleans the path (it takes QFileInfo's absolute path), so ".."
    // and "/" in a service name lead elsewhere; every step here and the
    // removal must name that same file.
    return QFileInfo(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
                     + QLatin1String("/corvane-") + serviceName)
        .absoluteFilePath();
}

void ConnectorPrivate::loadPersistedState()
{
    const QString path = stateFilePath();
    switch (fileState(path).kind) {
    case FileKind::Missing:
        return;
    case FileKind::Other:
        // Checked before QSettings opens it: reading a FIFO would block for good.
        qCWarning(logCategory).nospace()
            << "Not reading the settings file " << path << ": it is not a regular file";
        return;
    case FileKind::Regular:
        // A file written wider by someone else must not stay readable until
        // the next write.
        if (!makeOwnerOnly(path)) {
            qCWarning(logCategory).nospace()
                << "Could not make the settings file " << path << " owner-only";
        }
        break;
    }

    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(clientGroup);
    setToken(settings.value(tokenKey).toString());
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

void ConnectorPrivate::storePersistedState()
{
    // Only a regular file is replaced: QSettings would follow a symlink and
    // write where it points, and would give up on a directory without a word.
    const QString path = stateFilePath();
    switch (fileState(path).kind) {
    case FileKind::Missing:
        if (!createOwnerOnly(path)) {
            warnNotWritten(path);
            return;
        }
        break;
    case FileKind::Other:
        qCWarning(logCategory).nospace()
            << "Not writing the settings file " << path << ": it is not a regular file";
        return;
    case FileKind::Regular:
        if (!makeOwnerOnly(path)) {
            qCWarning(logCategory).nospace()
                << "Not writing the settings file " << path << ": it cannot be made owner-only";
            return;
        }
        break;
    }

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
    // Keys handed out but not stored would be gone after a restart: the
    // application must hear of it. A damaged file shows as FormatError, the
    // first error met, which then hides the outcome of the write; QSettings
    // writes atomically, through a new file, so a written file is another one.
    const FileState before = fileState(path);
    settings.sync();
    const FileState after = fileState(path);
    const bool replaced = after.kind == FileKind::Regular
            && (after.device != before.device || after.inode != before.inode);
    if (settings.status() == QSettings::AccessError
        || (settings.status() == QSettings::FormatError && !replaced)) {
        warnNotWritten(path);
    }
}

} // namespace Corvane
