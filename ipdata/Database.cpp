// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "Database.h"

#include "Sqlite.h"

#include <algorithm>
#include <cstring>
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
// The lowest schema version isReplaceable() accepts. With kSchemaVersion at 2, an import may
// replace a version-1 file, while the constructor and readCurrentDataVersion() still accept only
// version 2.
constexpr int kOldestReplaceableVersion = 1;

// The table `counter` is the query server's, which kept its speed-test count
// there and still writes it for servers that do (TableCounter).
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

// Empty when the key is missing or its value is stored as another SQLite type (text, real, blob or
// null), so a malformed entry cannot be read as a number.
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
    // Counts how many of these four tables exist. A file lacking any of them, such as an unrelated
    // SQLite database, is not ours. Only then is schema_version read, and that may still come back
    // empty.
    Statement st(db,
                 "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                 "('meta', 'zone', 'ip_range', 'counter')");
    // count(*) yields exactly one row, so the step's result needs no check.
    st.step();
    if (st.integer(0) != 4)
        return std::nullopt;
    return metaInteger(db, "schema_version");
}

// A 64-bit digest fed a word at a time: damage, not tampering, is what it
// is for, and it must keep up with a million and a half rows at load.
class Digest
{
public:
    // Mixes one word in: xor with the word times an odd constant, multiply by a second odd
    // constant, then fold the high bits down so that the next multiplication carries them into the
    // low bits.
    void add(uint64_t word)
    {
        m_state = (m_state ^ (word * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
        m_state ^= m_state >> 29;
    }
    // Feeds the length first, so ("ab", "c") and ("a", "bc") digest differently. It then feeds
    // whole 8-byte words and one last zero-padded word for the rest. An empty text adds its length
    // and a single zero word.
    void add(std::string_view text)
    {
        add(uint64_t(text.size()));
        uint64_t word = 0;
        size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::memcpy(&word, text.data() + i, 8);
            add(word);
        }
        word = 0;
        std::memcpy(&word, text.data() + i, text.size() - i);
        add(word);
    }
    // An IPv6 address goes in as its two 8-byte halves, in memory order.
    void add(const std::array<uint8_t, 16>& bytes)
    {
        uint64_t words[2];
        std::memcpy(words, bytes.data(), sizeof words);
        add(words[0]);
        add(words[1]);
    }
    int64_t value() const { return int64_t(m_state); }

private:
    // A fixed starting state, so equal tables give equal digests in every run and process.
    uint64_t m_state = 0x5A454C564F524131ull;
};

} // namespace

// Each list is preceded by its size, so moving an element from one list to the next changes the
// digest. Order within a list counts too. Records go in field by field, and ranges as packed
// words.
int64_t tableChecksum(const TableData& table)
{
    Digest digest;
    digest.add(uint64_t(table.dataVersion));
    digest.add(uint64_t(table.zones.size()));
    for (const std::string& zone : table.zones)
        digest.add(zone);
    digest.add(uint64_t(table.records.size()));
    for (const RecordFields& fields : table.records) {
        for (const std::string& field : fields)
            digest.add(field);
    }
    digest.add(uint64_t(table.rows.size()));
    for (const TableRow& row : table.rows) {
        digest.add(uint64_t(row.first) << 32 | row.last);
        digest.add(uint64_t(row.zone1) << 32 | row.zone2);
        digest.add(uint64_t(row.record));
    }
    digest.add(uint64_t(table.rows6.size()));
    for (const TableRow6& row : table.rows6) {
        digest.add(row.first);
        digest.add(row.last);
        digest.add(uint64_t(row.zone1) << 32 | row.zone2);
        digest.add(uint64_t(row.record));
    }
    return digest.value();
}

