// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_PRIVATEFILE_P_H
#define CORVANE_PRIVATEFILE_P_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

#include <sys/types.h>

// Files that hold secrets, readable by their owner only: looked at, read,
// replaced and removed without following a symlink or waiting on a FIFO.
namespace Corvane::PrivateFile {

enum class Kind { Missing, Regular, Other };

// What stands at path itself: a symlink is Other, never its target. A path
// that cannot be looked at counts as missing; creating it then fails.
Kind kindAt(const QString &path);

// The regular file at path, open for reading and narrowed to its owner
// (mode 0600) when its group or others had any access.
class OwnerOnlyFile
{
public:
    explicit OwnerOnlyFile(const QString &path);
    ~OwnerOnlyFile();
    OwnerOnlyFile(const OwnerOnlyFile &) = delete;
    OwnerOnlyFile &operator=(const OwnerOnlyFile &) = delete;

    // False for anything but a regular file, and for one that could not be narrowed.
    bool isOpen() const { return m_descriptor >= 0; }
    // Its permission bits, once narrowed.
    mode_t mode() const { return m_mode; }
    // Everything it holds; nothing when it is not open or reading fails.
    std::optional<QByteArray> readAll() const;

private:
    int m_descriptor = -1;
    mode_t m_mode = 0;
};

// Makes the directory and whatever is missing above it, each new one
// owner-only (0700); existing ones are left as they are. True when the
// directory is there.
bool makeDirectories(const QString &path);

// Replaces (or creates) the file at path with one that holds exactly
// contents, with the owner's part of mode. The new file is written beside
// it, synced and read back before it takes the place of the old one; true
// only once it has. Otherwise nothing at path changed and nothing is left
// beside it. Empty contents are refused: no such file is ever empty.
bool replace(const QString &path, const QByteArray &contents, mode_t mode);

// What tells one version of what stands at path from another: one put in its
// place or changed in place has another (a write moves its change time).
// Empty when nothing is there.
QByteArray versionAt(const QString &path);

// Removes what stands at path; true when nothing is left there (or nothing was).
bool remove(const QString &path);

} // namespace Corvane::PrivateFile

#endif
