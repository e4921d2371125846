// SPDX-FileCopyrightText: 2026 The Corvane Authors
// SPDX-License-Identifier: Apache-2.0

#include "registrationstore.h"

#include "logging.h"
#include "registerarguments.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Corvane::Loopback {

namespace {

// PRAGMA user_version of the database this code makes and reads.
constexpr int schemaVersion = 1;

// initialise() runs these in order, inside the transaction that also sets user_version. `seq` is
// the rowid, which grows with each insert and gives load() the order in which messages came. No
// foreign key ties messages to registrations, so the code that deletes a registration must delete
// its messages too. UNIQUE (token, id) makes a second message with the same id for one
// registration fail.
constexpr const char *schema[] = {
    "CREATE TABLE settings (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL)",
    "CREATE TABLE registrations (token TEXT PRIMARY KEY NOT NULL, service TEXT NOT NULL, "
    "description TEXT NOT NULL, vapid TEXT NOT NULL, protocol INTEGER NOT NULL, "
    "secret TEXT NOT NULL UNIQUE, active INTEGER NOT NULL)",
    "CREATE TABLE messages (seq INTEGER PRIMARY KEY, token TEXT NOT NULL, id TEXT NOT NULL, "
    "body BLOB NOT NULL, expires INTEGER NOT NULL, UNIQUE (token, id))",
};

// The text is fetched before its length, because that call may convert the value and the byte
// count must be that of the UTF-8 form. A NULL column gives an empty string.
QString text(sqlite3_stmt *statement, int column)
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement, column));
}

void bind(sqlite3_stmt *statement, int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; `utf8` is gone when this
    // function returns, well before the statement is stepped.
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void bind(sqlite3_stmt *statement, int index, const QByteArray &blob)
{
    sqlite3_bind_blob(statement, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
}

void bind(sqlite3_stmt *statement, int index, qint64 value)
{
    sqlite3_bind_int64(statement, index, value);
}

// The comma fold runs left to right and SQLite numbers parameters from 1, so bindAll(take, token,
// id) puts token in parameter 1 and id in parameter 2. Values must therefore come in the order of
// the statement's parameters.
template <typename... Values>
void bindAll(sqlite3_stmt *statement, const Values &...values)
{
    int index = 0;
    (bind(statement, ++index, values), ...);
}

// The database and what SQLite makes beside it (the write-ahead log and its
// index) for the owner only. SQLite gives those the database file's mode.
bool narrowToOwner(const QString &path)
{
    for (const QString &file : {path, path + u"-wal"_s, path + u"-shm"_s}) {
        struct stat status = {};
        const QByteArray name = QFile::encodeName(file);
        // lstat() looks at a symlink itself, not at its target. A file that cannot be examined is
        // passed over, as the two side files often do not exist.
        if (::lstat(name.constData(), &status) != 0)
            continue;
        // Only a regular file with some group or other permission is changed: 0644 & 077 is 044,
        // so it becomes 0600, while 0600 & 077 is 0 and needs no call.
        if (S_ISREG(status.st_mode) && (status.st_mode & 077) && ::chmod(name.constData(), 0600) != 0)
            return false;
    }
    return true;
}

} // namespace

// flock() on the store's directory: held while the store is open for
// writing, gone with the process however it ends, and it needs no byte of
// disk, so a full disk cannot keep a distributor from knowing it is alone.
class RegistrationStore::Lock
{
public:
    explicit Lock(int fd)
        : m_fd(fd)
    {
    }
    // Closing the descriptor is what releases the flock(); there is no separate unlock.
    ~Lock() { ::close(m_fd); }

    static std::unique_ptr<Lock> take(const QString &directory, QString *error)
    {
        // O_CLOEXEC keeps the descriptor out of programs this process starts; one that inherited
        // it would hold the lock after this process had ended.
        const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            *error = u"cannot open %1: %2"_s.arg(directory, QString::fromLocal8Bit(std::strerror(errno)));
            return nullptr;
        }
        // The Lock owns the descriptor before flock() is tried, so a refused lock closes it on the
        // way out.
        auto lock = std::make_unique<Lock>(fd);
        // LOCK_NB returns at once with EWOULDBLOCK when another holder exists, so a second start
        // reports it instead of waiting.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            *error = errno == EWOULDBLOCK
                ? u"another corvane-loopback-distributor uses %1"_s.arg(directory)
                : u"cannot lock %1: %2"_s.arg(directory, QString::fromLocal8Bit(std::strerror(errno)));
            return nullptr;
        }
        return lock;
    }

