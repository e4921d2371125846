// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

// Not part of the public API: internal header of the Corvane library.

#ifndef CORVANE_DISTRIBUTORCHOICEFILE_P_H
#define CORVANE_DISTRIBUTORCHOICEFILE_P_H

#include <QtCore/QString>

// The user's choice of distributor on the desktop road, kept for the
// application in a small file beside its connectors' state files, written
// as they are (owner-only, checked before it replaces the old one).
namespace Corvane::DBus::DistributorChoiceFile {

QString path();
// The saved choice; empty when there is none. A file that is damaged, not a
// regular file or not the user's own is ignored with one warning.
QString read();
// Saves the choice (empty: removes it); false, with one warning, when it
// could not be saved.
bool write(const QString &distributor);

} // namespace Corvane::DBus::DistributorChoiceFile

#endif
