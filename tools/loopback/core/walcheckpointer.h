// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_WALCHECKPOINTER_H
#define CORVANE_LOOPBACK_WALCHECKPOINTER_H

#include "sqliteptr.h"

#include <QtCore/QByteArray>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Corvane::Loopback {

// Copies a database's write-ahead log back into it on a thread and a
// connection of its own. SQLite's automatic checkpoint runs inside the
// commit that fills the log, with a sync of the log and of the database
// (even at synchronous=NORMAL): on a disk that is milliseconds in the middle
// of a push's answer. A passive checkpoint here waits for no lock, and the
// distributor's commits go on appending meanwhile.
class WalCheckpointer
{
public:
    // Log pages after which a checkpoint is asked for: SQLite's own default.
    static constexpr int pagesPerCheckpoint = 1000;
    // A log can start again from its beginning only after a checkpoint that
    // copied all of it, which commits that never pause may not let this
    // thread finish: at this length the commit checkpoints itself, as
    // SQLite would have, so that the log stays bounded.
    static constexpr int pagesAtMost = 8 * pagesPerCheckpoint;

    // Opens the second connection and hooks `database` so that its commits
    // ask for checkpoints; null when the connection cannot be opened (the
    // database then keeps SQLite's automatic checkpoint).
    static std::unique_ptr<WalCheckpointer> start(sqlite3 *database, const QByteArray &path);
    // Unhooks the database and waits for a checkpoint under way.
    ~WalCheckpointer();

    // Checkpoints done so far: for the tests.
    int checkpoints() const { return m_checkpoints.load(); }

private:
    WalCheckpointer(sqlite3 *database, SqliteDatabase own);
    static int committed(void *checkpointer, sqlite3 *database, const char *name, int pages);
    void run();

    sqlite3 *m_database;
    SqliteDatabase m_own;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_asked = false;
    bool m_stopping = false;
    std::atomic<int> m_checkpoints{0};
    std::thread m_thread;
};

} // namespace Corvane::Loopback

#endif
