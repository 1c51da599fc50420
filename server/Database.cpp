// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#include "Database.h"

#include "Sqlite.h"

#include <algorithm>
#include <ctime>
#include <string_view>

namespace zelvora::server {
namespace {

using sqlite::Connection;
using sqlite::exec;
using sqlite::fail;
using sqlite::Statement;

// 1: IPv4 ranges and zone texts. 2: also each range's record of fields and
// the IPv6 ranges. A database of version 1 is replaced by an import (keeping
// its counter) but not loaded: its table lacks what the server now answers.
constexpr int kSchemaVersion = 2;
// readSpeedTestCount accepts any schema version from this one up to kSchemaVersion, so replace()
// can carry the counter over from such a file. The constructor and readCurrentDataVersion accept
// only kSchemaVersion itself.
constexpr int kOldestReplaceableVersion = 1;
// The name of the one row in the counter table. Every counter query in this file selects or
// upserts by this name.
constexpr const char* kSpeedTestCounter = "speedtest";

// Zone ids start at 0, and zone 0 must be the empty text. Record ids also start at 0, while range
// ids start at 1; load() checks all of these sequences. A NULL record in a range stands for
// kNoRecord. IPv6 addresses are stored as 16-byte blobs.
const char* const kSchema = R"sql(
CREATE TABLE meta (
    key TEXT PRIMARY KEY,
    value
) WITHOUT ROWID;
CREATE TABLE zone (
    id INTEGER PRIMARY KEY,
    text TEXT NOT NULL
);
CREATE TABLE record (
    id INTEGER PRIMARY KEY,
    country TEXT NOT NULL,
    region TEXT NOT NULL,
    city TEXT NOT NULL,
    district TEXT NOT NULL,
    owner TEXT NOT NULL,
    isp TEXT NOT NULL,
    country_code TEXT NOT NULL,
    continent_code TEXT NOT NULL
);
CREATE TABLE ip_range (
    id INTEGER PRIMARY KEY,
    first_ip INTEGER NOT NULL,
    last_ip INTEGER NOT NULL,
    zone1 INTEGER NOT NULL REFERENCES zone(id),
    zone2 INTEGER NOT NULL REFERENCES zone(id),
    record INTEGER REFERENCES record(id)
);
CREATE TABLE ip6_range (
    id INTEGER PRIMARY KEY,
    first_ip BLOB NOT NULL,
    last_ip BLOB NOT NULL,
    zone1 INTEGER NOT NULL REFERENCES zone(id),
    zone2 INTEGER NOT NULL REFERENCES zone(id),
    record INTEGER REFERENCES record(id)
);
CREATE TABLE counter (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
) WITHOUT ROWID;
CREATE VIEW ip_range_text AS
    SELECT r.id, r.first_ip, r.last_ip, z1.text AS zone1, z2.text AS zone2
    FROM ip_range r JOIN zone z1 ON z1.id = r.zone1 JOIN zone z2 ON z2.id = r.zone2;
CREATE VIEW ip6_range_text AS
    SELECT r.id, r.first_ip, r.last_ip, z1.text AS zone1, z2.text AS zone2
    FROM ip6_range r JOIN zone z1 ON z1.id = r.zone1 JOIN zone z2 ON z2.id = r.zone2;
)sql";

// Yields nothing when the key has no row or its value is not stored as an integer, as with the
// source text. The key is the primary key, so at most one row comes back.
std::optional<int64_t> metaInteger(sqlite3* db, const char* key)
{
    Statement st(db, "SELECT value FROM meta WHERE key = ?");
    st.bind(1, std::string_view(key));
    if (!st.step() || st.type(0) != SQLITE_INTEGER)
        return std::nullopt;
    return st.integer(0);
}

// The schema version of a database of ours, or nothing.
std::optional<int64_t> ourVersion(sqlite3* db)
{
    // Only these four tables are required, not record or ip6_range. A version-1 file, which lacks
    // those two, still counts as ours and reports its version. Callers catch the DatabaseError
    // raised when the file cannot be queried at all.
    Statement st(db,
                 "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                 "('meta', 'zone', 'ip_range', 'counter')");
    // count(*) always yields exactly one row, so the result of step() need not be checked.
    st.step();
    if (st.integer(0) != 4)
        return std::nullopt;
    return metaInteger(db, "schema_version");
}

// Sets the speed-test counter of `db` to `count` unless it is higher already.
void raiseCounter(sqlite3* db, int64_t count)
{
    // Upsert keeping the larger value, where excluded.value is the new count. With 7 stored, count
    // 5 leaves 7; with 5 stored, count 9 stores 9. With no row yet, count is inserted as it is.
    Statement(db,
              "INSERT INTO counter (name, value) VALUES (?, ?) "
              "ON CONFLICT (name) DO UPDATE SET value = max(value, excluded.value)")
        .bind(1, std::string_view(kSpeedTestCounter))
        .bind(2, count)
        .run();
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
    // The schema and every insert share this one transaction, so the file holds either nothing or
    // the whole table once COMMIT runs.
    exec(db, "BEGIN");
    exec(db, kSchema);
    {
        // Each zone's id is its index in table.zones, so zone 0 is table.zones[0], which load()
        // requires to be empty.
        Statement insert(db, "INSERT INTO zone (id, text) VALUES (?, ?)");
        for (size_t i = 0; i < table.zones.size(); ++i)
            insert.bind(1, int64_t(i)).bind(2, table.zones[i]).run();
    }
    {
        Statement insert(db,
                         "INSERT INTO record (id, country, region, city, district, owner, isp, "
                         "country_code, continent_code) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // Record i gets id i. Its fields fill the statement's columns after id, in order, from
        // parameter 2 on.
        for (size_t i = 0; i < table.records.size(); ++i) {
            insert.bind(1, int64_t(i));
            for (size_t f = 0; f < kRecordFieldCount; ++f)
                insert.bind(int(f) + 2, table.records[i][f]);
            insert.run();
        }
    }
    // kNoRecord is stored as NULL and an index into table.records as that id. Any other value
    // throws before COMMIT, so no file with a dangling record reference is committed.
    const auto bindRecord = [&](Statement& insert, int index, uint32_t record) {
        if (record == kNoRecord)
            insert.bindNull(index);
        else if (record < table.records.size())
            insert.bind(index, int64_t(record));
        else
            throw DatabaseError("a range names a record that does not exist");
    };
    {
        Statement insert(
            db,
            "INSERT INTO ip_range (id, first_ip, last_ip, zone1, zone2, record) VALUES (?, ?, ?, ?, ?, ?)");
        for (size_t i = 0; i < table.rows.size(); ++i) {
            const TableRow& row = table.rows[i];
            // Range i is given id i + 1, because load() expects range ids 1, 2, 3, ...
            insert.bind(1, int64_t(i + 1))
                .bind(2, row.first)
                .bind(3, row.last)
                .bind(4, row.zone1)
                .bind(5, row.zone2);
            bindRecord(insert, 6, row.record);
            insert.run();
        }
    }
    {
        Statement insert(
            db,
            "INSERT INTO ip6_range (id, first_ip, last_ip, zone1, zone2, record) VALUES (?, ?, ?, ?, ?, ?)");
        for (size_t i = 0; i < table.rows6.size(); ++i) {
            const TableRow6& row = table.rows6[i];
            // The addresses are stored as blobs of the arrays' own size; load() rejects any blob
            // that is not 16 bytes.
            insert.bind(1, int64_t(i + 1))
                .bindBlob(2, row.first.data(), row.first.size())
                .bindBlob(3, row.last.data(), row.last.size())
                .bind(4, row.zone1)
                .bind(5, row.zone2);
            bindRecord(insert, 6, row.record);
            insert.run();
        }
    }
    {
        // row_count, ipv6_row_count and record_count are used by load() only to reserve capacity.
        // imported_at holds std::time in seconds.
        Statement insert(db, "INSERT INTO meta (key, value) VALUES (?, ?)");
        insert.bind(1, std::string_view("schema_version")).bind(2, kSchemaVersion).run();
        insert.bind(1, std::string_view("data_version")).bind(2, table.dataVersion).run();
        insert.bind(1, std::string_view("row_count")).bind(2, int64_t(table.rows.size())).run();
        insert.bind(1, std::string_view("ipv6_row_count")).bind(2, int64_t(table.rows6.size())).run();
        insert.bind(1, std::string_view("record_count")).bind(2, int64_t(table.records.size())).run();
        insert.bind(1, std::string_view("imported_at")).bind(2, int64_t(std::time(nullptr))).run();
        insert.bind(1, std::string_view("source")).bind(2, source).run();
    }
    // This is the starting count; replace() later raises it to the old file's latest count.
    Statement(db, "INSERT INTO counter (name, value) VALUES (?, ?)")
        .bind(1, std::string_view(kSpeedTestCounter))
        .bind(2, speedTestCount)
        .run();
    exec(db, "COMMIT");
}

// Yields nothing for a missing file, one that cannot be opened or queried, or a schema version
// outside kOldestReplaceableVersion..kSchemaVersion. It yields 0 for a file of ours that has no
// counter row.
std::optional<int64_t> Database::readSpeedTestCount(const std::string& path)
{
    try {
        Connection connection(path, SQLITE_OPEN_READONLY);
        const auto version = ourVersion(connection.get());
        if (!version || *version < kOldestReplaceableVersion || *version > kSchemaVersion)
            return std::nullopt;
        Statement st(connection.get(), "SELECT value FROM counter WHERE name = ?");
        st.bind(1, std::string_view(kSpeedTestCounter));
        return st.step() ? st.integer(0) : 0;
    } catch (const DatabaseError&) {
        return std::nullopt;
    }
}

int64_t Database::replace(const std::string& fresh, const std::string& path,
                          const std::function<void()>& rename)
{
    // Kept open past the rename so that its write lock lasts until the new file is in place.
    std::optional<Connection> old;
    int64_t count = 0;
    try {
        // Opened without SQLITE_OPEN_CREATE, so a missing file throws and lands in the catch below
        // instead of creating an empty file.
        old.emplace(path, SQLITE_OPEN_READWRITE);
        // Waits (busy timeout) for a count in progress; none starts until the
        // rename is done, after which the servers' connections see the file
        // moved and follow it.
        exec(old->get(), "BEGIN IMMEDIATE");
        Statement st(old->get(), "SELECT value FROM counter WHERE name = ?");
        st.bind(1, std::string_view(kSpeedTestCounter));
        // The count is read under the write lock. No increment can land in the old file between
        // this read and the ROLLBACK below, so the carried count is final.
        count = st.step() ? st.integer(0) : 0;
    } catch (const DatabaseError&) {
        // Nothing there, or a file nobody can count in: the caller checked
        // it is ours, and its count, if any, was read before.
        old.reset();
        // The fallback read opens the file read-only and gives 0 when it yields nothing.
        count = readSpeedTestCount(path).value_or(0);
    }
    {
        Connection connection(fresh, SQLITE_OPEN_READWRITE);
        // Raised, not set, so a higher count already written by create() is kept.
        raiseCounter(connection.get(), count);
    }
    rename();
    // Nothing was written to the old file. Ending the transaction releases its lock, and waiting
    // incrementers then find the file moved and follow it.
    if (old)
        exec(old->get(), "ROLLBACK");
    return count;
}

std::optional<int64_t> Database::readCurrentDataVersion(const std::string& path)
{
    try {
        Connection connection(path, SQLITE_OPEN_READONLY);
        // Comparing the optional with an int is false for nothing, so a file that is not ours
        // gives nothing as well as one of another version.
        if (ourVersion(connection.get()) != kSchemaVersion)
            return std::nullopt;
        return metaInteger(connection.get(), "data_version");
    } catch (const DatabaseError&) {
        return std::nullopt;
    }
}

Database::Database(const std::string& path)
    : m_path(path)
{
    // Opening read-write succeeds on a read-only file too; ask the file.
    Connection connection(path, SQLITE_OPEN_READWRITE);
    // m_writable is later checked by raiseSpeedTestCount and incrementSpeedTestCount before any
    // write.
    m_writable = sqlite3_db_readonly(connection.get(), "main") == 0;
    std::optional<int64_t> version;
    try {
        version = ourVersion(connection.get());
    } catch (const DatabaseError& e) {
        // The message gains the path so the caller can tell which file failed the check.
        throw DatabaseError(path + " is not a zelvora-server database (" + e.what() + ")");
    }
    if (!version)
        throw DatabaseError(path + " is not a zelvora-server database");
    if (*version < kSchemaVersion)
        throw DatabaseError(path + " was written by an older zelvora-server (schema version "
                            + std::to_string(*version)
                            + ") without IPv6 ranges and record fields; import the table again with: "
                              "zelvora-server import FILE.ipdb --db "
                            + path + " (the speed-test counter is kept)");
    if (*version != kSchemaVersion)
        throw DatabaseError(path + " was written by a newer zelvora-server (schema version "
                            + std::to_string(*version) + "); use that version or import the table again");
    // The handle moves out of the Connection so it outlives this scope; the destructor closes it.
    m_db = connection.release();
}

Database::~Database()
{
    sqlite3_close(m_db);
}

TableData Database::load()
{
    // m_mutex serialises every use of m_db by threads of this process.
    std::lock_guard lock(m_mutex);
    TableData table;
    // A missing data_version reads as 0.
    table.dataVersion = metaInteger(m_db, "data_version").value_or(0);
    const auto damaged
        = [](const std::string& what) { return DatabaseError("the database is damaged: " + what); };

    // Read both tables inside one transaction so that a concurrent import
    // into the same file cannot mix two versions.
    exec(m_db, "BEGIN");
    try {
        Statement zones(m_db, "SELECT id, text FROM zone ORDER BY id");
        while (zones.step()) {
            // Zone ids must be exactly 0..n-1 because ranges index table.zones by id.
            if (zones.integer(0) != int64_t(table.zones.size()))
                throw damaged("zone ids are not 0, 1, 2, ...");
            table.zones.emplace_back(zones.text(1));
        }
        // The check also fails on an empty zone table, so zone 0 always exists after load.
        if (table.zones.empty() || !table.zones[0].empty())
            throw damaged("zone 0 is not the empty text");

        // Only a capacity hint; a wrong or missing row_count changes no result.
        if (auto count = metaInteger(m_db, "row_count"); count && *count > 0)
            table.rows.reserve(size_t(*count));
        Statement records(m_db,
                          "SELECT id, country, region, city, district, owner, isp, country_code, "
                          "continent_code FROM record ORDER BY id");
        if (auto count = metaInteger(m_db, "record_count"); count && *count > 0)
            table.records.reserve(size_t(*count));
        while (records.step()) {
            if (records.integer(0) != int64_t(table.records.size()))
                throw damaged("record ids are not 0, 1, 2, ...");
            RecordFields& fields = table.records.emplace_back();
            for (size_t f = 0; f < kRecordFieldCount; ++f)
                fields[f] = records.text(int(f) + 1);
        }
        // Columns 3 and 4 are the zone ids and column 5 the record. A NULL record becomes
        // kNoRecord; any id outside the loaded tables throws.
        const auto checkRefs = [&](const Statement& st, const std::string& what, const std::string& id) {
            const int64_t zone1 = st.integer(3);
            const int64_t zone2 = st.integer(4);
            if (zone1 < 0 || zone2 < 0 || zone1 >= int64_t(table.zones.size())
                || zone2 >= int64_t(table.zones.size()))
                throw damaged(what + " " + id + " names a zone that does not exist");
            if (st.type(5) == SQLITE_NULL)
                return kNoRecord;
            const int64_t record = st.integer(5);
            if (record < 0 || record >= int64_t(table.records.size()))
                throw damaged(what + " " + id + " names a record that does not exist");
            return uint32_t(record);
        };

        Statement rows(m_db, "SELECT id, first_ip, last_ip, zone1, zone2, record FROM ip_range ORDER BY id");
        // The lowest first address the next range may have. After [10, 20] it is 21, so a range
        // starting at 20 is rejected as overlapping. As int64 it does not wrap after last =
        // 0xFFFFFFFF: it becomes 0x100000000, and any later range then fails the last > 0xFFFFFFFF
        // test.
        int64_t nextFirst = 0;
        while (rows.step()) {
            const int64_t first = rows.integer(1);
            const int64_t last = rows.integer(2);
            const auto id = std::to_string(rows.integer(0));
            if (rows.integer(0) != int64_t(table.rows.size()) + 1)
                throw damaged("range ids are not 1, 2, 3, ... (at id " + id + ")");
            // The upper bound keeps first and last inside uint32_t for the casts below.
            if (first < nextFirst || last < first || last > 0xFFFFFFFF)
                throw damaged("ranges are out of address order or overlap (at id " + id + ")");
            const uint32_t record = checkRefs(rows, "range", id);
            table.rows.push_back({uint32_t(first), uint32_t(last), uint32_t(rows.integer(3)),
                                  uint32_t(rows.integer(4)), record});
            nextFirst = last + 1;
        }

        if (auto count = metaInteger(m_db, "ipv6_row_count"); count && *count > 0)
            table.rows6.reserve(size_t(*count));
        Statement rows6(m_db,
                        "SELECT id, first_ip, last_ip, zone1, zone2, record FROM ip6_range ORDER BY id");
        while (rows6.step()) {
            const auto id = std::to_string(rows6.integer(0));
            if (rows6.integer(0) != int64_t(table.rows6.size()) + 1)
                throw damaged("IPv6 range ids are not 1, 2, 3, ... (at id " + id + ")");
            // The views point into the current row, so they are copied into row before the next
            // step.
            const std::string_view first = rows6.blob(1);
            const std::string_view last = rows6.blob(2);
            if (first.size() != 16 || last.size() != 16)
                throw damaged("IPv6 range " + id + " is not two 16-byte addresses");
            TableRow6 row;
            std::copy(first.begin(), first.end(), row.first.begin());
            std::copy(last.begin(), last.end(), row.last.begin());
            // Requiring the previous last to be below this first allows adjacent ranges but
            // rejects shared addresses, matching the IPv4 rule.
            if (row.last < row.first || (!table.rows6.empty() && !(table.rows6.back().last < row.first)))
                throw damaged("IPv6 ranges are out of address order or overlap (at id " + id + ")");
            row.zone1 = uint32_t(rows6.integer(3));
            row.zone2 = uint32_t(rows6.integer(4));
            row.record = checkRefs(rows6, "IPv6 range", id);
            table.rows6.push_back(row);
        }
    } catch (...) {
        exec(m_db, "ROLLBACK");
        throw;
    }
    // Nothing was written; COMMIT only ends the read transaction.
    exec(m_db, "COMMIT");
    return table;
}

int64_t Database::dataVersion()
{
    std::lock_guard lock(m_mutex);
    return metaInteger(m_db, "data_version").value_or(0);
}

void Database::raiseSpeedTestCount(int64_t count)
{
    std::lock_guard lock(m_mutex);
    // Refuses before touching the file when the constructor found it read-only.
    if (!m_writable)
        throw DatabaseError("the database is read-only");
    raiseCounter(m_db, count);
}

int64_t Database::speedTestCount()
{
    std::lock_guard lock(m_mutex);
    Statement st(m_db, "SELECT value FROM counter WHERE name = ?");
    st.bind(1, std::string_view(kSpeedTestCounter));
    // No counter row reads as 0.
    return st.step() ? st.integer(0) : 0;
}

// Called from incrementSpeedTestCount with m_mutex already held; it does not lock it itself.
bool Database::followMovedFile()
{
    int moved = 0;
    // A failing file control counts as not moved.
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved)
        return false;
    // The old file can still be read: counts made after the import copied
    // them are carried over.
    int64_t count = 0;
    {
        // Read from the handle still open on the old file, which now sits outside the path.
        Statement st(m_db, "SELECT value FROM counter WHERE name = ?");
        st.bind(1, std::string_view(kSpeedTestCounter));
        count = st.step() ? st.integer(0) : 0;
    }
    Connection connection(m_path, SQLITE_OPEN_READWRITE);
    if (sqlite3_db_readonly(connection.get(), "main") != 0)
        throw DatabaseError(m_path + " was replaced by a file we cannot write");
    std::optional<int64_t> version;
    try {
        version = ourVersion(connection.get());
    } catch (const DatabaseError&) {
    }
    // This is also true when ourVersion threw and version stayed empty.
    if (version != kSchemaVersion)
        throw DatabaseError(m_path + " was replaced by a file that is not a database of this zelvora-server");
    // The new file is raised before the switch, so counts made in the old file after replace()
    // read it are not lost; a higher count already there is kept.
    raiseCounter(connection.get(), count);
    // The old handle is closed and the new one adopted, so later calls count in the new file.
    sqlite3_close(m_db);
    m_db = connection.release();
    return true;
}

int64_t Database::incrementSpeedTestCount()
{
    std::lock_guard lock(m_mutex);
    if (!m_writable)
        throw DatabaseError("the database is read-only");
    // One statement is one transaction: concurrent servers on the same file
    // wait for each other's lock (busy timeout) and never lose a count.
    const auto increment = [this] {
        // RETURNING yields the new value. With 41 stored it returns 42; with no row it inserts 1
        // and returns 1.
        Statement st(m_db,
                     "INSERT INTO counter (name, value) VALUES (?, 1) "
                     "ON CONFLICT (name) DO UPDATE SET value = value + 1 RETURNING value");
        st.bind(1, std::string_view(kSpeedTestCounter));
        if (!st.step())
            fail(m_db, "cannot raise the speed-test counter");
        const int64_t value = st.integer(0);
        // Stepping to the end finishes the statement, so its write completes before the Statement
        // is destroyed.
        while (st.step()) { }
        return value;
    };
    // Checked first so that a file replaced since the last call is followed before counting.
    followMovedFile();
    try {
        return increment();
    } catch (const DatabaseError&) {
        // An import may have replaced the file while we waited for its lock;
        // SQLite then refuses to write to the old one.
        if (!followMovedFile())
            throw;
    }
    // The second attempt runs in the newly opened file; if it fails too, its error propagates.
    return increment();
}

} // namespace zelvora::server
