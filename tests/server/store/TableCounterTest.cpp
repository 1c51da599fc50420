// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

#include "TableCounter.h"

#include "Database.h"
#include "IpdbBuilder.h"
#include "TestDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace zelvora::server;
using namespace zelvora::server::test;

namespace {

std::vector<unsigned char> smallIpdb(const std::string& region = "北京")
{
    IpdbBuilder builder;
    builder.add("1.2.3.0/24", record("中国", region, region, "", "", "电信"));
    return builder.bytes();
}

void quiet(const std::string&) { }

void execute(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

} // namespace

TEST(TableCounter, AnImportCarriesTheCountOfTheFileItReplaces)
{
    TestDir dir;
    writeFile(dir.file("a.ipdb"), smallIpdb());
    writeFile(dir.file("b.ipdb"), smallIpdb("上海"));
    EXPECT_EQ(readTableCount(dir.file("z.db")), std::nullopt);
    EXPECT_EQ(importTable(dir.file("a.ipdb"), dir.file("z.db"), quiet).speedTestCount, 0);
    EXPECT_EQ(readTableCount(dir.file("z.db")), 0);
    EXPECT_EQ(tableSpeedTestCount(dir.file("z.db")), 0);

    // What a server before the counter moved beside the table counted in it.
    execute(dir.file("z.db"), "UPDATE counter SET value = 1");
    const TableImport import = importTable(dir.file("b.ipdb"), dir.file("z.db"), quiet);
    EXPECT_EQ(import.speedTestCount, 1);
    EXPECT_EQ(import.rows, 3u);
    Database db(dir.file("z.db"));
    EXPECT_EQ(db.load().zones.at(db.load().rows[1].zone1), "中国 上海");
    EXPECT_EQ(tableSpeedTestCount(dir.file("z.db")), 1);

    const std::vector<unsigned char> notes = {'n', 'o', 't', 'e', 's', '\n'};
    writeFile(dir.file("notes.txt"), notes);
    EXPECT_EQ(readTableCount(dir.file("notes.txt")), std::nullopt);
    EXPECT_THROW(importTable(dir.file("a.ipdb"), dir.file("notes.txt"), quiet), std::runtime_error);
    EXPECT_EQ(readFile(dir.file("notes.txt")), "notes\n");
}

TEST(TableCounter, AnImportOverTheOlderSchemaKeepsItsCount)
{
    TestDir dir;
    // What an import wrote before IPv6 ranges and fields were kept.
    execute(dir.file("z.db"),
            "CREATE TABLE meta (key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
            "CREATE TABLE zone (id INTEGER PRIMARY KEY, text TEXT NOT NULL);"
            "CREATE TABLE ip_range (id INTEGER PRIMARY KEY, first_ip INTEGER NOT NULL, "
            "last_ip INTEGER NOT NULL, zone1 INTEGER NOT NULL, zone2 INTEGER NOT NULL);"
            "CREATE TABLE counter (name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"
            "INSERT INTO meta VALUES ('schema_version', 1), ('data_version', 1);"
            "INSERT INTO zone VALUES (0, '');"
            "INSERT INTO ip_range VALUES (1, 0, 4294967295, 0, 0);"
            "INSERT INTO counter VALUES ('speedtest', 41);");
    EXPECT_EQ(readTableCount(dir.file("z.db")), 41);
    writeFile(dir.file("a.ipdb"), smallIpdb());
    EXPECT_EQ(importTable(dir.file("a.ipdb"), dir.file("z.db"), quiet).speedTestCount, 41);
    EXPECT_EQ(Database(dir.file("z.db")).load().rows.size(), 3u);
    EXPECT_EQ(tableSpeedTestCount(dir.file("z.db")), 41);
}
