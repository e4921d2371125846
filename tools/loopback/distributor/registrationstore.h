// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_REGISTRATIONSTORE_H
#define CORVANE_LOOPBACK_REGISTRATIONSTORE_H

#include "registration.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace Corvane::Loopback {

struct StoredState
{
    quint16 port = 0; // 0 until the first start has chosen one
    QList<Registration> registrations;
};

// The registrations and the port in one JSON file, readable by its owner
// only: it holds every endpoint secret and every kept message.
class RegistrationStore
{
public:
    explicit RegistrationStore(QString path);

    // Under the XDG data directory, QStandardPaths::GenericDataLocation.
    static QString defaultPath();

    QString path() const { return m_path; }

    // A missing file is an empty state; a damaged one is an error, so that it
    // is never silently replaced.
    std::optional<StoredState> load(QString *error) const;
    // Atomic (QSaveFile): a crash leaves the previous file whole.
    bool save(const StoredState &state, QString *error) const;

private:
    QString m_path;
};

} // namespace Corvane::Loopback

#endif
