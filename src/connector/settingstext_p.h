// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_SETTINGSTEXT_P_H
#define CORVANE_SETTINGSTEXT_P_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace Corvane::SettingsText {

// The text QSettings (QSettings::IniFormat) writes for these settings, keyed
// as it names them ("Group/key"); empty when it could not be written.
// QSettings writes it in an owner-only directory of its own, in memory where
// the system has a place for it, removed again. A lone UTF-16 surrogate,
// which UTF-8 cannot carry, is written as U+FFFD, as the protocols send it.
QByteArray iniText(const QVariantMap &settings);

// A text as the file holds it once written: lone surrogates as U+FFFD.
QString storable(const QString &text);

} // namespace Corvane::SettingsText

#endif