private:
    int m_fd;
    // A copy would close the same descriptor twice.
    Q_DISABLE_COPY(Lock)
};

// `lock` is null for a store opened read-only or held in memory; initialise() relies on that to
// leave the legacy file where it is.
RegistrationStore::RegistrationStore(QString path, SqliteDatabase database, std::unique_ptr<Lock> lock)
    : m_path(std::move(path))
    , m_lock(std::move(lock))
    , m_database(std::move(database))
{
}

// The database closes (after its statements) before the lock goes.
RegistrationStore::~RegistrationStore()
{
    m_checkpointer.reset();
    m_statements.clear();
    m_database.reset();
    // Closing the last connection may still copy the write-ahead log into the database and delete
    // it, so that has to finish before another process can take the directory.
    m_lock.reset();
}

// For writing, the order is directory, lock, file, permissions, SQLite, format check, journal
// mode, contents. A read-only open takes no lock and creates nothing; when the file is missing or
// still empty it answers from inMemory(). Each failure returns null, and what was acquired up to
// then is released by its owner.
std::unique_ptr<RegistrationStore> RegistrationStore::open(const QString &path, Access access,
                                                           const std::optional<LegacyFile> &legacy, qint64 now,
                                                           QString *error)
{
    // The absolute form gives a bare file name a real directory to create and lock.
    const QString directory = QFileInfo(path).absolutePath();
    const QByteArray name = QFile::encodeName(path);
    std::unique_ptr<Lock> lock;
    if (access == Access::ReadOnly) {
        if (!QFileInfo::exists(path))
            return inMemory(path, legacy, now, error);
    } else {
        if (!QFileInfo::exists(directory)) {
            // mkpath() makes missing parents as well, but only the last directory is narrowed to
            // its owner. A directory that already exists keeps its mode.
            if (!QDir().mkpath(directory) || !QFile::setPermissions(directory,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
                *error = u"cannot create %1"_s.arg(directory);
                return nullptr;
            }
        }
        // Taken before the database file is created or examined, so two distributors starting
        // together cannot both find it empty and fill it.
        lock = Lock::take(directory, error);
        if (!lock)
            return nullptr;
        // Made owner-only before anything is in it; never through a symlink.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // The descriptor served only to create the file, and SQLite opens it again by name. It is
        // closed before that, since closing any descriptor of a file drops the process's POSIX
        // locks on it, which SQLite uses. EEXIST is the usual result on later starts.
        if (fd >= 0) {
            ::close(fd);
        } else if (errno != EEXIST) {
            *error = u"cannot create %1: %2"_s.arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return nullptr;
        }
        // Also covers a database that already existed with a wider mode, and log files left behind
        // by a process that was killed.
        if (!narrowToOwner(path)) {
            *error = u"cannot make %1 readable by its owner only"_s.arg(path);
            return nullptr;
        }
    }

    sqlite3 *handle = nullptr;
    // Without SQLITE_OPEN_CREATE, SQLite never makes the file itself: a writer has made it above
    // with its narrow mode, and a reader must not make one.
    const int flags = (access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE)
        | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE;
    const int opened = sqlite3_open_v2(name.constData(), &handle, flags, nullptr);
    // Wrapped before the result is checked, because sqlite3_open_v2() usually hands back a handle
    // even when it fails, and that one must be closed too.
    SqliteDatabase database(handle);
    if (opened != SQLITE_OK) {
        *error = u"cannot open %1: %2"_s.arg(path, QString::fromUtf8(sqlite3_errstr(opened)));
        return nullptr;
    }
    std::unique_ptr<RegistrationStore> store(new RegistrationStore(path, std::move(database), std::move(lock)));
    // A statement that meets another connection's lock retries for up to 2000 ms before it fails
    // as busy.
    sqlite3_busy_timeout(store->m_database.get(), 2000);

    // -1 stands for "could not be read", since 0 is a valid answer to both queries.
    int version = -1;
    int tables = -1;
    {
        // The enclosing block finalizes both queries at its end. One still standing on its row
        // would hold a read open, and that can keep the journal mode below from changing.
        const SqliteStatement versionQuery = store->prepare("PRAGMA user_version");
        if (versionQuery && sqlite3_step(versionQuery.get()) == SQLITE_ROW)
            version = sqlite3_column_int(versionQuery.get(), 0);
        const SqliteStatement tableQuery = store->prepare("SELECT count(*) FROM sqlite_schema");
        if (tableQuery && sqlite3_step(tableQuery.get()) == SQLITE_ROW)
            tables = sqlite3_column_int(tableQuery.get(), 0);
    }
    // The low byte of an extended code is its primary code: 267 & 0xff is 11, SQLITE_CORRUPT.
    const int readError = sqlite3_extended_errcode(store->m_database.get()) & 0xff;
    if ((version < 0 || tables < 0) && readError != SQLITE_NOTADB && readError != SQLITE_CORRUPT) {
        // Not the file's fault (busy, no memory, an I/O error): say what it was.
        *error = store->errorString();
        return nullptr;
    }
    // Version 0 with no tables is a new file and version 1 is this format. Version 0 with tables
    // belongs to something else, and any other version, such as 2, is a format this code does not
    // read.
    if (version < 0 || tables < 0 || (version == 0 && tables != 0) || (version != 0 && version != schemaVersion)) {
        *error = u"%1 is damaged or of another format; move it away to start afresh"_s.arg(path);
        return nullptr;
    }
    // True for a file just created and for one whose first initialise() was rolled back.
    const bool fresh = version == 0;
    // A reader stops here, before anything that writes. On an empty file it is shown the legacy
    // contents from memory, and both files stay as they are.
    if (access == Access::ReadOnly)
        return fresh ? inMemory(path, legacy, now, error) : std::move(store);
    // The write-ahead log makes each commit one append, whatever the store
    // holds. A commit is in the kernel's hands when it returns, so a crash or
    // a kill of the distributor loses nothing; an OS crash or power cut may
    // lose the last commits (never the database), unless setSyncToDisk().
    if (!store->execute("PRAGMA journal_mode=WAL") || !store->execute("PRAGMA synchronous=NORMAL")) {
        *error = store->errorString();
        return nullptr;
    }
    // Comes after the journal mode is set, which cannot be switched to WAL inside the transaction
    // that initialise() opens.
    if (fresh && !store->initialise(legacy, now, error))
        return nullptr;
    store->m_checkpointer = WalCheckpointer::start(store->m_database.get(), name);
    return store;
}

// Fills a private database through the same initialise() as a store on disk, so load() works on it
// unchanged. `path` serves only for path() and the messages, and the contents vanish with the
// object.
std::unique_ptr<RegistrationStore> RegistrationStore::inMemory(const QString &path,
                                                               const std::optional<LegacyFile> &legacy,
                                                               qint64 now, QString *error)
{
    sqlite3 *handle = nullptr;
    const int opened = sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE, nullptr);
    SqliteDatabase database(handle);
    if (opened != SQLITE_OK) {
        *error = u"cannot open a store in memory: %1"_s.arg(QString::fromUtf8(sqlite3_errstr(opened)));
        return nullptr;
    }
    std::unique_ptr<RegistrationStore> store(new RegistrationStore(path, std::move(database), nullptr));
    if (!store->initialise(legacy, now, error))
        return nullptr;
    return store;
}

