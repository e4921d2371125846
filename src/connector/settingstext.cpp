// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "settingstext_p.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

namespace Corvane::SettingsText {

namespace {

// QSettings would write a lone surrogate as U+FFFD; written so already, the
// settings read back as they are handed over.
QVariant storableValue(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return storable(value.toString());
    case QMetaType::QStringList: {
        QStringList items = value.toStringList();
        for (QString &item : items)
            item = storable(item);
        return items;
    }
    case QMetaType::QVariantList: {
        QVariantList items = value.toList();
        for (QVariant &item : items)
            item = storableValue(item);
        return items;
    }
    default:
        return value;
    }
}

} // namespace

QString storable(const QString &text)
{
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result.at(i).isHighSurrogate() && i + 1 < result.size() && result.at(i + 1).isLowSurrogate())
            ++i;
        else if (result.at(i).isSurrogate())
            result[i] = QChar::ReplacementCharacter;
    }
    return result;
}

QByteArray iniText(const QVariantMap &settings)
{
    // Owner-only (0700): what it holds is no one else's to open, whatever
    // mode QSettings gives its files. QSettings syncs each file it writes to
    // the disk; this one is only read, so it goes to memory where it can.
    static const QString place = [] {
        const QFileInfo memory(QStringLiteral("/dev/shm"));
        return memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath();
    }();
    const QTemporaryDir directory(place + QLatin1String("/corvane-XXXXXX"));
    if (!directory.isValid())
        return QByteArray();
    const QString written = directory.filePath(QStringLiteral("written"));
    {
        QSettings file(written, QSettings::IniFormat);
        for (auto setting = settings.cbegin(); setting != settings.cend(); ++setting)
            file.setValue(setting.key(), storableValue(setting.value()));
        file.sync();
        if (file.status() != QSettings::NoError)
            return QByteArray();
    }
    // QSettings' own file, written anew with QSaveFile: one that could not be
    // written whole is not there. What replaces the old file is checked
    // again as it is written (PrivateFile::replace).
    QFile file(written);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace Corvane::SettingsText
