// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "TableCounter.h"

#include "Database.h"
#include "MessageBoard.h"
#include "Sqlite.h"

#include <algorithm>
#include <string_view>

namespace zelvora::server {
namespace {

using sqlite::Connection;
using sqlite::exec;
using sqlite::Statement;

constexpr const char* kSpeedTestCounter = "speedtest";

int64_t readCount(sqlite3* db)
{
    Statement st(db, "SELECT value FROM counter WHERE name = ?");
    st.bind(1, std::string_view(kSpeedTestCounter));
    return st.step() ? st.integer(0) : 0;
}

// Sets the speed-test counter of `db` to `count` unless it is higher already.
void raiseCounter(sqlite3* db, int64_t count)
{
    Statement(db,
              "INSERT INTO counter (name, value) VALUES (?, ?) "
              "ON CONFLICT (name) DO UPDATE SET value = max(value, excluded.value)")
        .bind(1, std::string_view(kSpeedTestCounter))
        .bind(2, count)
        .run();
}

} // namespace

std::optional<int64_t> readTableCount(const std::string& dbPath)
{
    if (!Database::isReplaceable(dbPath))
        return std::nullopt;
    try {
        Connection connection(dbPath, SQLITE_OPEN_READONLY);
        return readCount(connection.get());
    } catch (const DatabaseError&) {
        return std::nullopt;
    }
}

int64_t tableSpeedTestCount(const std::string& dbPath)
{
    Connection connection(dbPath, SQLITE_OPEN_READONLY);
    // As long as a database is given to wait for an import's rename.
    sqlite3_busy_timeout(connection.get(), 1000);
    return readCount(connection.get());
}

int64_t replaceKeepingCount(const std::string& fresh, const std::string& path,
                            const std::function<void()>& rename, int64_t floor)
{
    std::optional<Connection> old;
    int64_t count = 0;
    try {
        old.emplace(path, SQLITE_OPEN_READWRITE);
        // Waits (busy timeout) for a count in progress; none starts until the
        // rename is done, after which the servers' connections see the file
        // moved and follow it.
        exec(old->get(), "BEGIN IMMEDIATE");
        count = readCount(old->get());
    } catch (const DatabaseError&) {
        // Nothing there, or a file nobody can count in: the caller checked
        // it is ours, and its count, if any, was read before.
        old.reset();
        count = readTableCount(path).value_or(0);
    }
    count = std::max(count, floor);
    {
        Connection connection(fresh, SQLITE_OPEN_READWRITE);
        raiseCounter(connection.get(), count);
    }
    rename();
    if (old)
        exec(old->get(), "ROLLBACK");
    return count;
}

TableImport importTable(const std::string& ipdbPath, const std::string& dbPath,
                        const std::function<void(const std::string&)>& progress)
{
    // Servers count beside the table now; the count goes into the new file
    // too, so that an older server given it does not repeat a value.
    int64_t floor = std::max(readTableCount(dbPath).value_or(0),
                             CounterFile::read(MessageBoard::pathBeside(dbPath)).value_or(0));
    TableImport import;
    static_cast<ImportSummary&>(import) = importIpdb(
        ipdbPath, dbPath, progress,
        [&](const std::string& fresh, const std::string& path, const std::function<void()>& rename) {
            floor = replaceKeepingCount(fresh, path, rename, floor);
        });
    import.speedTestCount = floor;
    return import;
}

} // namespace zelvora::server
