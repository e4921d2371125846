// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#ifndef CORVANE_LOOPBACK_SQLITEPTR_H
#define CORVANE_LOOPBACK_SQLITEPTR_H

#include <sqlite3.h>

#include <memory>

namespace Corvane::Loopback {

// Ownership of SQLite's handles, one deleter for both, so that every path
// closes what it opened.
struct SqliteDeleter
{
    void operator()(sqlite3 *database) const noexcept { sqlite3_close_v2(database); }
    void operator()(sqlite3_stmt *statement) const noexcept { sqlite3_finalize(statement); }
};

using SqliteDatabase = std::unique_ptr<sqlite3, SqliteDeleter>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteDeleter>;

} // namespace Corvane::Loopback

#endif
