// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "MessageBoard.h"

#include "FormToken.h"
#include "Sqlite.h"
#include "StoreError.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvora::server {
namespace {

using sqlite::Connection;
using sqlite::exec;
using sqlite::fail;
using sqlite::Statement;

// "ZLMB" in the file's header tells the board's files from any other.
constexpr int64_t kApplicationId = 0x5A4C4D42;
constexpr int64_t kSchemaVersion = 1;

const char* const kSchema = R"sql(
CREATE TABLE board_meta (
    key TEXT PRIMARY KEY,
    value
) WITHOUT ROWID;
CREATE TABLE message (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    posted_at INTEGER NOT NULL,
    address TEXT NOT NULL,
    name TEXT NOT NULL,
    contact TEXT NOT NULL,
    text TEXT NOT NULL
);
PRAGMA application_id = 1514949954;
PRAGMA user_version = 1;
)sql";
static_assert(kApplicationId == 1514949954);

int64_t pragmaInteger(sqlite3* db, const char* sql)
{
    Statement st(db, sql);
    return st.step() ? st.integer(0) : 0;
}

Message readMessage(const Statement& st)
{
    Message m;
    m.id = st.integer(0);
    m.postedAt = st.integer(1);
    m.address = st.text(2);
    m.name = st.text(3);
    m.contact = st.text(4);
    m.text = st.text(5);
    return m;
}

constexpr const char* kColumns = "id, posted_at, address, name, contact, text";
constexpr const char* kCounterKey = "speedtest_count";

} // namespace

std::string MessageBoard::pathBeside(const std::string& tablePath)
{
    const size_t slash = tablePath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string stem = tablePath;
    if (tablePath.size() > nameStart + 3 && tablePath.ends_with(".db"))
        stem.resize(tablePath.size() - 3);
    return stem + "-messages.db";
}

namespace {

// The board's errors as the store's: its callers know no SQLite.
template<class Work> auto storeCall(Work&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const DatabaseError& e) {
        throw StoreError(e.what());
    }
}

// Opens the board's file, making the board in it when `create` (and the file
// when it is missing); returns the open handle and the form secret.
sqlite3* openBoard(const std::string& path, bool create, std::string& secretOut)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (!create)
            throw DatabaseError("there is no message board at " + path);
        // The file holds the addresses of those who posted and the form
        // secret: only the server's user may read it (and its WAL files,
        // which SQLite gives the same mode).
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            throw DatabaseError("cannot create the message board " + path + ": " + std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
    }

    Connection connection(path, SQLITE_OPEN_READWRITE);
    sqlite3* db = connection.get();
    const auto notOurs = [&](const std::string& why) {
        return DatabaseError(path + " is not a zelvora-server message board (" + why + ")");
    };
    try {
        // A new file is empty: make the board in it, once, whoever opens it
        // at the same time.
        if (pragmaInteger(db, "PRAGMA application_id") == 0 && create) {
            exec(db, "BEGIN IMMEDIATE");
            try {
                if (pragmaInteger(db, "PRAGMA application_id") == 0) {
                    if (pragmaInteger(db, "SELECT count(*) FROM sqlite_schema") != 0)
                        throw notOurs("it holds other tables");
                    exec(db, kSchema);
                    Statement(db, "INSERT INTO board_meta (key, value) VALUES ('form_secret', ?)")
                        .bind(1, std::string_view(newFormSecret()))
                        .run();
                }
                exec(db, "COMMIT");
            } catch (...) {
                exec(db, "ROLLBACK");
                throw;
            }
        }
        if (pragmaInteger(db, "PRAGMA application_id") != kApplicationId)
            throw notOurs("another kind of file");
        if (pragmaInteger(db, "PRAGMA user_version") != kSchemaVersion)
            throw notOurs("a version this server does not know");
        Statement journal(db, "PRAGMA journal_mode = WAL");
        if (!journal.step() || journal.text(0) != "wal")
            throw DatabaseError("cannot keep the message board " + path + " in WAL mode");
    } catch (const DatabaseLocked& e) {
        throw DatabaseLocked(path + " is locked by another process (" + e.what() + ")");
    } catch (const DatabaseError& e) {
        if (std::string_view(e.what()).find(path) != std::string_view::npos)
            throw;
        throw notOurs(e.what());
    }
    // A message counts as posted once it is on disk.
    exec(db, "PRAGMA synchronous = FULL");
    Statement secret(db, "SELECT value FROM board_meta WHERE key = 'form_secret'");
    if (!secret.step() || secret.text(0).size() < 32)
        throw notOurs("it has no form secret");
    secretOut = secret.text(0);
    return connection.release();
}

} // namespace

MessageBoard::MessageBoard(const std::string& path, bool create)
{
    m_db = storeCall([&] { return openBoard(path, create, m_secret); });
}

MessageBoard::~MessageBoard()
{
    sqlite3_close(m_db);
}

