// Zelvora2007 - address data tests
// SPDX-License-Identifier: MIT

#include "Importer.h"

#include "Database.h"
#include "IpdbBuilder.h"
#include "TestDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace zelvora::server;
using namespace zelvora::server::test;

namespace {

// Tests for importIpdb, which turns an ipdb file into a database file plus a sibling .index file.
// Each test writes its input into a fresh TestDir, imports it, and reads the result back through
// Database, the raw bytes or the sorted directory listing. smallIpdb supplies two IPv4 /24
// prefixes whose region and city both take the given name, so a second import with another name
// shows whether the database was replaced. The failure cases check that a damaged, missing or
// foreign input throws and leaves the earlier database byte for byte unchanged, with no stray
// files. A database of the older schema is the exception: it is replaced.
std::vector<unsigned char> smallIpdb(const std::string& region = "北京")
{
    IpdbBuilder builder;
    builder.add("1.2.3.0/24", record("中国", region, region, "", "", "电信"));
    builder.add("8.8.8.0/24", record("美国", "加利福尼亚州", "圣克拉拉", "山景城", "", "谷歌公司DNS服务器"));
    return builder.bytes();
}

// The progress callback importIpdb takes; these tests drop its messages.
void quiet(const std::string&) { }

} // namespace

TEST(Importer, WritesTheTableTheServerLoads)
{
    TestDir dir;
    writeFile(dir.file("a.ipdb"), smallIpdb());
    const ImportSummary summary = importIpdb(dir.file("a.ipdb"), dir.file("z.db"), quiet);
    EXPECT_EQ(summary.rows, 5u);
    EXPECT_EQ(summary.dataVersion, 1789565555);
    // The sorted listing must hold only the input, the database and its index, so no temporary
    // file survives the import.
    EXPECT_EQ(dir.entries(), (std::vector<std::string> {"a.ipdb", "z.db", "z.db.index"}));

    Database db(dir.file("z.db"));
    const TableData table = db.load();
    EXPECT_EQ(table.dataVersion, 1789565555);
    ASSERT_EQ(table.rows.size(), 5u);
    EXPECT_EQ(table.rows[1].first, 0x01020300u);
    EXPECT_EQ(table.rows[1].last, 0x010203FFu);
    // Region and city are both 北京, and the repeat is dropped, so zone1 is just country and region
    // joined by a space.
    EXPECT_EQ(table.zones[table.rows[1].zone1], "中国 北京");
    EXPECT_EQ(table.zones[table.rows[1].zone2], "电信");
}

TEST(Importer, ReplacesADatabaseOnlyWhenTheNewOneIsComplete)
{
    TestDir dir;
    writeFile(dir.file("good.ipdb"), smallIpdb());
    importIpdb(dir.file("good.ipdb"), dir.file("z.db"), quiet);
    // A byte copy of the good database; every failed import below must leave it exactly so.
    const std::string before = readFile(dir.file("z.db"));

    std::vector<unsigned char> damaged = smallIpdb();
    // With the last ten bytes cut off, the parse must fail before anything is written.
    damaged.resize(damaged.size() - 10);
    writeFile(dir.file("damaged.ipdb"), damaged);
    EXPECT_THROW(importIpdb(dir.file("damaged.ipdb"), dir.file("z.db"), quiet), IpdbError);
    // A path with no file behind it fails with the same IpdbError type, not a filesystem
    // exception.
    EXPECT_THROW(importIpdb(dir.file("missing.ipdb"), dir.file("z.db"), quiet), IpdbError);
    EXPECT_EQ(readFile(dir.file("z.db")), before);
    // Neither failure leaves a temporary or half-written file beside z.db.
    EXPECT_EQ(dir.entries(), (std::vector<std::string> {"damaged.ipdb", "good.ipdb", "z.db", "z.db.index"}));

    // Same layout with region 上海, so only the zone text of row 1 tells the old and new database
    // apart.
    writeFile(dir.file("newer.ipdb"), smallIpdb("上海"));
    importIpdb(dir.file("newer.ipdb"), dir.file("z.db"), quiet);
    Database db(dir.file("z.db"));
    const TableData table = db.load();
    EXPECT_EQ(table.zones[table.rows[1].zone1], "中国 上海");
}

TEST(Importer, RefusesToReplaceAFileThatIsNotItsDatabase)
{
    TestDir dir;
    writeFile(dir.file("a.ipdb"), smallIpdb());
    // Plain text that is neither an ipdb file nor a database, sitting at the target path.
    const std::vector<unsigned char> notes = {'m', 'y', ' ', 'n', 'o', 't', 'e', 's', '\n'};
    writeFile(dir.file("notes.txt"), notes);
    try {
        importIpdb(dir.file("a.ipdb"), dir.file("notes.txt"), quiet);
        FAIL() << "imported over a foreign file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("is not a zelvora-server database"), std::string::npos)
            << e.what();
    }
    // The refusal comes before any write, so the foreign file keeps its exact content.
    EXPECT_EQ(readFile(dir.file("notes.txt")), "my notes\n");
    // Database itself also refuses to open a file that is not one of its databases.
    EXPECT_THROW(Database {dir.file("notes.txt")}, DatabaseError);
}