// The schema and whatever an earlier version kept, in one transaction, so
// that a start that failed half-way leaves an empty file the next one takes.
// The legacy file is renamed only once its contents are stored.
bool RegistrationStore::initialise(const std::optional<LegacyFile> &legacy, qint64 now, QString *error)
{
    // Starts as an empty state, not as nullopt, so that without a legacy file the code below makes
    // the tables and stores nothing in them.
    std::optional<StoredState> imported = StoredState();
    if (legacy) {
        // Read before the transaction starts: if the file is refused, the database is still at
        // version 0 and the next start tries the import again.
        imported = readLegacyFile(*legacy, now, error);
        if (!imported)
            return false;
    }
    // setPort(), saveRegistration() and commitMessages() each ask for a transaction of their own,
    // but find this one open and join it.
    const bool created = transaction("create the store", [&] {
        for (const char *statement : schema) {
            if (!execute(statement))
                return false;
        }
        // Port 0 means that none was chosen; no row is written and load() gives 0 again.
        if (imported->port && !setPort(imported->port))
            return false;
        // The registration goes in before its messages, because commitMessages() skips a message
        // whose registration has no row.
        for (const Registration &registration : std::as_const(imported->registrations)) {
            if (!saveRegistration(registration))
                return false;
            MessageChanges messages;
            for (const KeptMessage &message : registration.kept)
                messages.added.append({registration.token, message});
            if (!messages.added.isEmpty() && !commitMessages(messages))
                return false;
        }
        // user_version is part of the transaction, so a database never shows version 1 without its
        // tables. The number must equal schemaVersion, or the next open() refuses the file.
        return execute("PRAGMA user_version = 1");
    });
    if (!created) {
        *error = m_error;
        return false;
    }
    // Holding the lock means the import went to disk. An in-memory store must not rename the file,
    // as its copy does not last.
    if (m_lock && legacy && QFile::exists(legacy->path)) {
        const QString imported = legacy->path + u".imported"_s;
        // QFile::rename() does not overwrite, so an existing .imported file makes it fail. The
        // import stands all the same: the database is no longer fresh, and initialise() is not run
        // on it again.
        if (QFile::rename(legacy->path, imported))
            qCInfo(lcDistributor, "imported %s into %s; the file is now %s", qUtf8Printable(legacy->path),
                   qUtf8Printable(m_path), qUtf8Printable(imported));
        else
            qCWarning(lcDistributor, "imported %s into %s but cannot rename it; it is never read again",
                      qUtf8Printable(legacy->path), qUtf8Printable(m_path));
    }
    return true;
}

