// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include "SharedStore.h"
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

// The SQLite file that holds the imported table, its data version and the
// speed-test counter.
class Database : public SpeedTestCounter
{
public:
    // Writes a complete database into `path`, which must not exist or be empty.
    static void create(const std::string& path, const TableData& table, int64_t speedTestCount,
                       const std::string& source);

    // Opens a database written by create(); read-only when the file cannot be
    // written, in which case the counter cannot be raised.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Empty when the file is no database of ours.
    static std::optional<int64_t> readSpeedTestCount(const std::string& path);
    // The data version of a database this server loads as it is; empty for a
    // missing file, one that is not ours, or one of another schema version.
    static std::optional<int64_t> readCurrentDataVersion(const std::string& path);

    TableData load();
    bool writable() const { return m_writable; }
    int64_t speedTestCount();
    // Safe to call from many threads and processes at once.
    int64_t incrementSpeedTestCount() override;

private:
    sqlite3* m_db = nullptr;
    bool m_writable = false;
    std::mutex m_mutex;
};

} // namespace zelvora::server