// Writes the whole table in one transaction: schema, zones numbered from 0, records from 0, IPv4
// and IPv6 ranges from 1, then meta. load() checks exactly these numberings, so the id bases here
// and there must change together.
void Database::create(const std::string& path, const TableData& table, const std::string& source)
{
    Connection connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3* db = connection.get();
    // The file is new and only renamed into place once complete, so it needs
    // no journal; the caller syncs it to disk before the rename.
    exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;");
    // One transaction around every insert avoids a separate commit for each statement.
    exec(db, "BEGIN");
    exec(db, kSchema);
    {
        // Zone ids are vector positions, so the rows' zone1 and zone2 indexes need no translation.
        // load() also requires zone 0 to be the empty text, which the table passed in must
        // provide.
        Statement insert(db, "INSERT INTO zone (id, text) VALUES (?, ?)");
        for (size_t i = 0; i < table.zones.size(); ++i)
            insert.bind(1, int64_t(i)).bind(2, table.zones[i]).run();
    }
    {
        Statement insert(db,
                         "INSERT INTO record (id, country, region, city, district, owner, isp, "
                         "country_code, continent_code) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (size_t i = 0; i < table.records.size(); ++i) {
            insert.bind(1, int64_t(i));
            for (size_t f = 0; f < kRecordFieldCount; ++f)
                insert.bind(int(f) + 2, table.records[i][f]);
            insert.run();
        }
    }
    // kNoRecord becomes SQL NULL in the nullable record column. Any other index past the end of
    // the records is refused before the insert, so no range written here names a missing record.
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
            // Range ids start at 1 (i + 1), unlike zones and records. load() reads them back ORDER
            // BY id and expects 1, 2, 3, ... in ascending address order.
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
            // Addresses are stored as 16-byte blobs; load() rejects a blob of any other length.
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
        // One statement is rebound and run for each key. The counts, data version and checksum let
        // load() detect a file that lost rows but still reads as a well-formed table.
        Statement insert(db, "INSERT INTO meta (key, value) VALUES (?, ?)");
        insert.bind(1, std::string_view("schema_version")).bind(2, kSchemaVersion).run();
        insert.bind(1, std::string_view("data_version")).bind(2, table.dataVersion).run();
        insert.bind(1, std::string_view("row_count")).bind(2, int64_t(table.rows.size())).run();
        insert.bind(1, std::string_view("ipv6_row_count")).bind(2, int64_t(table.rows6.size())).run();
        insert.bind(1, std::string_view("record_count")).bind(2, int64_t(table.records.size())).run();
        insert.bind(1, std::string_view("imported_at")).bind(2, int64_t(std::time(nullptr))).run();
        insert.bind(1, std::string_view("source")).bind(2, source).run();
        insert.bind(1, std::string_view("checksum")).bind(2, tableChecksum(table)).run();
    }
    exec(db, "COMMIT");
}

// Opens the file read-only and accepts schema versions 1 through kSchemaVersion. Any DatabaseError
// raised while opening or probing makes the file not replaceable.
bool Database::isReplaceable(const std::string& path)
{
    try {
        Connection connection(path, SQLITE_OPEN_READONLY);
        const auto version = ourVersion(connection.get());
        return version && *version >= kOldestReplaceableVersion && *version <= kSchemaVersion;
    } catch (const DatabaseError&) {
        return false;
    }
}

// Empty unless the file is ours at exactly kSchemaVersion. Comparing an empty optional with an int
// gives false here, so a foreign file also yields nothing.
std::optional<int64_t> Database::readCurrentDataVersion(const std::string& path)
{
    try {
        Connection connection(path, SQLITE_OPEN_READONLY);
        if (ourVersion(connection.get()) != kSchemaVersion)
            return std::nullopt;
        return metaInteger(connection.get(), "data_version");
    } catch (const DatabaseError&) {
        return std::nullopt;
    }
}

