// Zelvora2007 - tests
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

std::string mdbExport(const fs::path& mdb, const fs::path& dir)
{
    return run("mdb-export " + quote(mdb.string()) + " " + quote(jet::toUtf8(common::ExportTableName)), dir)
        .out;
}

struct BadValue
{
    const char* name;
    std::size_t column;
    std::u16string text;
};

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
    bad[c.column] = c.text;
    try {
        db.add(bad);
        FAIL() << "the row was taken";
    } catch (const jet::ExportValueError& e) {
        EXPECT_EQ(e.column(), c.column);
        EXPECT_EQ(e.record(), 3);
    }
    EXPECT_EQ(db.records(), 2);
    db.close();
    EXPECT_EQ(mdbExport(mdb, dir), exportOfGoodRows(2));
}

INSTANTIATE_TEST_SUITE_P(JetExportDatabase, ExportBadValue,
                         testing::Values(BadValue {"ZoneOf51Characters", 3, std::u16string(51, u'福')},
                                         BadValue {"IdNotANumber", 0, u"3x"},
                                         BadValue {"StartIpOf16Characters", 1, u"001.000.001.0000"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JetExportDatabase, FileThatCannotBeCreatedGivesItsErrno)
{
    const auto dir = scratchDir("export-db-create");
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
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(readAll(dir / "taken.mdb"), "keep me");
}

// Files of this process may not grow past a size while it lives; writes past it fail with EFBIG.
struct FileSizeLimit
{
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
        const FileSizeLimit limit(128 * 1024);
        jet::ExportDatabase db(dir / "out.mdb");
        try {
            for (int i = 1; i <= 5000; ++i)
                db.add(goodRow(i));
        } catch (const jet::FileError& e) {
            writeError = e.code();
        }
        try {
            db.close();
        } catch (const jet::FileError& e) {
            closeError = e.code();
        }
    }
    EXPECT_EQ(writeError, EFBIG);
    EXPECT_EQ(closeError, EFBIG);
}

TEST(JetExportDatabase, RecordPastTheLimitIsRefusedAndTheOthersStay)
{
    const auto dir = scratchDir("export-db-limit");
    const auto mdb = dir / "out.mdb";
    jet::ExportDatabase db(mdb);
    for (int i = 1; i <= common::ExportMaxRecords; ++i)
        db.add(goodRow(i));
    try {
        db.add(goodRow(1));
        FAIL() << "record 32768 was taken";
    } catch (const jet::ExportValueError& e) {
        FAIL() << "not a value error: " << e.what();
    } catch (const jet::Error& e) {
        EXPECT_NE(std::string(e.what()).find("32767"), std::string::npos) << e.what();
    }
    EXPECT_EQ(db.records(), common::ExportMaxRecords);
    db.close();
    EXPECT_EQ(
        run("mdb-count " + quote(mdb.string()) + " " + quote(jet::toUtf8(common::ExportTableName)), dir).out,
        "32767\n");
}

} // namespace
