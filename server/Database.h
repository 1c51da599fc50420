// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include "SharedStore.h"
#include "TableData.h"

#include <functional>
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
    // Puts the complete database `fresh` in place of the one at `path` by
    // calling `rename`, holding the old one's write lock meanwhile so that no
    // server is counting in it, and carrying its latest count over. Returns
    // that count (0 when nothing was at `path`).
    static int64_t replace(const std::string& fresh, const std::string& path,
                           const std::function<void()>& rename);
    // The data version of a database this server loads as it is; empty for a
    // missing file, one that is not ours, or one of another schema version.
    static std::optional<int64_t> readCurrentDataVersion(const std::string& path);

    TableData load();
    // The data version the file holds, without loading the table.
    int64_t dataVersion();
    bool writable() const { return m_writable; }
    int64_t speedTestCount();
    // Sets the counter to `count` unless it is higher already.
    void raiseSpeedTestCount(int64_t count);
    // Safe to call from many threads and processes at once. The counter
    // follows the path: once an import has put a new file there, counting
    // goes on in that file, raised first to this one's count.
    int64_t incrementSpeedTestCount() override;

private:
    // Opens the file now at m_path in place of the one open, when they
    // differ; false when they do not.
    bool followMovedFile();

    std::string m_path;
    sqlite3* m_db = nullptr;
    bool m_writable = false;
    std::mutex m_mutex;
};

} // namespace zelvora::server
