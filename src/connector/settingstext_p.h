// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_SETTINGSTEXT_P_H
#define CORVANE_SETTINGSTEXT_P_H

#include <QtCore/QByteArray>
#include <QtCore/QVariantMap>

namespace Corvane::SettingsText {

// The text of an INI file that QSettings (QSettings::IniFormat) reads back as
// exactly these settings, keyed as QSettings names them ("Group/key"): the
// very text QSettings writes for them, each value in the textual form it
// uses for its type ("@ByteArray(...)" for a byte array, and so on), groups
// and keys in its order (sorted by name, as on Unix). With one exception: a
// lone UTF-16 surrogate, which UTF-8 cannot carry and QSettings would write
// as U+FFFD, is written as an escape that reads back as it was.
QByteArray iniText(const QVariantMap &settings);

} // namespace Corvane::SettingsText

#endif
