// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_REGISTRATIONSTORE_H
#define CORVANE_LOOPBACK_REGISTRATIONSTORE_H

#include "legacyfile.h"
#include "registration.h"
#include "sqliteptr.h"
#include "walcheckpointer.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <unordered_map>
#include <utility>

namespace Corvane::Loopback {

// A message the application took: it goes, and its registration's
// lastActive becomes `when`.
struct TakenMessage
{
    QString token;
    QString id;
    qint64 when = 0;
};

// What one commit of messages changes: messages added for their
// registrations (by token), and messages taken.
struct MessageChanges
{
    QList<std::pair<QString, KeptMessage>> added;
    QList<TakenMessage> taken;
};

struct StoredState
{
    quint16 port = 0; // 0 until a start has chosen one
    QList<Registration> registrations;
};

// The registrations, their kept messages and the port in one SQLite
// database, readable by its owner only: it holds every endpoint secret and
// every kept message. Every change is one transaction, so a crash or a full
// disk leaves what was stored before whole, and a change costs one small
// write whatever the store holds. The statements take their values as bound
// parameters only.
//
// A store opened for writing locks its directory, so that no second
// distributor (nor --forget) changes it underneath.
class RegistrationStore
{
public:
    enum class Access { ReadOnly, Exclusive };

    ~RegistrationStore();

    // The database at `path`, made (with its directory) when it is not there;
    // a read-only store of a missing database is empty and makes nothing. A
    // damaged database, or one of another format, is an error, so that it is
    // never silently replaced: `error` says so in one line.
    // `now` is what imported registrations count as their last activity.
    static std::unique_ptr<RegistrationStore> open(const QString &path, Access access,
                                                   const std::optional<LegacyFile> &legacy, qint64 now,
                                                   QString *error);

    QString path() const { return m_path; }

    // Everything stored; nullopt, with `error` in one line, when a row
    // breaks the rules every registration passed when it came in.
    std::optional<StoredState> load(QString *error);

    // Whether each commit waits for the disk, so that a power cut loses
    // nothing either, at a cost in throughput; by default it waits for the
    // kernel, which a crash of the distributor cannot undo.
    bool setSyncToDisk(bool sync);

    // Each change is one transaction: true once it is stored. On false,
    // nothing of it is, errorString() says why in one line and isFull()
    // whether the disk was full.
    bool setPort(quint16 port);
    // Inserts the registration or updates its row; its kept messages are not touched.
    bool saveRegistration(const Registration &registration);
    // With their kept messages.
    bool removeRegistrations(const QStringList &tokens);
    bool removeMessages(const QString &token, const QStringList &ids);
    // Both kinds of change in one commit. A message for a registration that
    // is gone is not added.
    bool commitMessages(const MessageChanges &changes);

    QString errorString() const { return m_error; }
    bool isFull() const { return m_full; }

    // Of a store opened for writing: copies the write-ahead log back off the
    // commits' path; null when it could not start (SQLite's own then runs).
    const WalCheckpointer *checkpointer() const { return m_checkpointer.get(); }

private:
    class Lock;

    RegistrationStore(QString path, SqliteDatabase database, std::unique_ptr<Lock> lock);
    // What a read-only store shows when nothing is stored yet: the legacy file, if any.
    static std::unique_ptr<RegistrationStore> inMemory(const QString &path, const std::optional<LegacyFile> &legacy,
                                                       qint64 now, QString *error);
    bool initialise(const std::optional<LegacyFile> &legacy, qint64 now, QString *error);

    template <typename Body>
    bool transaction(const char *what, Body &&body);
    bool execute(const char *sql);
    SqliteStatement prepare(const char *sql);
    // Prepared once and kept, for the statements of every message.
    sqlite3_stmt *cached(const char *sql);
    bool fail(const char *what);

    QString m_path;
    std::unique_ptr<Lock> m_lock;
    SqliteDatabase m_database;
    std::unique_ptr<WalCheckpointer> m_checkpointer; // goes before the database
    std::unordered_map<const char *, SqliteStatement> m_statements;
    QString m_error;
    bool m_full = false;
};

} // namespace Corvane::Loopback

#endif
