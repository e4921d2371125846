// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "distributorchoicefile_p.h"

#include "distributorlink_p.h"
#include "logging_p.h"
#include "privatefile_p.h"
#include "protocolrules_p.h"
#include "settingstext_p.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

#include <sys/stat.h>
#include <unistd.h>

namespace Corvane::DBus::DistributorChoiceFile {

namespace {

// Keeps one value, the chosen distributor's bus name, in an INI file. write() replaces or removes
// that file, and read() returns the name only after checking the file's kind, its owner and then
// the value. A rejected file gives the same empty string as a missing one, but ignore() logs the
// reason.
const QString selectedKey = QStringLiteral("Distributor/Selected");
// The closing dot demands a further name element: "org.unifiedpush.Distributor" alone is refused.
const QString distributorPrefix = QStringLiteral("org.unifiedpush.Distributor.");

void ignore(const char *why)
{
    qCWarning(logCategory).nospace().noquote()
        << "Ignoring the distributor choice in " << path() << ": " << why;
}

} // namespace

QString path()
{
    // Beside the connectors' state files; not "corvane-" and a name, which
    // is one of them.
    return stateFileDirectory() + QLatin1String("/corvane.distributor");
}

QString read()
{
    const QString file = path();
    switch (PrivateFile::kindAt(file)) {
    case PrivateFile::Kind::Missing:
        return QString();
    case PrivateFile::Kind::Other:
        ignore("it is not a regular file");
        return QString();
    case PrivateFile::Kind::Regular:
        break;
    }
    // Another user's file would let them steer this application's pushes.
    struct stat status;
    if (::lstat(QFile::encodeName(file).constData(), &status) != 0 || status.st_uid != ::getuid()) {
        ignore("it is not the user's own");
        return QString();
    }
    // Written wider by someone else: whoever could write it could steer this
    // application's pushes, so the user hears of it, and it is closed.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        if (!PrivateFile::OwnerOnlyFile(file).isOpen()) {
            ignore("it cannot be made owner-only");
            return QString();
        }
        qCWarning(logCategory).nospace().noquote()
            << "The distributor choice in " << file << " was open to group or others; it is owner-only now";
    }
    const QSettings settings(file, QSettings::IniFormat);
    const QVariant selected = settings.value(selectedKey);
    const QString distributor = selected.toString();
    if (settings.status() != QSettings::NoError || selected.metaType() != QMetaType::fromType<QString>()
        || !distributor.startsWith(distributorPrefix) || !ProtocolRules::isWellKnownBusName(distributor)) {
        ignore("it is damaged");
        return QString();
    }
    return distributor;
}

bool write(const QString &distributor)
{
    const QString file = path();
    // An empty choice must remove the file, as read() would call a stored empty value damaged.
    // Otherwise a directory failure stops before replace().
    const bool written = distributor.isEmpty()
            ? PrivateFile::remove(file)
            : PrivateFile::makeDirectories(QFileInfo(file).absolutePath())
                && PrivateFile::replace(file, SettingsText::iniText({{selectedKey, distributor}}),
                                        S_IRUSR | S_IWUSR);
    if (!written)
        qCWarning(logCategory).nospace().noquote() << "Could not save the distributor choice in " << file;
    return written;
}

} // namespace Corvane::DBus::DistributorChoiceFile
