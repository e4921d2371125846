// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_LEGACYFILE_H
#define CORVANE_LOOPBACK_LEGACYFILE_H

#include "registration.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace Corvane::Loopback {

struct StoredState;

// A JSON file in which an earlier version kept the registrations: the
// distributor's (format 1, with the port and kept messages) or the demo's
// (the endpoint's secret and VAPID key by the connector's token). It is read
// once, when the database is made, and then renamed to PATH.imported.
struct LegacyFile
{
    QString path;
    // The demo's file names no application: its registrations get this one.
    QString service;
};

// Its registrations, each passing the rules it passed when it came in; a
// missing file is an empty state. A file that is damaged, of another format
// or holds a registration that breaks a rule is nullopt, with `error` in one
// line, so that it is never silently dropped. `now` is what the imported
// registrations count as their last activity.
std::optional<StoredState> readLegacyFile(const LegacyFile &file, qint64 now, QString *error);

} // namespace Corvane::Loopback

#endif
