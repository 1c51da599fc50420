// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include "Database.h"

#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <utility>

namespace zelvora::server::sqlite {

// Thin owners of SQLite's handles for the files of the server; every failure
// throws DatabaseError with SQLite's message.

class Connection
{
public:
    Connection(const std::string& path, int flags);
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* get() const { return m_db; }
    sqlite3* release() { return std::exchange(m_db, nullptr); }

private:
    sqlite3* m_db = nullptr;
};

[[noreturn]] void fail(sqlite3* db, std::string_view what);

// Runs one or more statements that return nothing.
void exec(sqlite3* db, const char* sql);

class Statement
{
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, int64_t value)
    {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    // The text must outlive the statement's next step.
    Statement& bind(int index, std::string_view text)
    {
        sqlite3_bind_text(m_stmt, index, text.data(), int(text.size()), SQLITE_STATIC);
        return *this;
    }
    // The bytes must outlive the statement's next step.
    Statement& bindBlob(int index, const void* data, size_t size)
    {
        sqlite3_bind_blob(m_stmt, index, data, int(size), SQLITE_STATIC);
        return *this;
    }
    Statement& bindNull(int index)
    {
        sqlite3_bind_null(m_stmt, index);
        return *this;
    }
    // True while a row is available.
    bool step();
    // Steps to the end and resets, for statements that return no rows.
    void run()
    {
        step();
        sqlite3_reset(m_stmt);
    }
    int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    int type(int column) const { return sqlite3_column_type(m_stmt, column); }
    std::string_view text(int column) const
    {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return p ? std::string_view(p, size_t(sqlite3_column_bytes(m_stmt, column))) : std::string_view();
    }

    std::string_view blob(int column) const
    {
        auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return p ? std::string_view(p, size_t(sqlite3_column_bytes(m_stmt, column))) : std::string_view();
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace zelvora::server::sqlite