// Reads the port, then the registrations, then the messages, which are attached to their
// registrations by token. One bad row fails the whole load instead of being left out.
std::optional<StoredState> RegistrationStore::load(QString *error)
{
    const QString damaged = u"%1 holds a damaged registration; move it away to start afresh"_s.arg(m_path);
    StoredState state;
    {
        const SqliteStatement query = prepare("SELECT value FROM settings WHERE key = 'port'");
        if (!query) {
            *error = m_error;
            return std::nullopt;
        }
        if (sqlite3_step(query.get()) == SQLITE_ROW) {
            const qint64 port = sqlite3_column_int64(query.get(), 0);
            // Checked at full width before narrowing: 65536 cast to quint16 would become 0 and
            // pass for "no port chosen".
            if (port < 0 || port > 65535) {
                *error = damaged;
                return std::nullopt;
            }
            state.port = quint16(port);
        }
    }
    // Holds positions in state.registrations, not pointers, because the list may move its elements
    // as it grows.
    QHash<QString, qsizetype> byToken;
    {
        const SqliteStatement query = prepare(
            "SELECT token, service, description, vapid, protocol, secret, active FROM registrations");
        if (!query) {
            *error = m_error;
            return std::nullopt;
        }
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(query.get())) == SQLITE_ROW) {
            Registration registration;
            registration.token = text(query.get(), 0);
            registration.service = text(query.get(), 1);
            registration.description = text(query.get(), 2);
            registration.vapidKey = text(query.get(), 3);
            registration.protocolVersion = sqlite3_column_int(query.get(), 4);
            registration.secret = text(query.get(), 5);
            registration.lastActive = sqlite3_column_int64(query.get(), 6);
            QString problem;
            // The rules of registration are applied again to the stored values, with two that
            // checkRegisterArguments() is not given the values for: the protocol version is 1 or
            // 2, and the secret has at least 27 characters.
            const bool valid = checkRegisterArguments({registration.service, registration.token,
                                                       registration.description, registration.vapidKey}, &problem)
                && (registration.protocolVersion == 1 || registration.protocolVersion == 2)
                && registration.secret.size() >= 27;
            if (!valid) {
                *error = damaged;
                return std::nullopt;
            }
            // The size before the append is the index the new element will get, 0 for the first.
            // The token is read here because the next line moves the registration away.
            byToken.insert(registration.token, state.registrations.size());
            state.registrations.append(std::move(registration));
        }
        // The loop also ends on an error. Only SQLITE_DONE proves that every row was read; without
        // this test a short list would pass for the whole.
        if (step != SQLITE_DONE) {
            fail("read the registrations");
            *error = m_error;
            return std::nullopt;
        }
    }
    const SqliteStatement query = prepare("SELECT token, id, body, expires FROM messages ORDER BY seq");
    if (!query) {
        *error = m_error;
        return std::nullopt;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(query.get())) == SQLITE_ROW) {
        const auto owner = byToken.constFind(text(query.get(), 0));
        KeptMessage message;
        message.id = text(query.get(), 1);
        // SQLite's blob pointer is valid only until the next step, so the bytes are copied into
        // the QByteArray.
        message.body = QByteArray(static_cast<const char *>(sqlite3_column_blob(query.get(), 2)),
                                  sqlite3_column_bytes(query.get(), 2));
        message.expires = sqlite3_column_int64(query.get(), 3);
        // A message without a registration counts as damage: commitMessages() adds none, and
        // removeRegistrations() deletes messages along with their owner.
        if (owner == byToken.constEnd() || message.id.isEmpty() || message.body.isEmpty()) {
            *error = damaged;
            return std::nullopt;
        }
        state.registrations[*owner].kept.append(std::move(message));
    }
    if (step != SQLITE_DONE) {
        fail("read the kept messages");
        *error = m_error;
        return std::nullopt;
    }
    return state;
}

