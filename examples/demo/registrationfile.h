// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANEDEMO_REGISTRATIONFILE_H
#define CORVANEDEMO_REGISTRATIONFILE_H

#include <QtCore/QHash>
#include <QtCore/QString>

namespace CorvaneDemo {

struct StoredRegistration
{
    QString urlToken;       // the unguessable part of the endpoint
    QString vapidPublicKey; // base64url as registered; empty when none
};

// The loopback distributor's registrations, by the connector's token, in a
// JSON file readable by its owner only: a restarted demo hands out the same
// endpoint for a restored registration. Only a regular file is read or
// replaced; anything else at the path leaves the registrations in memory.
class RegistrationFile
{
public:
    explicit RegistrationFile(const QString &path);

    // Empty, with one warning naming the path, when the file is damaged.
    QHash<QString, StoredRegistration> load();
    // False, with one warning naming the path, when it could not be written.
    bool save(const QHash<QString, StoredRegistration> &registrations);

    QString path() const { return m_path; }

private:
    bool isUsable();

    QString m_path;
    bool m_refused = false; // something other than a regular file is there
};

} // namespace CorvaneDemo

#endif
