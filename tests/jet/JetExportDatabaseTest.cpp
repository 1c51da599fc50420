// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// ExportDatabase: what a row that does not fit, the record limit and a failing file leave behind,
// read back with mdbtools.

#include "ExportDatabase.h"
#include "TestSupport.h"
#include "jet/Text.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace jettest;
namespace common = zelvora::common;
namespace fs = std::filesystem;

namespace {

common::ExportRow goodRow(int i)
{
    const std::u16string n = jet::fromUtf8(std::to_string(i));
    return {jet::fromUtf8(std::to_string(i * 2)), u"1.0." + n + u".0", u"1.0." + n + u".255", u"广东省",
            u"电信 \"CHINANET\", " + n};
}

// mdb-export's text of the export table holding goodRow(1..n).
std::string exportOfGoodRows(int n)
{
    std::string out = "ID,序号,开始IP地址,结束IP地址,国家/省/直辖市,城市/区县/组织\n";
    for (int i = 1; i <= n; ++i) {
        const std::string s = std::to_string(i);
        out += s + "," + std::to_string(i * 2) + ",\"1.0." + s + ".0\",\"1.0." + s
            + ".255\",\"广东省\",\"电信 \"\"CHINANET\"\", " + s + "\"\n";
    }
    return out;
}

// Only standard output is returned; the exit status is not checked here.
std::string mdbExport(const fs::path& mdb, const fs::path& dir)
{
    return run("mdb-export " + quote(mdb.string()) + " " + quote(jet::toUtf8(common::kExportTableName)), dir)
        .out;
}

// A text placed in one column of the third row, for a value the table must refuse.
struct BadValue
{
    const char* name;
    std::size_t column;
    std::u16string text;
};

// Gives gtest the case's name instead of a dump of its bytes.
void PrintTo(const BadValue& c, std::ostream* os)
{
    *os << c.name;
}

class ExportBadValue : public testing::TestWithParam<BadValue>
{
};

TEST_P(ExportBadValue, NamesFieldAndRecordAndKeepsTheRecordsBefore)
{
    const BadValue& c = GetParam();
    const auto dir = scratchDir(std::string("export-db-") + c.name);
    const auto mdb = dir / "out.mdb";
    jet::ExportDatabase db(mdb);
    db.add(goodRow(1));
    db.add(goodRow(2));
    common::ExportRow bad = goodRow(3);
    // Only one column of row 3 is changed, so the error must name that column.
    bad[c.column] = c.text;
    try {
        db.add(bad);
        FAIL() << "the row was taken";
    } catch (const jet::ExportValueError& e) {
        EXPECT_EQ(e.column(), c.column);
        EXPECT_EQ(e.record(), 3);
    }
    // The refused row is not counted among the records.
    EXPECT_EQ(db.records(), 2);
    db.close();
    // After close, mdb-export must show exactly the first two rows, with nothing of the third.
    EXPECT_EQ(mdbExport(mdb, dir), exportOfGoodRows(2));
}

// The zones are 256 characters, one more than the 255 that FullLengthTextsFit stores. The start IP
// is 46 characters, one more than the 45 of v6 there.
INSTANTIATE_TEST_SUITE_P(JetExportDatabase, ExportBadValue,
                         testing::Values(BadValue {"Zone1Of256Characters", 3, std::u16string(256, u'福')},
                                         BadValue {"Zone2Of256Characters", 4, std::u16string(256, u'a')},
                                         BadValue {"IdNotANumber", 0, u"3x"},
                                         BadValue {"StartIpOf46Characters", 1,
                                                   u"0000:0000:0000:0000:0000:ffff:001.000.001.0000"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The longest texts the table and a bulk result hold fit their fields, and read back whole.
TEST(JetExportDatabase, FullLengthTextsFit)
{
    const std::u16string v6 = u"0000:0000:0000:0000:0000:ffff:255.255.255.255";
    const std::u16string v6Plain = u"2001:0db8:85a3:0000:0000:8a2e:0370:7334";
    const std::u16string chinese(255, u'福'), latin(255, u'z');
    const common::ExportRow rows[] = {
        {u"1", v6, v6, chinese, chinese},
        {u"2", v6Plain, v6Plain, latin, latin},
        {u"3", u"001.000.000.000", u"001.000.000.255", chinese, u""},
    };
    ASSERT_EQ(v6.size(), 45u);
    const auto dir = scratchDir("export-db-full");
    const auto mdb = dir / "out.mdb";
    {
        jet::ExportDatabase db(mdb);
        for (const auto& row : rows)
            db.add(row);
        db.close();
    }
    const Outcome read = mdbReader(mdb, dir);
    ASSERT_EQ(read.status, 0) << read.err;
    const auto out = lines(read.out);
    // One TABLE line, six COL lines, then one ROW line for each row.
    ASSERT_EQ(out.size(), 1 + 6 + std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        std::string expected = "ROW [" + std::to_string(i + 1);
        for (std::size_t k = 0; k < rows[i].size(); ++k)
            expected += "," + (k == 0 ? jet::toUtf8(rows[i][0]) : json(jet::toUtf8(rows[i][k])));
        EXPECT_EQ(out[7 + i], expected + "]");
    }
}

TEST(JetExportDatabase, FileThatCannotBeCreatedGivesItsErrno)
{
    const auto dir = scratchDir("export-db-create");
    // An existing file must make creation fail with EEXIST; the last check shows its text is left
    // as it was.
    std::ofstream(dir / "taken.mdb") << "keep me";
    const std::pair<fs::path, int> cases[]
        = {{dir / "missing" / "out.mdb", ENOENT}, {dir / "taken.mdb", EEXIST}};
    for (const auto& [path, code] : cases) {
        SCOPED_TRACE(path.string());
        try {
            jet::ExportDatabase db(path);
            FAIL() << "the file was created";
        } catch (const jet::FileError& e) {
            EXPECT_EQ(e.code(), code) << e.what();
        }
    }
    // No directory is made along the missing path.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(readAll(dir / "taken.mdb"), "keep me");
}

// Files of this process may not grow past a size while it lives; writes past it fail with EFBIG.
struct FileSizeLimit
{
    // Lowers the process's soft RLIMIT_FSIZE and ignores SIGXFSZ, so that a write past the limit
    // fails with EFBIG instead of ending the process; the destructor puts both back.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    rlimit saved {};
    void (*oldHandler)(int) = nullptr;
};

// The file stops growing after the empty table (80 KiB): a later write, and the close, must fail with the
// errno.
TEST(JetExportDatabase, WriteFailureIsAFileErrorUpToTheClose)
{
    const auto dir = scratchDir("export-db-write");
    int writeError = 0, closeError = 0;
    {
        // 128 KiB; 5000 rows go past it.
        const FileSizeLimit limit(128 * 1024);
        jet::ExportDatabase db(dir / "out.mdb");
        try {
            for (int i = 1; i <= 5000; ++i)
                db.add(goodRow(i));
        } catch (const jet::FileError& e) {
            writeError = e.code();
        }
        try {
            // close must report the same errno instead of hiding the failed write.
            db.close();
        } catch (const jet::FileError& e) {
            closeError = e.code();
        }
    }
    EXPECT_EQ(writeError, EFBIG);
    EXPECT_EQ(closeError, EFBIG);
}

// A bulk result of 100,000 rows with IPv6 addresses goes in whole: the running number counts past 32767.
TEST(JetExportDatabase, HundredThousandRowsGoInWhole)
{
    const auto dir = scratchDir("export-db-100000");
    const auto mdb = dir / "out.mdb";
    // Rows with IPv6 ranges, and an id equal to the row's index.
    auto bulkRow = [](int i) {
        const std::u16string n = jet::fromUtf8(std::to_string(i));
        return common::ExportRow {n, u"2001:db8::" + n, u"2001:db8::" + n, u"美国 加利福尼亚州",
                                  u"谷歌 " + n};
    };
    {
        jet::ExportDatabase db(mdb);
        for (int i = 1; i <= 100'000; ++i)
            db.add(bulkRow(i));
        EXPECT_EQ(db.records(), 100'000);
        db.close();
    }
    const std::string table = quote(jet::toUtf8(common::kExportTableName));
    // mdb-count must count all 100,000 rows.
    EXPECT_EQ(run("mdb-count " + quote(mdb.string()) + " " + table, dir).out, "100000\n");
    const auto exported = lines(mdbExport(mdb, dir));
    // The header line plus one line for each row.
    ASSERT_EQ(exported.size(), 100'001u);
    EXPECT_EQ(
        exported.back(),
        "100000,100000,\"2001:db8::100000\",\"2001:db8::100000\",\"美国 加利福尼亚州\",\"谷歌 100000\"");
}

// The file stops growing before its free-page map can no longer describe it: the record that would need a
// page past that is refused, and the file keeps the ones before, readable.
TEST(JetExportDatabase, FileThatWouldGrowTooLargeStopsWithTheRecordsWritten)
{
    const auto dir = scratchDir("export-db-size");
    const auto mdb = dir / "out.mdb";
    const std::u16string zone(255, u'福'); // stored as UTF-16: three such rows fill a page
    int records = 0;
    std::string message;
    {
        jet::ExportDatabase db(mdb);
        try {
            // The loop bound goes past what the size limit allows, so the loop ends by the
            // exception and not by its count.
            for (int i = 1; i <= 200'000; ++i)
                db.add({jet::fromUtf8(std::to_string(i)), u"1.0.0.0", u"1.0.0.255", zone, zone});
        } catch (const jet::ExportValueError& e) {
            FAIL() << "not a value error: " << e.what();
        } catch (const jet::Error& e) {
            message = e.what();
        }
        records = db.records();
        db.close();
    }
    // The message names the limit; the file stays within 125 << 20 bytes, and mdb-count finds
    // exactly the records reported as written.
    EXPECT_NE(message.find("125 MiB"), std::string::npos) << message;
    EXPECT_GT(records, 80'000);
    EXPECT_LE(fs::file_size(mdb), std::uintmax_t(125) << 20);
    EXPECT_EQ(
        run("mdb-count " + quote(mdb.string()) + " " + quote(jet::toUtf8(common::kExportTableName)), dir).out,
        std::to_string(records) + "\n");
}

} // namespace
