// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "Sqlite.h"

namespace zelvora::server::sqlite {
namespace {

[[noreturn]] void throwError(int rc, const std::string& message)
{
    // Extended codes keep the primary code in their low byte, so busy and locked failures, however
    // detailed, become DatabaseLocked and callers can tell them from other errors.
    const int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw DatabaseLocked(message);
    throw DatabaseError(message);
}

} // namespace

Connection::Connection(const std::string& path, int flags)
{
    int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still return a handle carrying the message; it is read before the
        // handle is closed here, because the destructor does not run when a constructor throws.
        std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        throwError(rc, "cannot open database " + path + ": " + message);
    }
    // Extended codes let throwError see the detail, and the busy timeout waits up to 5000 ms on a
    // lock before a call fails as busy.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 5000);
}

void fail(sqlite3* db, std::string_view what)
{
    throwError(sqlite3_extended_errcode(db), std::string(what) + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error); rc != SQLITE_OK) {
        // The message from sqlite3_exec is copied before sqlite3_free releases it.
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throwError(rc, "database error: " + message);
    }
}

Statement::Statement(sqlite3* db, const char* sql)
    : m_db(db)
{
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        fail(db, "database error");
}

bool Statement::step()
{
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // Any result other than a row or the end is an error, reported with the connection's current
    // message.
    if (rc != SQLITE_DONE)
        fail(m_db, "database error");
    return false;
}

} // namespace zelvora::server::sqlite
