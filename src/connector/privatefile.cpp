// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "privatefile_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QStringList>

#include <cerrno>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvane::PrivateFile {

namespace {

constexpr mode_t ownerReadWrite = S_IRUSR | S_IWUSR;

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
    // Closes it now, for the outcome: a write may only fail here.
    bool close()
    {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        return ::close(descriptor) == 0;
    }

private:
    int m_descriptor;
};

// A new file beside the one it is to replace, removed again unless it did.
class TemporaryFile
{
public:
    explicit TemporaryFile(const QByteArray &beside)
        : m_name(beside + ".XXXXXX"), m_file(::mkostemp(m_name.data(), O_CLOEXEC))
    {
        // mkostemp creates it owner-only (0600) and exclusively: nothing else stood there.
        if (m_file.get() < 0)
            m_name.clear();
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile()
    {
        if (!m_name.isEmpty())
            ::unlink(m_name.constData());
    }
    FileDescriptor &file() { return m_file; }
    bool renameTo(const QByteArray &name)
    {
        if (::rename(m_name.constData(), name.constData()) != 0)
            return false;
        m_name.clear();
        return true;
    }

private:
    QByteArray m_name;
    FileDescriptor m_file;
};

bool writeAll(int descriptor, const QByteArray &contents)
{
    qsizetype written = 0;
    while (written < contents.size()) {
        const ssize_t step = ::write(descriptor, contents.constData() + written, size_t(contents.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false; // a full disk shows here, as a short write and then ENOSPC
        written += step;
    }
    return true;
}

// The whole file, read from its start.
std::optional<QByteArray> readFrom(int descriptor)
{
    QByteArray contents;
    char buffer[4096];
    for (;;) {
        const ssize_t step = ::pread(descriptor, buffer, sizeof buffer, off_t(contents.size()));
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            return std::nullopt;
        if (step == 0)
            return contents;
        contents.append(buffer, step);
    }
}

qint64 milliseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// QSettings keeps what it read of a file and reads it again only when the
// file's size or its modification time, in milliseconds, changed. File
// times follow a coarse clock, so a file written soon after the one it
// replaces can get the same time: it gets a later one, so that a QSettings
// of this process that read an earlier version reads the new one.
bool stampLater(int descriptor, const QByteArray &replaced)
{
    static QBasicMutex mutex;
    static qint64 latest = 0; // the latest time given to a file, over all paths
    const QMutexLocker locker(&mutex);

    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return false;
    qint64 earlier = latest;
    struct stat old;
    if (::lstat(replaced.constData(), &old) == 0)
        earlier = qMax(earlier, milliseconds(old.st_mtim));
    qint64 stamp = milliseconds(status.st_mtim);
    if (stamp <= earlier) {
        stamp = earlier + 1;
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(stamp / 1000), long(stamp % 1000) * 1000000}};
        if (::futimens(descriptor, times) != 0)
            return false;
    }
    latest = stamp;
    return true;
}

// Makes a rename in the directory durable. The file is whole either way, so
// a failure changes nothing that could be reported.
void syncDirectory(const QByteArray &directory)
{
    const FileDescriptor descriptor(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() >= 0)
        ::fsync(descriptor.get());
}

} // namespace

Kind kindAt(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Kind::Missing;
    return S_ISREG(status.st_mode) ? Kind::Regular : Kind::Other;
}

OwnerOnlyFile::OwnerOnlyFile(const QString &path)
{
    // Not following a symlink, and not blocking on a FIFO that took the
    // file's place: the mode is changed through a descriptor of the file
    // itself.
    const int descriptor = ::open(QFile::encodeName(path).constData(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat status;
    bool usable = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    mode_t mode = status.st_mode & 07777;
    if (usable && (mode & (S_IRWXG | S_IRWXO)) != 0) {
        usable = ::fchmod(descriptor, ownerReadWrite) == 0;
        mode = ownerReadWrite;
    }
    if (!usable) {
        ::close(descriptor);
        return;
    }
    m_descriptor = descriptor;
    m_mode = mode;
}

OwnerOnlyFile::~OwnerOnlyFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::optional<QByteArray> OwnerOnlyFile::readAll() const
{
    if (m_descriptor < 0)
        return std::nullopt;
    return readFrom(m_descriptor);
}

bool makeDirectories(const QString &path)
{
    QStringList missing;
    QString directory = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat status;
    // Directories are followed: a configuration folder may well be a symlink.
    while (::stat(QFile::encodeName(directory).constData(), &status) != 0) {
        if (errno != ENOENT)
            return false;
        missing.prepend(directory);
        const QString parent = QFileInfo(directory).path();
        if (parent == directory)
            return false;
        directory = parent;
    }
    for (const QString &name : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(name).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
    }
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool replace(const QString &path, const QByteArray &contents, mode_t mode)
{
    // Every step is checked: a file system that runs out of room mid-way
    // may report it only on a later step, or not at all, and what reached
    // the disk is read back before it may replace the file that is there.
    // Empty contents are a text that could not be made, never a state.
    if (contents.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    TemporaryFile temporary(name);
    const int descriptor = temporary.file().get();
    if (descriptor < 0)
        return false;
    const mode_t ownerMode = mode & S_IRWXU;
    if (ownerMode != ownerReadWrite && ::fchmod(descriptor, ownerMode) != 0)
        return false;
    if (!writeAll(descriptor, contents) || !stampLater(descriptor, name) || ::fsync(descriptor) != 0)
        return false;
    if (readFrom(descriptor) != contents || !temporary.file().close())
        return false;
    if (!temporary.renameTo(name))
        return false;
    syncDirectory(QFile::encodeName(QFileInfo(path).path()));
    return true;
}

QByteArray versionAt(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QByteArray();
    const qint64 fields[] = {qint64(status.st_dev),  qint64(status.st_ino),      qint64(status.st_size),
                             status.st_mtim.tv_sec,  status.st_mtim.tv_nsec,     status.st_ctim.tv_sec,
                             status.st_ctim.tv_nsec};
    return QByteArray(reinterpret_cast<const char *>(fields), sizeof fields);
}

bool remove(const QString &path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT || errno == ENOTDIR;
}

} // namespace Corvane::PrivateFile