// m_db takes the handle from the connection only after every schema check has passed.
Database::Database(const std::string& path)
    : m_path(path)
{
    // Read-only: the server never writes here, so the file's owner and mode
    // do not matter as long as it can be read.
    Connection connection(path, SQLITE_OPEN_READONLY);
    // Whoever holds the file locked longer than an import's rename is
    // waited for by trying again later (LockRetry), not in here.
    sqlite3_busy_timeout(connection.get(), 1000);
    std::optional<int64_t> version;
    // The DatabaseLocked handler must come first. As a subclass of DatabaseError it would
    // otherwise be reported as a foreign file, and the caller could not tell that a retry might
    // succeed.
    try {
        version = ourVersion(connection.get());
    } catch (const DatabaseLocked& e) {
        throw DatabaseLocked(path + " is locked by another process (" + e.what() + ")");
    } catch (const DatabaseError& e) {
        throw DatabaseError(path + " is not a zelvora-server database (" + e.what() + ")");
    }
    if (!version)
        throw DatabaseError(path + " is not a zelvora-server database");
    // An older schema gets the import command in its message, since an import may replace it
    // (kOldestReplaceableVersion). A newer schema only has its version reported.
    if (*version < kSchemaVersion)
        throw DatabaseError(path + " was written by an older zelvora-server (schema version "
                            + std::to_string(*version)
                            + ") without IPv6 ranges and record fields; import the table again with: "
                              "zelvora-server import FILE.ipdb --db "
                            + path + " (the speed-test counter is kept)");
    if (*version != kSchemaVersion)
        throw DatabaseError(path + " was written by a newer zelvora-server (schema version "
                            + std::to_string(*version) + "); use that version or import the table again");
    m_db = connection.release();
}

Database::~Database()
{
    sqlite3_close(m_db);
}

