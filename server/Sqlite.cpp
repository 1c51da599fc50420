// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#include "Sqlite.h"

namespace zelvora::server::sqlite {

// Opens the database with the caller's flags. On failure the message comes from the handle when
// SQLite made one, else from the result code alone, and the handle is closed before the throw so
// that no connection is left open.
Connection::Connection(const std::string& path, int flags)
{
    int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        throw DatabaseError("cannot open database " + path + ": " + message);
    }
    // Extended result codes give finer error codes. The busy timeout makes a call that meets a
    // locked database retry for up to 5000 ms before it fails.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, 5000);
}

// Never returns. The message is the caller's prefix followed by the connection's latest error
// text.
void fail(sqlite3* db, std::string_view what)
{
    throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Runs SQL whose rows are not wanted. The error text that sqlite3_exec allocates is copied and
// freed before the throw.
void exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw DatabaseError("database error: " + message);
    }
}

Statement::Statement(sqlite3* db, const char* sql)
    : m_db(db)
{
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        fail(db, "database error");
}

// True while a row is ready to read, false once the statement has run to its end; any other result
// throws.
bool Statement::step()
{
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        fail(m_db, "database error");
    return false;
}

} // namespace zelvora::server::sqlite