int64_t MessageBoard::add(const Message& message)
{
    return storeCall([&] {
        std::lock_guard lock(m_mutex);
        Statement st(m_db,
                     "INSERT INTO message (posted_at, address, name, contact, text) VALUES (?, ?, ?, ?, ?) "
                     "RETURNING id");
        st.bind(1, message.postedAt)
            .bind(2, std::string_view(message.address))
            .bind(3, std::string_view(message.name))
            .bind(4, std::string_view(message.contact))
            .bind(5, std::string_view(message.text));
        if (!st.step())
            sqlite::fail(m_db, "cannot store the message");
        const int64_t id = st.integer(0);
        // The statement's transaction commits when it has run to its end.
        while (st.step()) { }
        return id;
    });
}

int64_t MessageBoard::count()
{
    return storeCall([&] {
        std::lock_guard lock(m_mutex);
        return pragmaInteger(m_db, "SELECT count(*) FROM message");
    });
}

std::vector<Message> MessageBoard::newest(int64_t offset, int64_t limit)
{
    return storeCall([&] {
        std::lock_guard lock(m_mutex);
        Statement st(
            m_db,
            (std::string("SELECT ") + kColumns + " FROM message ORDER BY id DESC LIMIT ? OFFSET ?").c_str());
        st.bind(1, limit).bind(2, offset);
        std::vector<Message> messages;
        while (st.step())
            messages.push_back(readMessage(st));
        return messages;
    });
}

std::vector<Message> MessageBoard::all()
{
    return storeCall([&] {
        std::lock_guard lock(m_mutex);
        Statement st(m_db, (std::string("SELECT ") + kColumns + " FROM message ORDER BY id").c_str());
        std::vector<Message> messages;
        while (st.step())
            messages.push_back(readMessage(st));
        return messages;
    });
}

int64_t MessageBoard::highestId()
{
    return storeCall([&] {
        std::lock_guard lock(m_mutex);
        // AUTOINCREMENT keeps the highest id in sqlite_sequence, also after that
        // message is deleted.
        return pragmaInteger(m_db,
                             "SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'message'");
    });
}

bool MessageBoard::remove(int64_t id)
{
    return storeCall([&] {
        std::lock_guard lock(m_mutex);
        Statement(m_db, "DELETE FROM message WHERE id = ?").bind(1, id).run();
        return sqlite3_changes(m_db) > 0;
    });
}

CounterFile::CounterFile(std::string path)
    : m_path(std::move(path))
{
}

CounterFile::~CounterFile()
{
    sqlite3_close(m_db);
}

std::optional<int64_t> CounterFile::read(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    try {
        // Read-write (nothing is written) so that a board in WAL mode can be
        // read while its server runs.
        Connection connection(path, SQLITE_OPEN_READWRITE);
        if (pragmaInteger(connection.get(), "PRAGMA application_id") != kApplicationId)
            return std::nullopt;
        Statement value(connection.get(), "SELECT CAST(value AS INTEGER) FROM board_meta WHERE key = ?");
        value.bind(1, std::string_view(kCounterKey));
        return value.step() ? value.integer(0) : 0;
    } catch (const DatabaseError&) {
        return std::nullopt;
    }
}

void CounterFile::open()
{
    std::string secret;
    sqlite3* db = openBoard(m_path, true, secret);
    if (sqlite3_db_readonly(db, "main") != 0) {
        sqlite3_close(db);
        throw DatabaseError(m_path + " cannot be written: it is read-only to this server's user");
    }
    // Long enough for a board post's write, short enough that the counter
    // soon says the file is locked when someone holds it.
    sqlite3_busy_timeout(db, 1000);
    m_db = db;
}

void CounterFile::reopen()
{
    sqlite3_close(m_db);
    m_db = nullptr;
}

int64_t CounterFile::reserve(int64_t floor, int64_t count)
{
    int moved = 0;
    if (m_db && sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
        reopen();
    if (!m_db)
        open();
    try {
        // One statement is one transaction, on disk (synchronous = FULL)
        // before it returns.
        Statement st(m_db,
                     "INSERT INTO board_meta (key, value) VALUES (?1, ?2 + ?3) ON CONFLICT (key) "
                     "DO UPDATE SET value = max(CAST(value AS INTEGER), ?2) + ?3 RETURNING value");
        st.bind(1, std::string_view(kCounterKey)).bind(2, floor).bind(3, count);
        if (!st.step())
            fail(m_db, "cannot raise the speed-test counter");
        const int64_t top = st.integer(0);
        while (st.step()) { }
        return top;
    } catch (const DatabaseLocked& e) {
        throw DatabaseLocked(m_path + " is locked by another process (" + e.what() + ")");
    } catch (const DatabaseError& e) {
        reopen();
        throw DatabaseError(m_path + " cannot be written (" + e.what() + ")");
    }
}

bool CounterFile::giveBack(int64_t top, int64_t value)
{
    if (!m_db)
        open();
    Statement(m_db, "UPDATE board_meta SET value = ?3 WHERE key = ?1 AND value = ?2")
        .bind(1, std::string_view(kCounterKey))
        .bind(2, top)
        .bind(3, value)
        .run();
    return sqlite3_changes(m_db) > 0;
}

} // namespace zelvora::server
