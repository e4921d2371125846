// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "registrationfile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>

namespace CorvaneDemo {

namespace {

// Loads and saves a hash keyed by token as one JSON object, whose values hold urlToken and
// vapidPublicKey. Both directions first pass isUsable(). Loading is all or nothing, and saving
// writes the whole file anew, so an entry missing from the given hash is gone from the file.
constexpr qint64 maxFileSize = 1024 * 1024;
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

RegistrationFile::RegistrationFile(const QString &path)
    : m_path(path)
{
}

bool RegistrationFile::isUsable()
{
    const QFileInfo info(m_path);
    // Checked anew on each call until the first refusal, which then holds for the object's life
    // and keeps the warning single. A missing file is usable; a symbolic link is not, even one to
    // a regular file.
    if (!m_refused && (info.isSymLink() || (info.exists() && !info.isFile()))) {
        qWarning("corvane-demo: %s is not a regular file; registrations are kept in memory only",
                 qPrintable(m_path));
        m_refused = true;
    }
    return !m_refused;
}

QHash<QString, StoredRegistration> RegistrationFile::load()
{
    QHash<QString, StoredRegistration> registrations;
    if (!isUsable() || !QFileInfo::exists(m_path))
        return registrations;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileSize) {
        qWarning("corvane-demo: Cannot read %s; starting without stored registrations", qPrintable(m_path));
        return registrations;
    }
    // The file holds the endpoints' secrets: owner only, whoever made it.
    file.setPermissions(ownerOnly);
    // Text that does not parse gives a null document, whose object() is empty: the loop is skipped
    // and isObject() below finds the damage.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject stored = document.object();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QString urlToken = entry.value(QLatin1String("urlToken")).toString();
        // One bad entry discards those already taken. A missing vapidPublicKey just reads as
        // empty.
        if (it.key().isEmpty() || urlToken.isEmpty()) {
            registrations.clear();
            break;
        }
        registrations.insert(it.key(), {urlToken, entry.value(QLatin1String("vapidPublicKey")).toString()});
    }
    // {} is a valid file without registrations and gives no warning; {"a":{}} leaves the hash
    // empty but not stored, so it warns.
    if (!document.isObject() || (registrations.isEmpty() && !stored.isEmpty()))
        qWarning("corvane-demo: %s is damaged; starting without stored registrations", qPrintable(m_path));
    return registrations;
}

bool RegistrationFile::save(const QHash<QString, StoredRegistration> &registrations)
{
    if (!isUsable())
        return false;
    QJsonObject stored;
    for (auto it = registrations.constBegin(); it != registrations.constEnd(); ++it) {
        stored.insert(it.key(), QJsonObject{{QStringLiteral("urlToken"), it->urlToken},
                                            {QStringLiteral("vapidPublicKey"), it->vapidPublicKey}});
    }
    QSaveFile file(m_path);
    // Stops at the first failure. Permissions are narrowed before any secret is written, and the
    // old file stays in place until commit() replaces it.
    const bool written = QDir().mkpath(QFileInfo(m_path).absolutePath()) && file.open(QIODevice::WriteOnly)
        && file.setPermissions(ownerOnly) && file.write(QJsonDocument(stored).toJson()) >= 0 && file.commit();
    if (!written)
        qWarning("corvane-demo: Cannot write %s; registrations made now last only until the program ends",
                 qPrintable(m_path));
    return written;
}

} // namespace CorvaneDemo