TEST(Importer, StoresTheIPv6RangesAndEachRecordsFields)
{
    TestDir dir;
    IpdbBuilder builder;
    builder.add("8.8.8.0/24", record("美国", "加利福尼亚州", "圣克拉拉", "山景城", "", "谷歌公司DNS服务器"));
    builder.add6("2001:4860::/32", record("美国", "", "", "", "谷歌", "谷歌"));
    writeFile(dir.file("a.ipdb"), builder.bytes());
    const ImportSummary summary = importIpdb(dir.file("a.ipdb"), dir.file("z.db"), quiet);
    EXPECT_EQ(summary.rows, 3u);
    EXPECT_EQ(summary.rows6, 4u); // up to ::fffe:ffff:ffff, then around 2001:4860::/32
    // The same bytes parsed and composed in memory give the reference that each stored IPv6 row
    // must match.
    const TableData imported = composeTable(parseIpdb(builder.bytes()));

    const TableData table = Database(dir.file("z.db")).load();
    ASSERT_EQ(table.rows6.size(), imported.rows6.size());
    for (size_t i = 0; i < table.rows6.size(); ++i) {
        EXPECT_EQ(table.rows6[i].first, imported.rows6[i].first);
        EXPECT_EQ(table.rows6[i].last, imported.rows6[i].last);
        EXPECT_EQ(table.zones[table.rows6[i].zone2], imported.zones[imported.rows6[i].zone2]);
        // records.at throws on an index outside the stored records, so a dangling record id fails
        // the test instead of reading past the end.
        EXPECT_EQ(table.records.at(table.rows6[i].record), imported.records[imported.rows6[i].record]);
    }
    EXPECT_EQ(
        table.records.at(table.rows[1].record),
        (RecordFields {"美国", "加利福尼亚州", "圣克拉拉", "山景城", "", "谷歌公司DNS服务器", "CN", "AS"}));
}

TEST(Importer, KeepsTheOldDatabaseWhenTheIPv6PartIsDamaged)
{
    TestDir dir;
    writeFile(dir.file("good.ipdb"), smallIpdb());
    importIpdb(dir.file("good.ipdb"), dir.file("z.db"), quiet);
    const std::string before = readFile(dir.file("z.db"));

    IpdbBuilder builder;
    builder.add("1.2.3.0/24", record("中国"));
    builder.add6("2001:db8::/32", record("中国"));
    std::vector<unsigned char> damaged = builder.bytes();
    // Overwrites the bit-0 child of the last trie node on the path to 2001:db8::/32 with a node
    // number a million past the node count. The IPv6 walk then reaches a leaf beyond the data,
    // while the IPv4 part stays intact.
    IpdbBuilder::put32(damaged, builder.childOffset(builder.path6("2001:db8::/32").back(), 0),
                       builder.nodeCount() + 1000000);
    writeFile(dir.file("damaged.ipdb"), damaged);
    try {
        importIpdb(dir.file("damaged.ipdb"), dir.file("z.db"), quiet);
        FAIL() << "imported a damaged file";
    } catch (const IpdbError& e) {
        EXPECT_NE(std::string(e.what()).find("points past the end"), std::string::npos) << e.what();
    }
    // Damage found only in the IPv6 part still stops the import before the old database is
    // touched.
    EXPECT_EQ(readFile(dir.file("z.db")), before);
    EXPECT_EQ(dir.entries(), (std::vector<std::string> {"damaged.ipdb", "good.ipdb", "z.db", "z.db.index"}));
}

TEST(Importer, ReplacesADatabaseOfTheOlderSchemaThatTheServerNoLongerLoads)
{
    TestDir dir;
    {
        // What an import wrote before IPv6 ranges and fields were kept.
        sqlite3* db = nullptr;
        // The hand-built file has schema_version 1 in meta, a single ip_range covering 0 to
        // 4294967295, and a counter row. sqlite3_exec runs all the statements in one call.
        ASSERT_EQ(sqlite3_open(dir.file("z.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db,
                         "CREATE TABLE meta (key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
                         "CREATE TABLE zone (id INTEGER PRIMARY KEY, text TEXT NOT NULL);"
                         "CREATE TABLE ip_range (id INTEGER PRIMARY KEY, first_ip INTEGER NOT NULL, "
                         "last_ip INTEGER NOT NULL, zone1 INTEGER NOT NULL, zone2 INTEGER NOT NULL);"
                         "CREATE TABLE counter (name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"
                         "INSERT INTO meta VALUES ('schema_version', 1), ('data_version', 1);"
                         "INSERT INTO zone VALUES (0, '');"
                         "INSERT INTO ip_range VALUES (1, 0, 4294967295, 0, 0);"
                         "INSERT INTO counter VALUES ('speedtest', 41);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    try {
        // Database refuses the older schema, and its message must tell the user to import again.
        Database old(dir.file("z.db"));
        FAIL() << "loaded a database of the older schema";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("older zelvora-server"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("import the table again"), std::string::npos) << e.what();
    }

    // What import --if-needed goes by: the data version of a database this version loads as it is.
    writeFile(dir.file("a.ipdb"), smallIpdb());
    // readCurrentDataVersion gives nullopt both for the older schema and for a missing file, so
    // either counts as holding no data this version can load.
    EXPECT_EQ(Database::readCurrentDataVersion(dir.file("z.db")), std::nullopt);
    EXPECT_EQ(Database::readCurrentDataVersion(dir.file("missing.db")), std::nullopt);
    // Unlike notes.txt above, a database of the older schema may be imported over.
    EXPECT_TRUE(Database::isReplaceable(dir.file("z.db")));
    importIpdb(dir.file("a.ipdb"), dir.file("z.db"), quiet);
    // After the import, the stored data version equals the build number in the ipdb header, which
    // is read here two ways that must agree.
    EXPECT_EQ(Database::readCurrentDataVersion(dir.file("z.db")), readIpdbBuild(dir.file("a.ipdb")));
    EXPECT_EQ(readIpdbBuild(dir.file("a.ipdb")), readIpdbFile(dir.file("a.ipdb")).build);
    Database db(dir.file("z.db"));
    // The same five rows as a fresh import gives.
    EXPECT_EQ(db.load().rows.size(), 5u);
}
