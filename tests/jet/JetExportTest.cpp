// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// zelvora-mdb end to end: the export's Access file, checked with our reader,
// mdbtools and mdb-reader, and the failures that must leave the right files.

#include "JetReader.h"
#include "TestSupport.h"
#include "jet/Text.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace jettest;
namespace fs = std::filesystem;

namespace {

// The export table's name; mdbtools and mdb-reader are asked for it by this name.
const std::string kTable = "Zelvora_导出的IP地址";
// The header line of the input CSV: five columns, without ID, which the table adds.
const std::string kHeader = "序号,开始IP地址,结束IP地址,国家/省/直辖市,城市/区县/组织";

// One input record as its CSV texts.
struct ExportRow
{
    std::string id, startIp, endIp, zone1, zone2;
    std::int64_t number; // what the engine makes of id
};

// Rows with the texts an export meets: Chinese, empty, full 255-character zones, IPv6
// addresses of the full 45 characters and numbers with spaces around them.
ExportRow sampleRow(int i)
{
    ExportRow r;
    r.number = i * 2;
    r.id = i % 13 == 0 ? " " + std::to_string(r.number) + " " : std::to_string(r.number);
    r.startIp = "1." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".0";
    r.endIp = "1." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".255";
    if (i % 17 == 0) {
        r.startIp = "0000:0000:0000:0000:0000:ffff:001.000.000.000";
        r.endIp = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255";
    }
    std::string full;
    for (int k = 0; k < 51; ++k)
        full += "福建省厦门";
    r.zone1 = i % 7 == 0 ? "" : i % 11 == 0 ? full : "广东省";
    r.zone2 = i % 5 == 0 ? "" : "电信" + std::to_string(i);
    return r;
}

// Encodes through iconv; the UTF-8 text goes to utf8.txt in the scratch folder, replacing it each
// call.
std::string gbk(const std::string& utf8, const fs::path& scratch)
{
    const auto in = scratch / "utf8.txt";
    std::ofstream(in, std::ios::binary) << utf8;
    return run("iconv -f UTF-8 -t GBK " + quote(in.string()), scratch).out;
}

// Writes the header, one CR LF line per row and extra as given, all in GBK, to in.csv in dir. The
// fields are not quoted, so the rows must hold no comma, double quote or line end.
fs::path writeCsv(const fs::path& dir, const std::vector<ExportRow>& rows, const std::string& extra = "")
{
    std::string text = kHeader + "\r\n";
    for (const auto& r : rows)
        text += r.id + "," + r.startIp + "," + r.endIp + "," + r.zone1 + "," + r.zone2 + "\r\n";
    text += extra;
    const auto path = dir / "in.csv";
    std::ofstream(path, std::ios::binary) << gbk(text, dir);
    return path;
}

// Runs the tool with the output path first, then the input.
Outcome convert(const fs::path& mdb, const fs::path& csv, const fs::path& scratch)
{
    return run(quote(ZELVORA_MDB) + " " + quote(mdb.string()) + " " + quote(csv.string()), scratch);
}

std::vector<ExportRow> sampleRows(int n)
{
    std::vector<ExportRow> rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back(sampleRow(i));
    return rows;
}

// What our reader finds of the export table: rows in order, and the index.
void checkWithOwnReader(const fs::path& mdb, const std::vector<ExportRow>& rows)
{
    JetFile f(mdb);
    const auto t = f.table(jet::fromUtf8(kTable));
    ASSERT_TRUE(t) << "the catalog does not list the table";
    EXPECT_FALSE(t->system);
    ASSERT_EQ(t->columns.size(), 6u);
    // Lengths are in bytes: the 45- and 255-character texts take 90 and 510. The first two columns
    // share one type code and the four texts another.
    const std::pair<const char*, int> shape[6] = {{"ID", 4},
                                                  {"序号", 4},
                                                  {"开始IP地址", 90},
                                                  {"结束IP地址", 90},
                                                  {"国家/省/直辖市", 510},
                                                  {"城市/区县/组织", 510}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(jet::toUtf8(t->columns[i].name), shape[i].first);
        EXPECT_EQ(t->columns[i].type, i < 2 ? 0x04 : 0x0A);
        EXPECT_EQ(t->columns[i].length, shape[i].second);
    }
    EXPECT_EQ(t->rowCount, rows.size());
    const auto stored = f.rows(*t);
    ASSERT_EQ(stored.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // ID must be the running number i + 1, whatever the input's id; 序号 is the number the id
        // turns into.
        const Row expected = {std::int64_t(i + 1),
                              rows[i].number,
                              jet::fromUtf8(rows[i].startIp),
                              jet::fromUtf8(rows[i].endIp),
                              jet::fromUtf8(rows[i].zone1),
                              jet::fromUtf8(rows[i].zone2)};
        ASSERT_EQ(stored[i], expected) << "row " << i + 1;
    }

    ASSERT_EQ(t->indexes.size(), 1u);
    const Index& pk = t->indexes[0];
    EXPECT_EQ(jet::toUtf8(pk.name), "ID_IDX");
    EXPECT_EQ(pk.kind, 1);
    EXPECT_EQ(pk.flags, 0x89);
    EXPECT_EQ(pk.columns, std::vector<int> {0});
    EXPECT_EQ(pk.uniqueCount, rows.size());
    const IndexTree tree = f.indexTree(pk);
    EXPECT_TRUE(tree.linksConsistent);
    // The tree must have one level for up to 401 entries and two above that; of the row counts
    // tested, 1000 and 32767 need two.
    EXPECT_EQ(tree.levels, rows.size() > 401 ? 2 : 1);
    auto mapped = f.usageMap(pk.map);
    auto pages = tree.pages;
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(mapped, pages) << "the index's usage map must list exactly its pages";
    ASSERT_EQ(tree.entries.size(), rows.size());
    // Entries in key order, each pointing at the row whose ID it holds.
    for (std::size_t i = 0; i < tree.entries.size(); ++i) {
        const Bytes& e = tree.entries[i];
        ASSERT_EQ(e.size(), 9u);
        // Bytes 1-4 hold the ID big-endian with its top bit flipped, so ID 1 appears as 80 00 00
        // 01. Bytes 5-7 hold the data page and byte 8 the row on it, read below.
        const std::uint32_t id = (std::uint32_t(e[1]) << 24 | e[2] << 16 | e[3] << 8 | e[4]) ^ 0x80000000u;
        ASSERT_EQ(id, i + 1);
        const Row row = f.decodeRow(*t, f.dataRow(std::uint32_t(e[5]) << 16 | e[6] << 8 | e[7], e[8]));
        ASSERT_EQ(row[0], Cell(std::int64_t(i + 1)));
    }

    // The zero-length rule of the text fields, as field properties.
    const Tdef catalog = f.tdef(2);
    for (const Row& r : f.rows(catalog)) {
        if (std::get<std::int64_t>(r[0]) != t->page)
            continue;
        const Bytes blob = f.longValue(std::get<Bytes>(r[14]));
        const std::string text(blob.begin(), blob.end());
        EXPECT_EQ(text.substr(0, 4), std::string("MR2\0", 4));
    }
}

void checkWithMdbtools(const fs::path& mdb, const std::vector<ExportRow>& rows, const fs::path& scratch)
{
    const std::string file = quote(mdb.string());
    // mdbtools must see a file with just the export table, its six columns and types, the primary
    // key on ID, the row count, and AllowZeroLength on each of the four text columns.
    EXPECT_EQ(run("mdb-ver " + file, scratch).out, "JET4\n");
    EXPECT_EQ(run("mdb-tables -1 " + file, scratch).out, kTable + "\n");
    const std::string schema = run("mdb-schema " + file, scratch).out;
    for (const char* field : {"[ID]\t\t\tLong Integer", "[序号]\t\t\tLong Integer",
                              "[开始IP地址]\t\t\tText (45)", "[结束IP地址]\t\t\tText (45)",
                              "[国家/省/直辖市]\t\t\tText (255)", "[城市/区县/组织]\t\t\tText (255)"})
        EXPECT_NE(schema.find(field), std::string::npos) << field << "\n" << schema;
    EXPECT_NE(run("mdb-schema --indexes " + file + " postgres", scratch).out.find("PRIMARY KEY (\"id\")"),
              std::string::npos);
    EXPECT_EQ(run("mdb-count " + file + " " + quote(kTable), scratch).out,
              std::to_string(rows.size()) + "\n");
    const std::string props = run("mdb-prop " + file + " " + quote(kTable), scratch).out;
    const auto propLines = lines(props);
    EXPECT_EQ(std::count(propLines.begin(), propLines.end(), "\tAllowZeroLength: yes"), 4) << props;

    // mdbtools shows a zero-length text as NULL; mdb-reader tells the two apart.
    auto text = [](const std::string& s) { return s.empty() ? std::string("NULL") : "\"" + s + "\""; };
    // -0 NULL sets the text that mdb-export prints for a null value.
    const auto out = lines(run("mdb-export -0 NULL " + file + " " + quote(kTable), scratch).out);
    ASSERT_EQ(out.size(), rows.size() + 1);
    EXPECT_EQ(out[0], "ID,序号,开始IP地址,结束IP地址,国家/省/直辖市,城市/区县/组织");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        ASSERT_EQ(out[i + 1],
                  std::to_string(i + 1) + "," + std::to_string(r.number) + "," + text(r.startIp) + ","
                      + text(r.endIp) + "," + text(r.zone1) + "," + text(r.zone2));
    }
}

