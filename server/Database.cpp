// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#include "Database.h"

#include "Sqlite.h"

#include <ctime>
#include <string_view>

namespace zelvora::server {
namespace {

using sqlite::Connection;
using sqlite::exec;
using sqlite::fail;
using sqlite::Statement;

constexpr int kSchemaVersion = 1;
constexpr const char* kSpeedTestCounter = "speedtest";

const char* const kSchema = R"sql(
CREATE TABLE meta (
    key TEXT PRIMARY KEY,
    value
) WITHOUT ROWID;
CREATE TABLE zone (
    id INTEGER PRIMARY KEY,
    text TEXT NOT NULL
);
CREATE TABLE ip_range (
    id INTEGER PRIMARY KEY,
    first_ip INTEGER NOT NULL,
    last_ip INTEGER NOT NULL,
    zone1 INTEGER NOT NULL REFERENCES zone(id),
    zone2 INTEGER NOT NULL REFERENCES zone(id)
);
CREATE TABLE counter (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
) WITHOUT ROWID;
CREATE VIEW ip_range_text AS
    SELECT r.id, r.first_ip, r.last_ip, z1.text AS zone1, z2.text AS zone2
    FROM ip_range r JOIN zone z1 ON z1.id = r.zone1 JOIN zone z2 ON z2.id = r.zone2;
)sql";

std::optional<int64_t> metaInteger(sqlite3* db, const char* key)
{
    Statement st(db, "SELECT value FROM meta WHERE key = ?");
    st.bind(1, std::string_view(key));
    if (!st.step() || st.type(0) != SQLITE_INTEGER)
        return std::nullopt;
    return st.integer(0);
}

bool isOurs(sqlite3* db)
{
    Statement st(db,
                 "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                 "('meta', 'zone', 'ip_range', 'counter')");
    st.step();
    return st.integer(0) == 4 && metaInteger(db, "schema_version") == kSchemaVersion;
}

} // namespace

void Database::create(const std::string& path, const TableData& table, int64_t speedTestCount,
                      const std::string& source)
{
    Connection connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3* db = connection.get();
    // The file is new and only renamed into place once complete, so it needs
    // no journal; the caller syncs it to disk before the rename.
    exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;");
    exec(db, "BEGIN");
    exec(db, kSchema);
    {
        Statement insert(db, "INSERT INTO zone (id, text) VALUES (?, ?)");
        for (size_t i = 0; i < table.zones.size(); ++i)
            insert.bind(1, int64_t(i)).bind(2, table.zones[i]).run();
    }
    {
        Statement insert(db,
                         "INSERT INTO ip_range (id, first_ip, last_ip, zone1, zone2) VALUES (?, ?, ?, ?, ?)");
        for (size_t i = 0; i < table.rows.size(); ++i) {
            const TableRow& row = table.rows[i];
            insert.bind(1, int64_t(i + 1))
                .bind(2, row.first)
                .bind(3, row.last)
                .bind(4, row.zone1)
                .bind(5, row.zone2);
            insert.run();
        }
    }
    {
        Statement insert(db, "INSERT INTO meta (key, value) VALUES (?, ?)");
        insert.bind(1, std::string_view("schema_version")).bind(2, kSchemaVersion).run();
        insert.bind(1, std::string_view("data_version")).bind(2, table.dataVersion).run();
        insert.bind(1, std::string_view("row_count")).bind(2, int64_t(table.rows.size())).run();
        insert.bind(1, std::string_view("imported_at")).bind(2, int64_t(std::time(nullptr))).run();
        insert.bind(1, std::string_view("source")).bind(2, source).run();
    }
    Statement(db, "INSERT INTO counter (name, value) VALUES (?, ?)")
        .bind(1, std::string_view(kSpeedTestCounter))
        .bind(2, speedTestCount)
        .run();
    exec(db, "COMMIT");
}

std::optional<int64_t> Database::readSpeedTestCount(const std::string& path)
{
    try {
        Connection connection(path, SQLITE_OPEN_READONLY);
        if (!isOurs(connection.get()))
            return std::nullopt;
        Statement st(connection.get(), "SELECT value FROM counter WHERE name = ?");
        st.bind(1, std::string_view(kSpeedTestCounter));
        return st.step() ? st.integer(0) : 0;
    } catch (const DatabaseError&) {
        return std::nullopt;
    }
}

Database::Database(const std::string& path)
{
    // Opening read-write succeeds on a read-only file too; ask the file.
    Connection connection(path, SQLITE_OPEN_READWRITE);
    m_writable = sqlite3_db_readonly(connection.get(), "main") == 0;
    bool ours = false;
    try {
        ours = isOurs(connection.get());
    } catch (const DatabaseError& e) {
        throw DatabaseError(path + " is not a zelvora-server database (" + e.what() + ")");
    }
    if (!ours)
        throw DatabaseError(path
                            + " is not a zelvora-server database of this version; import the table again");
    m_db = connection.release();
}

Database::~Database()
{
    sqlite3_close(m_db);
}

TableData Database::load()
{
    std::lock_guard lock(m_mutex);
    TableData table;
    table.dataVersion = metaInteger(m_db, "data_version").value_or(0);
    const auto damaged
        = [](const std::string& what) { return DatabaseError("the database is damaged: " + what); };

    // Read both tables inside one transaction so that a concurrent import
    // into the same file cannot mix two versions.
    exec(m_db, "BEGIN");
    try {
        Statement zones(m_db, "SELECT id, text FROM zone ORDER BY id");
        while (zones.step()) {
            if (zones.integer(0) != int64_t(table.zones.size()))
                throw damaged("zone ids are not 0, 1, 2, ...");
            table.zones.emplace_back(zones.text(1));
        }
        if (table.zones.empty() || !table.zones[0].empty())
            throw damaged("zone 0 is not the empty text");

        if (auto count = metaInteger(m_db, "row_count"); count && *count > 0)
            table.rows.reserve(size_t(*count));
        Statement rows(m_db, "SELECT id, first_ip, last_ip, zone1, zone2 FROM ip_range ORDER BY id");
        int64_t nextFirst = 0;
        while (rows.step()) {
            const int64_t first = rows.integer(1);
            const int64_t last = rows.integer(2);
            const int64_t zone1 = rows.integer(3);
            const int64_t zone2 = rows.integer(4);
            const auto id = std::to_string(rows.integer(0));
            if (rows.integer(0) != int64_t(table.rows.size()) + 1)
                throw damaged("range ids are not 1, 2, 3, ... (at id " + id + ")");
            if (first < nextFirst || last < first || last > 0xFFFFFFFF)
                throw damaged("ranges are out of address order or overlap (at id " + id + ")");
            if (zone1 < 0 || zone2 < 0 || zone1 >= int64_t(table.zones.size())
                || zone2 >= int64_t(table.zones.size()))
                throw damaged("range " + id + " names a zone that does not exist");
            table.rows.push_back({uint32_t(first), uint32_t(last), uint32_t(zone1), uint32_t(zone2)});
            nextFirst = last + 1;
        }
    } catch (...) {
        exec(m_db, "ROLLBACK");
        throw;
    }
    exec(m_db, "COMMIT");
    return table;
}

int64_t Database::speedTestCount()
{
    std::lock_guard lock(m_mutex);
    Statement st(m_db, "SELECT value FROM counter WHERE name = ?");
    st.bind(1, std::string_view(kSpeedTestCounter));
    return st.step() ? st.integer(0) : 0;
}

int64_t Database::incrementSpeedTestCount()
{
    std::lock_guard lock(m_mutex);
    if (!m_writable)
        throw DatabaseError("the database is read-only");
    // One statement is one transaction: concurrent servers on the same file
    // wait for each other's lock (busy timeout) and never lose a count.
    Statement st(m_db,
                 "INSERT INTO counter (name, value) VALUES (?, 1) "
                 "ON CONFLICT (name) DO UPDATE SET value = value + 1 RETURNING value");
    st.bind(1, std::string_view(kSpeedTestCounter));
    if (!st.step())
        fail(m_db, "cannot raise the speed-test counter");
    const int64_t value = st.integer(0);
    while (st.step()) { }
    return value;
}

} // namespace zelvora::server