bool RegistrationStore::setSyncToDisk(bool sync)
{
    // In WAL mode FULL syncs the log at each commit, NORMAL only around checkpoints. The setting
    // belongs to the connection and is not stored in the file, so it has to be made again after
    // each open().
    return execute(sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
}

bool RegistrationStore::setPort(quint16 port)
{
    return transaction("store the port", [&] {
        const SqliteStatement statement = prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('port', ?)");
        if (!statement)
            return false;
        bindAll(statement.get(), qint64(port));
        return sqlite3_step(statement.get()) == SQLITE_DONE || fail("store the port");
    });
}

bool RegistrationStore::saveRegistration(const Registration &registration)
{
    return transaction("store the registration", [&] {
        // Only a conflict on the token turns into an update. A secret that another registration
        // already has still breaks its UNIQUE rule, and the call fails.
        const SqliteStatement statement = prepare(
            "INSERT INTO registrations (token, service, description, vapid, protocol, secret, active) "
            "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (token) DO UPDATE SET service = excluded.service, "
            "description = excluded.description, vapid = excluded.vapid, protocol = excluded.protocol, "
            "secret = excluded.secret, active = excluded.active");
        if (!statement)
            return false;
        bindAll(statement.get(), registration.token, registration.service, registration.description,
                registration.vapidKey, qint64(registration.protocolVersion), registration.secret,
                registration.lastActive);
        return sqlite3_step(statement.get()) == SQLITE_DONE || fail("store the registration");
    });
}

bool RegistrationStore::removeRegistrations(const QStringList &tokens)
{
    // Both deletes share one transaction, since a message left without its registration would make
    // load() refuse the store. A token that is not stored deletes no row and is no error.
    return transaction("remove registrations", [&] {
        const SqliteStatement messages = prepare("DELETE FROM messages WHERE token = ?");
        const SqliteStatement registrations = prepare("DELETE FROM registrations WHERE token = ?");
        if (!messages || !registrations)
            return false;
        for (const QString &token : tokens) {
            for (sqlite3_stmt *statement : {messages.get(), registrations.get()}) {
                // A statement that has been stepped takes no new values until it is reset.
                sqlite3_reset(statement);
                bindAll(statement, token);
                if (sqlite3_step(statement) != SQLITE_DONE)
                    return fail("remove registrations");
            }
        }
        return true;
    });
}

bool RegistrationStore::removeMessages(const QString &token, const QStringList &ids)
{
    return transaction("remove messages", [&] {
        const SqliteStatement statement = prepare("DELETE FROM messages WHERE token = ? AND id = ?");
        if (!statement)
            return false;
        // An id that is not stored is no error. Unlike messages taken through commitMessages(),
        // these leave the registration's lastActive alone.
        for (const QString &id : ids) {
            sqlite3_reset(statement.get());
            bindAll(statement.get(), token, id);
            if (sqlite3_step(statement.get()) != SQLITE_DONE)
                return fail("remove messages");
        }
        return true;
    });
}

bool RegistrationStore::commitMessages(const MessageChanges &changes)
{
    return transaction("store the messages", [&] {
        // ?1 is used twice but bound once. When the registration is gone the SELECT yields no row,
        // so nothing is inserted, the step still ends in SQLITE_DONE and the rest of the batch
        // goes on. A repeated id for one token is an error and undoes the whole batch.
        sqlite3_stmt *add = cached("INSERT INTO messages (token, id, body, expires) SELECT ?1, ?2, ?3, ?4 "
                                   "WHERE EXISTS (SELECT 1 FROM registrations WHERE token = ?1)");
        sqlite3_stmt *take = cached("DELETE FROM messages WHERE token = ? AND id = ?");
        sqlite3_stmt *active = cached("UPDATE registrations SET active = ? WHERE token = ?");
        if (!add || !take || !active)
            return false;
        for (const auto &[token, message] : changes.added) {
            sqlite3_reset(add);
            bindAll(add, token, message.id, message.body, message.expires);
            if (sqlite3_step(add) != SQLITE_DONE)
                return fail("store the messages");
        }
        // Runs after the additions, so a message both added and taken in one batch ends up
        // removed.
        for (const TakenMessage &taken : changes.taken) {
            sqlite3_reset(take);
            sqlite3_reset(active);
            bindAll(take, taken.token, taken.id);
            // Here the time comes first, following the order of the UPDATE's parameters. If a
            // batch has several entries for one token, the last one sets lastActive, even if an
            // earlier one has a later time.
            bindAll(active, taken.when, taken.token);
            if (sqlite3_step(take) != SQLITE_DONE || sqlite3_step(active) != SQLITE_DONE)
                return fail("remove the messages taken");
        }
        return true;
    });
}

// Nested calls (a change made inside another's transaction, as the first
// open does) join the outer transaction.
template <typename Body>
bool RegistrationStore::transaction(const char *what, Body &&body)
{
    // Autocommit is off exactly while a transaction is open on this connection. A joined body
    // neither commits nor rolls back, so its caller must pass a false result on for the outer call
    // to undo everything.
    if (!sqlite3_get_autocommit(m_database.get()))
        return body();
    m_error.clear();
    m_full = false;
    // IMMEDIATE takes the write lock at once, so any wait for another writer happens before the
    // body has done work.
    if (!execute("BEGIN IMMEDIATE"))
        return false;
    // If COMMIT fails, the second fail() replaces the bare SQL in the message with `what`, giving
    // "cannot store the port in ...". The last test accepts the change only when the transaction
    // has really ended.
    if (body() && (execute("COMMIT") || fail(what)) && sqlite3_get_autocommit(m_database.get()))
        return true;
    // SQLite may have rolled back already; whatever is left of it goes.
    const QString error = m_error;
    const bool full = m_full;
    // After some errors, a full disk among them, SQLite may already have rolled back, and a second
    // ROLLBACK would itself be an error. It bypasses execute() so that it cannot replace the error
    // being reported.
    if (!sqlite3_get_autocommit(m_database.get()))
        sqlite3_exec(m_database.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    m_error = error;
    m_full = full;
    return false;
}

bool RegistrationStore::execute(const char *sql)
{
    return sqlite3_exec(m_database.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail(sql);
}

SqliteStatement RegistrationStore::prepare(const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(m_database.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        // Called before sqlite3_finalize(), so that it reads the error of the failed prepare.
        // Finalizing a null statement does nothing.
        fail("prepare a statement");
        sqlite3_finalize(statement);
        return nullptr;
    }
    return SqliteStatement(statement);
}

sqlite3_stmt *RegistrationStore::cached(const char *sql)
{
    // The key is the address of the SQL, not its text, so callers must pass string literals, which
    // live as long as the program.
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        SqliteStatement statement = prepare(sql);
        if (!statement)
            return nullptr;
        found = m_statements.emplace(sql, std::move(statement)).first;
    }
    // A reset keeps the bound values, so they are cleared separately and become NULL. The map
    // keeps ownership: callers must not finalize the pointer, and two uses of the same statement
    // must not overlap.
    sqlite3_reset(found->second.get());
    sqlite3_clear_bindings(found->second.get());
    return found->second.get();
}

// Always false, so that `step() == SQLITE_DONE || fail(...)` reads as one test.
bool RegistrationStore::fail(const char *what)
{
    // Reads the connection's most recent error, so it has to be called before any other SQLite
    // call on this database.
    const int code = sqlite3_extended_errcode(m_database.get());
    m_full = (code & 0xff) == SQLITE_FULL;
    // All three values are filled in by one arg() call, so a "%1" inside the path is not taken for
    // a placeholder.
    m_error = u"cannot %1 in %2: %3"_s.arg(QLatin1String(what), m_path,
                                           QString::fromUtf8(sqlite3_errmsg(m_database.get())));
    return false;
}

} // namespace Corvane::Loopback