// Reads zones, records, then IPv4 and IPv6 ranges in id order, all in one read transaction. It
// checks numbering, address order, references and the meta counts, then the checksum if one was
// written. m_mutex keeps this single connection from being used at once by dataVersion() or
// storedChecksum().
TableData Database::load()
{
    std::lock_guard lock(m_mutex);
    TableData table;
    const auto damaged
        = [this](const std::string& what) { return DatabaseError(m_path + " is damaged: " + what); };
    // Reset before reading, so a load that throws leaves checksummed() false instead of the
    // previous load's answer.
    m_checksummed = false;

    // Read both tables inside one transaction so that a concurrent import
    // into the same file cannot mix two versions.
    exec(m_db, "BEGIN");
    try {
        // What the import wrote, to hold what is read against: a file that
        // lost rows still reads as a smaller, well-formed table.
        const auto declared = [&](const char* key) {
            const auto value = metaInteger(m_db, key);
            if (!value || *value < 0)
                throw damaged(std::string("its meta table has no ") + key);
            return *value;
        };
        table.dataVersion = declared("data_version");
        const int64_t rowCount = declared("row_count");
        const int64_t rowCount6 = declared("ipv6_row_count");
        const int64_t recordCount = declared("record_count");
        // A missing checksum is allowed, since some imports wrote none (see checksummed()). A
        // missing or negative count, by contrast, counts as damage.
        const std::optional<int64_t> checksum = metaInteger(m_db, "checksum");

        // Ids must run 0, 1, 2, ... with no gap, so that each zone's vector position equals the id
        // the ranges refer to.
        Statement zones(m_db, "SELECT id, text FROM zone ORDER BY id");
        while (zones.step()) {
            if (zones.integer(0) != int64_t(table.zones.size()))
                throw damaged("zone ids are not 0, 1, 2, ...");
            table.zones.emplace_back(zones.text(1));
        }
        // This rejects both an empty zone table and a zone 0 that has text; composeTable puts the
        // empty text first.
        if (table.zones.empty() || !table.zones[0].empty())
            throw damaged("zone 0 is not the empty text");

        // The declared count only sizes the reservation. It is capped at 1 << 24 (16,777,216) so
        // that a damaged count cannot demand a huge allocation. The real count is compared later.
        table.rows.reserve(size_t(std::min<int64_t>(rowCount, 1 << 24)));
        Statement records(m_db,
                          "SELECT id, country, region, city, district, owner, isp, country_code, "
                          "continent_code FROM record ORDER BY id");
        table.records.reserve(size_t(std::min<int64_t>(recordCount, 1 << 24)));
        while (records.step()) {
            if (records.integer(0) != int64_t(table.records.size()))
                throw damaged("record ids are not 0, 1, 2, ...");
            RecordFields& fields = table.records.emplace_back();
            for (size_t f = 0; f < kRecordFieldCount; ++f)
                fields[f] = records.text(int(f) + 1);
        }
        // Used by both range loops. Zone indexes must lie in [0, zones.size()). A NULL record
        // becomes kNoRecord, and any other record must index a loaded record; records are read
        // before ranges so this bound is known.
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
        int64_t nextFirst = 0;
        while (rows.step()) {
            const int64_t first = rows.integer(1);
            const int64_t last = rows.integer(2);
            const auto id = std::to_string(rows.integer(0));
            if (rows.integer(0) != int64_t(table.rows.size()) + 1)
                throw damaged("range ids are not 1, 2, 3, ... (at id " + id + ")");
            if (first < nextFirst || last < first || last > 0xFFFFFFFF)
                throw damaged("ranges are out of address order or overlap (at id " + id + ")");
            const uint32_t record = checkRefs(rows, "range", id);
            table.rows.push_back({uint32_t(first), uint32_t(last), uint32_t(rows.integer(3)),
                                  uint32_t(rows.integer(4)), record});
            nextFirst = last + 1;
        }

        table.rows6.reserve(size_t(std::min<int64_t>(rowCount6, 1 << 24)));
        Statement rows6(m_db,
                        "SELECT id, first_ip, last_ip, zone1, zone2, record FROM ip6_range ORDER BY id");
        while (rows6.step()) {
            // IPv6 ranges are checked the same way, but on 16-byte arrays. The previous last must
            // be strictly below this first, because there is no 128-bit "last + 1". std::array
            // compares bytes in order, so addresses stored most significant byte first compare
            // numerically.
            const auto id = std::to_string(rows6.integer(0));
            if (rows6.integer(0) != int64_t(table.rows6.size()) + 1)
                throw damaged("IPv6 range ids are not 1, 2, 3, ... (at id " + id + ")");
            const std::string_view first = rows6.blob(1);
            const std::string_view last = rows6.blob(2);
            if (first.size() != 16 || last.size() != 16)
                throw damaged("IPv6 range " + id + " is not two 16-byte addresses");
            TableRow6 row;
            std::copy(first.begin(), first.end(), row.first.begin());
            std::copy(last.begin(), last.end(), row.last.begin());
            if (row.last < row.first || (!table.rows6.empty() && !(table.rows6.back().last < row.first)))
                throw damaged("IPv6 ranges are out of address order or overlap (at id " + id + ")");
            row.zone1 = uint32_t(rows6.integer(3));
            row.zone2 = uint32_t(rows6.integer(4));
            row.record = checkRefs(rows6, "IPv6 range", id);
            table.rows6.push_back(row);
        }

        // Counts are compared only after every table is read, so a file truncated in any table is
        // reported as damaged instead of loading as a smaller table.
        const auto compare = [&](size_t held, int64_t written, const char* what) {
            if (int64_t(held) != written)
                throw damaged("it holds " + std::to_string(held) + " " + what + " where its import wrote "
                              + std::to_string(written));
        };
        compare(table.rows.size(), rowCount, "IPv4 ranges");
        compare(table.rows6.size(), rowCount6, "IPv6 ranges");
        compare(table.records.size(), recordCount, "records");
        // The digest is recomputed over the table exactly as read, data version included, and
        // compared with the stored one.
        if (checksum) {
            if (tableChecksum(table) != *checksum)
                throw damaged("its ranges, zone texts, records or data version differ from what its import "
                              "wrote (checksum)");
            m_checksummed = true;
        }
    } catch (const DatabaseLocked& e) {
        // Both handlers roll back with plain sqlite3_exec and ignore its result, so a failed
        // rollback cannot replace the error being reported. A lock error is rethrown with the path
        // added.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw DatabaseLocked(m_path + " is locked by another process (" + e.what() + ")");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    exec(m_db, "COMMIT");
    return table;
}

// Reads meta under the mutex on the shared connection; a missing or non-integer value reads as 0.
int64_t Database::dataVersion()
{
    std::lock_guard lock(m_mutex);
    try {
        return metaInteger(m_db, "data_version").value_or(0);
    } catch (const DatabaseLocked& e) {
        throw DatabaseLocked(m_path + " is locked by another process (" + e.what() + ")");
    }
}

// Like dataVersion(), but empty when the import wrote no checksum.
std::optional<int64_t> Database::storedChecksum()
{
    std::lock_guard lock(m_mutex);
    try {
        return metaInteger(m_db, "checksum");
    } catch (const DatabaseLocked& e) {
        throw DatabaseLocked(m_path + " is locked by another process (" + e.what() + ")");
    }
}

} // namespace zelvora::server
