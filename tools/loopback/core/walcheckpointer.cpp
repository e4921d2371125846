// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "walcheckpointer.h"

namespace Corvane::Loopback {

// Moves checkpointing out of the commits: the hook sets a flag and wakes a thread, which copies
// the log through a second connection with m_mutex released. Only a commit that finds the log very
// long does the copying itself. The object keeps a bare pointer to the hooked database, so it must
// be destroyed while that connection is still open.
std::unique_ptr<WalCheckpointer> WalCheckpointer::start(sqlite3 *database, const QByteArray &path)
{
    sqlite3 *handle = nullptr;
    const int opened = sqlite3_open_v2(path.constData(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX, nullptr);
    // Taken over before the result is checked, as SQLite usually hands out a handle even when
    // opening fails, and that one must be closed too.
    SqliteDatabase own(handle);
    if (opened != SQLITE_OK)
        return nullptr;
    std::unique_ptr<WalCheckpointer> checkpointer(new WalCheckpointer(database, std::move(own)));
    // Replaces the automatic checkpoint, which is a hook of the same kind.
    sqlite3_wal_hook(database, &WalCheckpointer::committed, checkpointer.get());
    return checkpointer;
}

WalCheckpointer::WalCheckpointer(sqlite3 *database, SqliteDatabase own)
    : m_database(database)
    , m_own(std::move(own))
    , m_thread([this] { run(); })
{
}

WalCheckpointer::~WalCheckpointer()
{
    sqlite3_wal_hook(m_database, nullptr, nullptr);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

int WalCheckpointer::committed(void *checkpointer, sqlite3 *database, const char *name, int pages)
{
    auto *self = static_cast<WalCheckpointer *>(checkpointer);
    // With 1000 and 8000 as the limits, 999 pages do nothing, 1000 to 7999 wake the thread, and
    // 8000 checkpoint here.
    if (pages >= pagesAtMost) {
        sqlite3_wal_checkpoint_v2(database, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    if (pages >= pagesPerCheckpoint) {
        {
            const std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_asked = true;
        }
        self->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_asked || m_stopping; });
        if (m_stopping)
            return;
        // Cleared before the copy, so that a commit during it can ask for another pass.
        m_asked = false;
        lock.unlock();
        // Passive: copies what no reader still needs and never blocks a
        // writer; what it leaves is copied the next time.
        sqlite3_wal_checkpoint_v2(m_own.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        ++m_checkpoints;
        lock.lock();
    }
}

} // namespace Corvane::Loopback