void checkWithMdbReader(const fs::path& mdb, const std::vector<ExportRow>& rows, const fs::path& scratch)
{
    // mdb-reader prints a TABLE line, six COL lines with type and byte length, and one JSON ROW
    // line for each row.
    const Outcome r = mdbReader(mdb, scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 1 + 6 + rows.size());
    EXPECT_EQ(out[0], "TABLE " + json(kTable) + " rows=" + std::to_string(rows.size()));
    const char* columns[6] = {"COL \"ID\" long 4",
                              "COL \"序号\" long 4",
                              "COL \"开始IP地址\" text 90",
                              "COL \"结束IP地址\" text 90",
                              "COL \"国家/省/直辖市\" text 510",
                              "COL \"城市/区县/组织\" text 510"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[1 + i], columns[i]);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& x = rows[i];
        ASSERT_EQ(out[7 + i],
                  "ROW [" + std::to_string(i + 1) + "," + std::to_string(x.number) + "," + json(x.startIp)
                      + "," + json(x.endIp) + "," + json(x.zone1) + "," + json(x.zone2) + "]");
    }
}

class ExportRowCount : public testing::TestWithParam<int>
{
};

TEST_P(ExportRowCount, ReadersGetBackEveryRow)
{
    const auto dir = scratchDir("export-" + std::to_string(GetParam()));
    const auto rows = sampleRows(GetParam());
    const auto mdb = dir / "out.mdb";
    const Outcome r = convert(mdb, writeCsv(dir, rows), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // A run that succeeds must write nothing to standard error.
    EXPECT_EQ(r.err, "");
    checkWithOwnReader(mdb, rows);
    checkWithMdbtools(mdb, rows, dir);
    checkWithMdbReader(mdb, rows, dir);
}

// From an empty table to 32767 rows, past the 401 entries that one index level holds.
INSTANTIATE_TEST_SUITE_P(JetExport, ExportRowCount, testing::Values(0, 1, 1000, 32767));

// The running number is a long integer: a bulk result of 100,000 rows goes in whole.
TEST(JetExport, RunningNumberGoesPast32767)
{
    const auto dir = scratchDir("export-100000");
    const auto rows = sampleRows(100'000);
    const auto mdb = dir / "out.mdb";
    const Outcome r = convert(mdb, writeCsv(dir, rows), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = quote(mdb.string());
    EXPECT_EQ(run("mdb-count " + file + " " + quote(kTable), dir).out, "100000\n");
    const auto exported = lines(run("mdb-export -0 NULL " + file + " " + quote(kTable), dir).out);
    ASSERT_EQ(exported.size(), 100'001u);
    const ExportRow& last = rows.back();
    ASSERT_EQ(last.zone2, ""); // shown as NULL by mdbtools
    EXPECT_EQ(exported.back(),
              "100000," + std::to_string(last.number) + ",\"" + last.startIp + "\",\"" + last.endIp + "\",\""
                  + last.zone1 + "\",NULL");
    const Outcome read = mdbReader(mdb, dir);
    ASSERT_EQ(read.status, 0) << read.err;
    const auto out = lines(read.out);
    ASSERT_EQ(out.size(), 1 + 6 + rows.size());
    EXPECT_EQ(out[0], "TABLE " + json(kTable) + " rows=100000");
    EXPECT_EQ(out.back(),
              "ROW [100000," + std::to_string(last.number) + "," + json(last.startIp) + "," + json(last.endIp)
                  + "," + json(last.zone1) + "," + json(last.zone2) + "]");
}

struct FailureCase
{
    const char* name;
    const char* badLine; // appended after two good rows, if any
    const char* message; // expected in the error text
    int recordsLeft; // -1: no database file expected
    const char* where = "line 4"; // the record's lines, as the error names them
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// A line far past any export line, and one just at the limit of 4096 bytes
// (without its CR LF), which is read and refused for its fields.
const std::string kMegabyteLine = std::string(1 << 20, '1') + "\r\n";
const std::string kLineAtTheLimit = std::string(4096, '1') + "\r\n";
// A zone of 256 characters, one more than its field takes.
const std::string kTooLongZone = [] {
    std::string zone;
    for (int k = 0; k < 128; ++k)
        zone += "福建";
    // 128 repetitions of 福建: 256 characters.
    return "3,1.0.0.0,1.0.0.255," + zone + ",电信\r\n";
}();
// A quoted text still open when the record reaches 4096 bytes.
const std::string kOpenQuotePastTheLimit
    = "3,1.0.0.0,1.0.0.255,\"" + std::string(4000, 'x') + "\r\n" + std::string(100, 'x') + "\",\r\n";

class ExportFailureCase : public testing::TestWithParam<FailureCase>
{
};

TEST_P(ExportFailureCase, StopsWithAClearMessageAndKeepsTheRecordsBefore)
{
    const FailureCase& c = GetParam();
    const auto dir = scratchDir(std::string("export-fail-") + c.name);
    const auto mdb = dir / "out.mdb";
    // The bad line goes after the header and the two good rows, and the output must still open and
    // hold exactly recordsLeft rows.
    const Outcome r = convert(mdb, writeCsv(dir, sampleRows(2), c.badLine), dir);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string(c.where) + ": "), std::string::npos) << r.err;
    JetFile f(mdb);
    EXPECT_EQ(f.rows(*f.table(jet::fromUtf8(kTable))).size(), std::size_t(c.recordsLeft));
    // -e: line ends inside a text as \r \n, so that each record is one line.
    EXPECT_EQ(lines(run("mdb-export -e " + quote(mdb.string()) + " " + quote(kTable), dir).out).size(),
              std::size_t(c.recordsLeft) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    JetExport, ExportFailureCase,
    testing::Values(
        FailureCase {"TooLong", kTooLongZone.c_str(), "longer than the field's size of 255", 2},
        FailureCase {"NotANumber", "3x,1.0.0.0,1.0.0.255,福建省,电信\r\n", "\"3x\" is not a number", 2},
        FailureCase {"EmptyNumber", ",1.0.0.0,1.0.0.255,福建省,电信\r\n", "\"\" is not a number", 2},
        FailureCase {"CommaInZone", "3,1.0.0.0,1.0.0.255,福建,省,电信\r\n",
                     "the line has 6 fields instead of 5", 2},
        FailureCase {"QuoteInsideText", "3,1.0.0.0,1.0.0.255,福\"建\",电信\r\n",
                     "a double quote is out of place", 2},
        FailureCase {"TextAfterClosingQuote", "3,1.0.0.0,1.0.0.255,\"福建\"省,电信\r\n",
                     "a double quote is out of place", 2},
        FailureCase {"QuoteOpenAtTheEnd", "3,1.0.0.0,1.0.0.255,\"福建,电信\r\n",
                     "a quoted text is not closed before the end of the file", 2},
        FailureCase {"QuoteOpenPastTheLimit", kOpenQuotePastTheLimit.c_str(),
                     "a quoted text is not closed within 4096 bytes", 2, "lines 4-5"},
        FailureCase {"FieldsOfARecordOnTwoLines", "3,1.0.0.0,1.0.0.255,\"福建\r\n\",电信,\r\n",
                     "the record has 6 fields instead of 5", 2, "lines 4-5"},
        FailureCase {"LineCountAfterARecordOnTwoLines",
                     "3,1.0.0.0,1.0.0.255,\"福建\r\n厦门\",电信\r\nx,,,,\r\n", "\"x\" is not a number", 3,
                     "line 6"},
        FailureCase {"LineAtTheLimit", kLineAtTheLimit.c_str(), "1 fields", 2},
        FailureCase {"LineOfAMegabyte", kMegabyteLine.c_str(), "the line is longer than 4096 bytes", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts the export puts in double quotes: with a comma, a double quote or a line end, which stays as
// the file had it (CR LF, or a bare LF).
TEST(JetExport, QuotedTextsReadBackExactly)
{
    const auto dir = scratchDir("export-quoted");
    const auto csv = dir / "in.csv";
    // The third record has a quoted id, a quoted empty start IP, a zone1 of one double quote
    // written as four quotes, and an empty zone2.
    const std::string rows = "1,1.0.0.0,1.0.0.255,\"福建,厦门\",\"电信 \"\"CHINANET\"\"\"\r\n"
                             "2,1.0.1.0,1.0.1.255,\"第一行\r\n第二行\",\"a\nb\"\r\n"
                             "\"3\",\"\",1.0.2.255,\"\"\"\",\r\n";
    std::ofstream(csv, std::ios::binary) << gbk(kHeader + "\r\n" + rows, dir);
    const auto mdb = dir / "out.mdb";
    const Outcome r = convert(mdb, csv, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The empty start IP appears as nothing between commas, and the zone1 of one double quote
    // appears doubled within quotes.
    EXPECT_EQ(run("mdb-export " + quote(mdb.string()) + " " + quote(kTable), dir).out,
              "ID,序号,开始IP地址,结束IP地址,国家/省/直辖市,城市/区县/组织\n"
              "1,1,\"1.0.0.0\",\"1.0.0.255\",\"福建,厦门\",\"电信 \"\"CHINANET\"\"\"\n"
              "2,2,\"1.0.1.0\",\"1.0.1.255\",\"第一行\r\n第二行\",\"a\nb\"\n"
              "3,3,,\"1.0.2.255\",\"\"\"\",\n");
}

TEST(JetExportFailure, BadPathsFailAndLeaveNoFile)
{
    const auto dir = scratchDir("export-paths");
    const auto csv = writeCsv(dir, sampleRows(3));
    // Root may write into folders without write permission; /sys refuses everyone.
    fs::path readOnly = dir / "read-only";
    fs::create_directory(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    if (::geteuid() == 0)
        readOnly = "/sys";
    // A folder that does not exist and one that cannot be written to: both must fail and create no
    // file.
    for (const fs::path& target : {dir / "missing" / "out.mdb", readOnly / "zelvora-test.mdb"}) {
        SCOPED_TRACE(target.string());
        const Outcome r = convert(target, csv, dir);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("cannot create"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(target));
    }
    ::chmod((dir / "read-only").c_str(), 0755);
}

TEST(JetExportFailure, ReadOnlyFileIsKeptAndWritableFileIsReplaced)
{
    const auto dir = scratchDir("export-existing");
    const auto csv = writeCsv(dir, sampleRows(3));
    const auto mdb = dir / "out.mdb";
    // A read-only file already at the output path must be refused and keep its text.
    std::ofstream(mdb) << "keep me";
    ::chmod(mdb.c_str(), 0444);
    Outcome r = convert(mdb, csv, dir);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    EXPECT_EQ(readAll(mdb), "keep me");

    ::chmod(mdb.c_str(), 0644);
    // Once writable again, the same output is replaced by the new database.
    r = convert(mdb, csv, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    JetFile f(mdb);
    EXPECT_EQ(f.table(jet::fromUtf8(kTable))->rowCount, 3u);
}

TEST(JetExportFailure, InputThatIsNotAnExportLeavesTheOutputAlone)
{
    const auto dir = scratchDir("export-badinput");
    const auto mdb = dir / "out.mdb";
    std::ofstream(mdb) << "old";
    const auto csv = dir / "other.csv";
    // A CSV with a header other than kHeader, then an input that does not exist: both are refused
    // with the input path named, and the old output stays.
    std::ofstream(csv) << "a,b,c\r\n1,2,3\r\n";
    for (const fs::path& in : {csv, dir / "missing.csv"}) {
        const Outcome r = convert(mdb, in, dir);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(in.string()), std::string::npos) << r.err;
        EXPECT_EQ(readAll(mdb), "old");
    }
    // Run without arguments, the tool must exit with status 2.
    EXPECT_EQ(run(quote(ZELVORA_MDB), dir).status, 2);
}

TEST(JetExportFailure, EndlessFirstLineIsRefusedWithoutReadingItWhole)
{
    const auto dir = scratchDir("export-endless-line");
    const auto mdb = dir / "out.mdb";
    std::ofstream(mdb) << "old";
    // 16 MiB without a line end through a pipe: the writer is cut off only if the
    // tool stops reading early.
    const auto cutOff = dir / "writer-cut-off";
    // head writes 16 MiB of zero bytes into the pipe; if the tool exits early, head's write fails,
    // head fails, and touch creates the marker file.
    const Outcome r = run("{ head -c 16777216 /dev/zero || touch " + quote(cutOff.string()) + "; } | "
                              + quote(ZELVORA_MDB) + " " + quote(mdb.string()) + " /dev/stdin",
                          dir);
    // Status 1 for an input refused for its content.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zelvora-mdb: \"/dev/stdin\" is not an address-list CSV export: line 1 is longer "
                         "than 4096 bytes"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(cutOff)) << "the whole line was read";
    EXPECT_EQ(readAll(mdb), "old");
}

// The output and the input as a command line names them.
using Names = std::pair<std::string, std::string>;

// An output the tool must refuse. setup makes it in the folder of in.csv and
// returns the names to use there; an empty output skips the case.
struct RefusedOutput
{
    const char* name;
    Names (*setup)(const fs::path& dir);
    const char* message;
};

void PrintTo(const RefusedOutput& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedOutputCase : public testing::TestWithParam<RefusedOutput>
{
};

TEST_P(RefusedOutputCase, FailsBeforeTouchingAnyFile)
{
    const RefusedOutput& c = GetParam();
    const auto dir = scratchDir(std::string("export-refuse-") + c.name);
    const auto csv = writeCsv(dir, sampleRows(2));
    const std::string bytes = readAll(csv);
    // The names are relative to dir; the run below changes into dir first, so they reach the tool
    // as written.
    const auto [out, in] = c.setup(dir);
    if (out.empty())
        GTEST_SKIP() << "cannot make this kind of file here";
    struct stat before = {}, after = {};
    // lstat does not follow links, so a symbolic link is examined itself, not its target.
    ASSERT_EQ(::lstat((dir / out).c_str(), &before), 0);

    const Outcome r = run(
        "cd " + quote(dir.string()) + " && " + quote(ZELVORA_MDB) + " " + quote(out) + " " + quote(in), dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zelvora-mdb: cannot replace \"" + out + "\": " + c.message), std::string::npos)
        << r.err;
    EXPECT_TRUE(readAll(csv) == bytes) << "the input was changed";
    ASSERT_EQ(::lstat((dir / out).c_str(), &after), 0) << "the output was deleted";
    // The same inode and mode after the run: the output was neither replaced nor changed in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

INSTANTIATE_TEST_SUITE_P(
    JetExport, RefusedOutputCase,
    testing::Values(RefusedOutput {"SameName", [](const fs::path&) { return Names("in.csv", "in.csv"); },
                                   "it is the same file as the input \"in.csv\""},
                    RefusedOutput {"DotSpelling", [](const fs::path&) { return Names("./in.csv", "in.csv"); },
                                   "it is the same file as the input"},
                    RefusedOutput {"ParentSpelling",
                                   [](const fs::path& dir) {
                                       // sub/../in.csv names the input through a folder and back.
                                       fs::create_directory(dir / "sub");
                                       return Names("sub/../in.csv", "in.csv");
                                   },
                                   "it is the same file as the input"},
                    RefusedOutput {"SymbolicLink",
                                   [](const fs::path& dir) {
                                       // out.mdb is a symbolic link to the input.
                                       fs::create_symlink("in.csv", dir / "out.mdb");
                                       return Names("out.mdb", "in.csv");
                                   },
                                   "it is the same file as the input"},
                    RefusedOutput {"InputThroughSymbolicLink",
                                   [](const fs::path& dir) {
                                       fs::create_symlink("in.csv", dir / "link.csv");
                                       // The input is reached through a link, and the message must
                                       // give the input's name as the command line spells it.
                                       return Names("in.csv", "link.csv");
                                   },
                                   "it is the same file as the input \"link.csv\""},
                    RefusedOutput {"HardLink",
                                   [](const fs::path& dir) {
                                       // A hard link: the same inode under a second name.
                                       fs::create_hard_link(dir / "in.csv", dir / "out.mdb");
                                       return Names("out.mdb", "in.csv");
                                   },
                                   "it is the same file as the input"},
                    RefusedOutput {"Directory",
                                   [](const fs::path& dir) {
                                       fs::create_directory(dir / "out.mdb");
                                       // The directory holds a file, which the refusal must leave
                                       // in place.
                                       std::ofstream(dir / "out.mdb" / "kept.txt") << "kept";
                                       return Names("out.mdb", "in.csv");
                                   },
                                   "it is a directory"},
                    RefusedOutput {"Fifo",
                                   [](const fs::path& dir) {
                                       ::mkfifo((dir / "out.mdb").c_str(), 0644);
                                       return Names("out.mdb", "in.csv");
                                   },
                                   "it is a FIFO, not a regular file"},
                    RefusedOutput {"Socket",
                                   [](const fs::path& dir) {
                                       sockaddr_un addr {};
                                       addr.sun_family = AF_UNIX;
                                       const std::string path = (dir / "out.mdb").string();
                                       // A path that does not fit sun_path skips the case.
                                       if (path.size() >= sizeof addr.sun_path)
                                           return Names();
                                       // addr was zero-filled and the path is shorter than
                                       // sun_path, so the name stays terminated.
                                       path.copy(addr.sun_path, path.size());
                                       const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                                       const bool bound
                                           = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
                                       ::close(fd);
                                       // The closed socket leaves its bound name behind as a
                                       // socket file; a failed bind skips the case.
                                       return bound ? Names("out.mdb", "in.csv") : Names();
                                   },
                                   "it is a socket, not a regular file"},
                    // /dev/null itself only where a fault could not delete it; root gets a
                    // node of the same device in the scratch folder.
                    RefusedOutput {"Device",
                                   [](const fs::path& dir) {
                                       // Unless root, the output is /dev/null itself; as root, a
                                       // character device with the same numbers is made in the
                                       // scratch folder, and a failed mknod skips the case.
                                       if (::geteuid() != 0)
                                           return Names("/dev/null", "in.csv");
                                       if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3))
                                           != 0)
                                           return Names();
                                       return Names("null", "in.csv");
                                   },
                                   "it is a character device, not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
