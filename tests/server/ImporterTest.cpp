// Zelvora2007 query server tests
// SPDX-License-Identifier: MIT

#include "Importer.h"

#include "Database.h"
#include "IpdbBuilder.h"
#include "TestDir.h"

#include <gtest/gtest.h>

using namespace zelvora::server;
using namespace zelvora::server::test;

namespace {

// Builds a file with two /24 prefixes; region fills both region and city of the first record, so
// two imports with different regions can be told apart.
std::vector<unsigned char> smallIpdb(const std::string& region = "北京")
{
    IpdbBuilder builder;
    builder.add("1.2.3.0/24", record("中国", region, region, "", "", "电信"));
    builder.add("8.8.8.0/24", record("美国", "加利福尼亚州", "圣克拉拉", "山景城", "", "谷歌公司DNS服务器"));
    return builder.bytes();
}

// Discards the importer's progress messages.
void quiet(const std::string&) { }

} // namespace

TEST(Importer, WritesTheTableTheServerLoads)
{
    TestDir dir;
    writeFile(dir.file("a.ipdb"), smallIpdb());
    const ImportSummary summary = importIpdb(dir.file("a.ipdb"), dir.file("z.db"), quiet);
    EXPECT_EQ(summary.rows, 5u);
    // The data version equals the builder's default build number.
    EXPECT_EQ(summary.dataVersion, 1789565555);
    // The import leaves no file beside the source and the database.
    EXPECT_EQ(dir.entries(), (std::vector<std::string> {"a.ipdb", "z.db"}));

    Database db(dir.file("z.db"));
    const TableData table = db.load();
    EXPECT_EQ(table.dataVersion, 1789565555);
    ASSERT_EQ(table.rows.size(), 5u);
    EXPECT_EQ(table.rows[1].first, 0x01020300u);
    EXPECT_EQ(table.rows[1].last, 0x010203FFu);
    EXPECT_EQ(table.zones[table.rows[1].zone1], "中国 北京");
    EXPECT_EQ(table.zones[table.rows[1].zone2], "电信");
    // A fresh database starts its speed-test counter at 0, and each increment returns the new
    // count.
    EXPECT_EQ(db.speedTestCount(), 0);
    EXPECT_EQ(db.incrementSpeedTestCount(), 1);
    EXPECT_EQ(db.incrementSpeedTestCount(), 2);
}

TEST(Importer, ReplacesADatabaseOnlyWhenTheNewOneIsCompleteAndKeepsItsCounter)
{
    TestDir dir;
    writeFile(dir.file("good.ipdb"), smallIpdb());
    importIpdb(dir.file("good.ipdb"), dir.file("z.db"), quiet);
    // The counter is raised once, so that a later import can be seen to carry it over.
    Database(dir.file("z.db")).incrementSpeedTestCount();
    const std::string before = readFile(dir.file("z.db"));

    std::vector<unsigned char> damaged = smallIpdb();
    // Cutting the last 10 bytes leaves a file that the importer must reject.
    damaged.resize(damaged.size() - 10);
    writeFile(dir.file("damaged.ipdb"), damaged);
    EXPECT_THROW(importIpdb(dir.file("damaged.ipdb"), dir.file("z.db"), quiet), IpdbError);
    EXPECT_THROW(importIpdb(dir.file("missing.ipdb"), dir.file("z.db"), quiet), IpdbError);
    // Neither failed import changed the database by a single byte, and neither left a file behind.
    EXPECT_EQ(readFile(dir.file("z.db")), before);
    EXPECT_EQ(dir.entries(), (std::vector<std::string> {"damaged.ipdb", "good.ipdb", "z.db"}));

    writeFile(dir.file("newer.ipdb"), smallIpdb("上海"));
    const ImportSummary summary = importIpdb(dir.file("newer.ipdb"), dir.file("z.db"), quiet);
    // A summary count of 1 shows the replaced database's counter was kept, and the next increment
    // goes on from it to 2.
    EXPECT_EQ(summary.speedTestCount, 1);
    Database db(dir.file("z.db"));
    const TableData table = db.load();
    EXPECT_EQ(table.zones[table.rows[1].zone1], "中国 上海");
    EXPECT_EQ(db.incrementSpeedTestCount(), 2);
}

TEST(Importer, RefusesToReplaceAFileThatIsNotItsDatabase)
{
    TestDir dir;
    writeFile(dir.file("a.ipdb"), smallIpdb());
    const std::vector<unsigned char> notes = {'m', 'y', ' ', 'n', 'o', 't', 'e', 's', '\n'};
    writeFile(dir.file("notes.txt"), notes);
    // The target is plain text, so the import must throw with a message saying why and leave the
    // file as it was; opening it as a Database must throw as well.
    try {
        importIpdb(dir.file("a.ipdb"), dir.file("notes.txt"), quiet);
        FAIL() << "imported over a foreign file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("is not a zelvora-server database"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(readFile(dir.file("notes.txt")), "my notes\n");
    EXPECT_THROW(Database {dir.file("notes.txt")}, DatabaseError);
}
