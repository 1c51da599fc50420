// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include "TableData.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

struct sqlite3;

namespace zelvora::server {

class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Another process holds the file's lock (SQLITE_BUSY, SQLITE_LOCKED): the
// same step may well succeed a little later.
class DatabaseLocked : public DatabaseError
{
public:
    using DatabaseError::DatabaseError;
};

// The SQLite file that holds the imported table and its data version. The
// server only reads it: an import replaces it whole. Its table `counter` is
// not the table's: the server keeps a count there (TableCounter).
class Database
{
public:
    // Writes a complete database into `path`, which must not exist or be empty.
    static void create(const std::string& path, const TableData& table, const std::string& source);

    // Opens a database written by create(), read-only. Throws DatabaseLocked
    // while another process holds its write lock.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Whether `path` is a database of ours that an import may replace: one
    // this version loads, or one of an older schema it imports again.
    static bool isReplaceable(const std::string& path);
    // The data version of a database this server loads as it is; empty for a
    // missing file, one that is not ours, or one of another schema version.
    static std::optional<int64_t> readCurrentDataVersion(const std::string& path);

    // The table, checked against the row counts, data version and checksum
    // that its import wrote; throws DatabaseError saying what is damaged.
    TableData load();
    // Whether the last load() could check every row against a checksum
    // (false for files of imports that wrote none).
    bool checksummed() const { return m_checksummed; }
    // The data version the file holds, without loading the table.
    int64_t dataVersion();
    // The checksum its import wrote, without loading the table; empty for
    // files of imports that wrote none.
    std::optional<int64_t> storedChecksum();
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    sqlite3* m_db = nullptr;
    bool m_checksummed = false;
    std::mutex m_mutex;
};

// A digest of everything the server serves from a table, its data version
// included; an import stores it beside the table to find damage at load.
int64_t tableChecksum(const TableData& table);

} // namespace zelvora::server
