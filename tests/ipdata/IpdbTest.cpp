// Zelvora2007 - address data tests
// SPDX-License-Identifier: MIT

#include "Ipdb.h"

#include "Importer.h"
#include "IpdbBuilder.h"
#include "Locator.h"
#include "NetAddress.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace zelvora::server;
using zelvora::server::test::IpdbBuilder;
using zelvora::server::test::record;

namespace {

// Tests for parseIpdb and composeTable, which read an ipdb file and turn it into contiguous IPv4
// and IPv6 ranges with zone texts and record fields. They also test composeZones, which builds a
// record's two zone texts from its fields. Input files come from IpdbBuilder, and damaged variants
// are made by rewriting the header JSON, trie child pointers or records in its bytes. Range holds
// one composed row as text, so a whole table compares with == and prints readably through
// operator<< when gtest reports a mismatch. Errors are checked by the text parseError returns, so
// each case names the message a user would see.
struct Range
{
    std::string first;
    std::string last;
    std::string zone1;
    std::string zone2;
    bool operator==(const Range&) const = default;
};

// gtest finds this overload to print Range values in failure output.
std::ostream& operator<<(std::ostream& os, const Range& r)
{
    return os << r.first << "-" << r.last << " [" << r.zone1 << "][" << r.zone2 << "]";
}

std::vector<Range> rangesOf(IpdbBuilder& builder)
{
    // IPv4 rows, with addresses in dotted form and zone ids replaced by their texts.
    const TableData table = composeTable(parseIpdb(builder.bytes()));
    std::vector<Range> ranges;
    for (const TableRow& row : table.rows)
        ranges.push_back(
            {formatIPv4(row.first), formatIPv4(row.last), table.zones[row.zone1], table.zones[row.zone2]});
    return ranges;
}

std::string parseError(const std::vector<unsigned char>& file)
{
    try {
        parseIpdb(file);
    } catch (const IpdbError& e) {
        // The message of the first IpdbError; any other exception type propagates to the test.
        return e.what();
    }
    // A file that parses gives "no error", which matches none of the expected messages.
    return "no error";
}

} // namespace

TEST(IpdbReader, MergesNeighbouringPrefixesOfOneRecordAndCoversAllAddresses)
{
    // true puts the IPv4 prefixes inside an IPv6 trie and false writes an IPv4-only file; both
    // must give the same ranges.
    for (bool ipv6 : {true, false}) {
        SCOPED_TRACE(ipv6 ? "IPv4 inside IPv6" : "IPv4 only");
        IpdbBuilder builder;
        builder.ipv6 = ipv6;
        // A record of empty fields is the same as no data at all.
        builder.add("0.0.0.0/32", "\t\t\t\t\t\t\t");
        const std::string beijing = record("中国", "北京", "北京", "", "", "电信");
        builder.add("1.0.0.0/25", beijing);
        builder.add("1.0.0.128/25", beijing); // a second copy of the same text: still one range
        builder.add("1.0.1.0/24", record("中国", "福建", "", "", "", "电信"));
        builder.add("255.255.255.255/32", record("纯真网络", "", "", "", "", "2026年09月16日IP数据"));

        const std::vector<Range> expected = {
            {"0.0.0.0", "0.255.255.255", "", ""},
            {"1.0.0.0", "1.0.0.255", "中国 北京", "电信"},
            {"1.0.1.0", "1.0.1.255", "中国 福建", "电信"},
            {"1.0.2.0", "255.255.255.254", "", ""},
            {"255.255.255.255", "255.255.255.255", "纯真网络", "2026年09月16日IP数据"},
        };
        EXPECT_EQ(rangesOf(builder), expected);
    }
}

TEST(IpdbReader, ReadsAFileWithoutNodesAsOneRangeWithoutLocation)
{
    const std::string header
        = R"({"build":1,"ip_version":1,"languages":{"CN":0},"fields":["country_name"],"node_count":0,"total_size":0})";
    // The first four bytes give the header length, big-endian; this short header fits in the last
    // of them.
    std::vector<unsigned char> file = {0, 0, 0, uint8_t(header.size())};
    file.insert(file.end(), header.begin(), header.end());
    const TableData table = composeTable(parseIpdb(file));
    ASSERT_EQ(table.rows.size(), 1u);
    // With no nodes, the whole IPv4 space is one range with empty zones.
    EXPECT_EQ(table.rows[0].first, 0u);
    EXPECT_EQ(table.rows[0].last, 0xFFFFFFFFu);
    EXPECT_EQ(table.zones[table.rows[0].zone1], "");
}

TEST(IpdbReader, ReadsTheChosenLanguageAndTheDataVersion)
{
    IpdbBuilder builder;
    builder.fieldsJson = R"(["isp_domain","country_name"])";
    // Two fields per language: EN's values start at offset 0 and CN's at 2, so CN reads the third
    // and fourth tab-separated values of each record.
    builder.languagesJson = R"({"EN":0,"CN":2})";
    builder.add("8.8.8.0/24", "Google\tUSA\t谷歌\t美国");
    const IpdbTable table = parseIpdb(builder.bytes());
    EXPECT_EQ(table.build, 1789565555);
    EXPECT_EQ(table.language, "CN");
    const TableData data = composeTable(table);
    ASSERT_EQ(data.rows.size(), 3u);
    // zone1 comes from country_name and zone2 from isp_domain, whatever their order in the field
    // list.
    EXPECT_EQ(data.zones[data.rows[1].zone1], "美国");
    EXPECT_EQ(data.zones[data.rows[1].zone2], "谷歌");
}

TEST(IpdbReader, RejectsDamagedFilesWithAClearMessage)
{
    IpdbBuilder builder;
    builder.add("1.2.3.0/24", record("中国", "北京"));
    const std::vector<unsigned char> good = builder.bytes();
    const std::vector<uint32_t> path = builder.path("1.2.3.0/24");
    const uint32_t nodes = builder.nodeCount();
    // Header length from bytes 2 and 3, big-endian; bytes 0 and 1 are zero for this small header.
    const size_t headerLength = size_t(good[3]) | size_t(good[2]) << 8;

    const auto truncated
        = [&](size_t size) { return std::vector<unsigned char>(good.begin(), good.begin() + long(size)); };
    // Replaces the header JSON and its length prefix while keeping the trie and records of the
    // good file.
    const auto withHeader = [&](const std::string& json) {
        std::vector<unsigned char> file = {0, 0, 0, 0};
        IpdbBuilder::put32(file, 0, uint32_t(json.size()));
        file.insert(file.end(), json.begin(), json.end());
        file.insert(file.end(), good.begin() + 4 + long(headerLength), good.end());
        return file;
    };
    // A copy of the good file with one child pointer of one node overwritten.
    const auto withChild = [&](uint32_t node, int bit, uint32_t value) {
        std::vector<unsigned char> file = good;
        IpdbBuilder::put32(file, builder.childOffset(node, bit), value);
        return file;
    };
    // An otherwise valid file whose only record has the given text, for record-level errors.
    const auto withRecord = [&](const std::string& text) {
        IpdbBuilder b;
        b.add("1.2.3.0/24", text);
        return b.bytes();
    };
    std::string header(good.begin() + 4, good.begin() + 4 + long(headerLength));

    struct Case
    {
        const char* name;
        std::vector<unsigned char> file;
        const char* message;
    };
    // The cuts end 20 bytes into the file (in the header), 100 bytes after the header (in the
    // trie), and 3 bytes short of the end. The node_count case writes nodes + 2^32, whose low 32
    // bits equal the true count. The loop case points the last node's bit-1 child back at the
    // first node of the path.
    const Case cases[] = {
        {"empty file", {}, "not an ipdb file"},
        {"cut inside the header", truncated(20), "truncated or not an ipdb file"},
        {"cut inside the trie", truncated(4 + headerLength + 100), "truncated ipdb file"},
        {"cut inside the records", truncated(good.size() - 3), "truncated ipdb file"},
        {"bytes after the records",
         [&] {
             // One extra zero byte after the last record.
             auto f = good;
             f.push_back(0);
             return f;
         }(),
         "more data than its header"},
        {"header is not JSON", withHeader(std::string(headerLength, 'x')), "its header is not JSON"},
        {"header lacks node_count",
         withHeader(R"({"build":1,"ip_version":1,"languages":{"CN":0},"fields":["a"]})"), "lacks a value"},
        {"node_count beyond 32 bits",
         withHeader(std::string(header).replace(header.find("\"node_count\":") + 13,
                                                std::to_string(nodes).size(),
                                                std::to_string(nodes + (uint64_t(1) << 32)))),
         "node_count is not a whole number"},
        {"no IPv4 part",
         withHeader(std::string(header).replace(header.find("\"ip_version\":3"), 14, "\"ip_version\":2")),
         "holds no IPv4 data"},
        {"leaf past the data", withChild(path.back(), 0, nodes + 1000000), "points past the end"},
        {"loop in the trie", withChild(path.back(), 1, path.front()), "deeper than 32 bits"},
        {"record not UTF-8", withRecord("\xD6\xD0\xB9\xFA\t\t\t\t\t\t\t"), "not UTF-8"},
        {"record with too few fields", withRecord("中国\t北京"), "has 2 fields instead of 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Matching a substring lets messages carry file-specific detail around the fixed text.
        EXPECT_NE(parseError(c.file).find(c.message), std::string::npos) << parseError(c.file);
    }
}

TEST(IpdbReader, RefusesHeadersWhoseNumbersDoNotFit)
{
    // Inputs that made the reader convert a number without a defined result
    // or index a record before its first field.
    struct Case
    {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"node-count-out-of-range", "node_count is not a whole number"},
        {"negative-language-offset", "languages"},
    };
    // The stored inputs are read from the tree named by ZELVORA_SOURCE_DIR, or from
    // ZELVORA_SOURCE_FALLBACK when that variable is unset.
    const char* source = std::getenv("ZELVORA_SOURCE_DIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream in(std::string(source ? source : ZELVORA_SOURCE_FALLBACK)
                             + "/fuzz/regressions/ipdb_fuzzer/" + c.file,
                         std::ios::binary);
        // A missing input file fails the case instead of passing without a check.
        ASSERT_TRUE(in);
        const std::vector<unsigned char> file {std::istreambuf_iterator<char>(in), {}};
        EXPECT_NE(parseError(file).find(c.message), std::string::npos) << parseError(file);
    }
}

TEST(IpdbReader, StopsOnATrieThatReachesNodesManyTimes)
{
    // Every node of a /32 chain points both ways at the next one: 2^32 paths
    // through 32 nodes. A reader without a bound would walk for hours.
    IpdbBuilder builder;
    builder.add("0.0.0.0/32", record("X"));
    std::vector<unsigned char> file = builder.bytes();
    const std::vector<uint32_t> chain = builder.path("0.0.0.0/32");
    ASSERT_EQ(chain.size(), 32u);
    // Each of the first 31 nodes gets its bit-1 child pointed at the next node. Both children then
    // lead to it, so the number of paths doubles at every level.
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        IpdbBuilder::put32(file, builder.childOffset(chain[i], 1), chain[i + 1]);
    // The reader must notice the repeated visits rather than walk every path.
    EXPECT_NE(parseError(file).find("reaches some nodes more than once"), std::string::npos)
        << parseError(file);
}

TEST(ZoneComposition, SkipsEmptyAndRepeatedPartsAndKeepsRepliesParseable)
{
    // The six field names, in the order each case lists its values.
    const std::vector<std::string> names
        = {"country_name", "region_name", "city_name", "district_name", "owner_domain", "isp_domain"};
    struct Case
    {
        std::vector<std::string> fields;
        const char* zone1;
        const char* zone2;
    };
    // zone1 joins country and region; zone2 joins city, district, owner_domain and isp_domain.
    // Parts are separated by spaces, and an empty part or one repeating an earlier part is
    // dropped, as with city 北京 after region 北京. Surrounding spaces are trimmed. In the last case,
    // \r and \n each become a space, "*" becomes a full-width ＊ in zone1 only, and a tab becomes a
    // space.
    const Case cases[] = {
        {{"中国", "北京", "北京", "", "", "电信"}, "中国 北京", "电信"},
        {{"中国", "北京", "北京", "海淀区", "北京百度网讯科技有限公司联通节点", "联通"},
         "中国 北京",
         "海淀区 北京百度网讯科技有限公司联通节点 联通"},
        {{"美国", "加利福尼亚州", "圣克拉拉", "山景城", "", "谷歌公司DNS服务器"},
         "美国 加利福尼亚州",
         "圣克拉拉 山景城 谷歌公司DNS服务器"},
        {{"IANA", "", "", "", "", "保留地址"}, "IANA", "保留地址"},
        {{"", "", "", "", "", ""}, "", ""},
        {{" 中国 ", "上海", "上海", "", "电信", "电信"}, "中国 上海", "电信"},
        // Line breaks would split a reply line; "*" in zone1 would shift the columns.
        {{"A\r\nB", "C*D", "", "", "E*F", "G\tH"}, "A  B C＊D", "E*F G H"},
    };
    for (const Case& c : cases) {
        // composeZones takes the names and the values as parallel lists.
        const ZoneTexts zones = composeZones(names, c.fields);
        EXPECT_EQ(zones.zone1, c.zone1);
        EXPECT_EQ(zones.zone2, c.zone2);
    }
}

namespace {

std::vector<Range> ranges6Of(IpdbBuilder& builder)
{
    // IPv6 rows, with their first and last byte arrays turned into address text.
    const TableData table = composeTable(parseIpdb(builder.bytes()));
    std::vector<Range> ranges;
    for (const TableRow6& row : table.rows6)
        ranges.push_back({NetAddress::fromBytes(row.first).text(), NetAddress::fromBytes(row.last).text(),
                          table.zones[row.zone1], table.zones[row.zone2]});
    return ranges;
}

} // namespace

TEST(IpdbReader, ListsTheIPv6SpaceOnceWithoutTheIPv4Part)
{
    IpdbBuilder builder;
    builder.add("1.2.3.0/24", record("中国", "北京", "北京", "", "", "电信"));
    const std::string unicom = record("中国", "", "", "", "", "联通");
    builder.add6("2001:db8::/48", unicom);
    builder.add6("2001:db8:1::/48", unicom); // the neighbour with the same record: one range
    builder.add6("::1/128", record("纯真网络", "", "", "", "", "IP数据"));
    builder.add6("240e::/20", record("中国", "", "", "", "", "电信"));

    // The IPv4 part, ::ffff:0:0 to ::ffff:ffff:ffff, is absent: the empty range before it ends at
    // ::fffe:ffff:ffff and the next starts at ::1:0:0:0, right after it.
    const std::vector<Range> expected = {
        {"::", "::", "", ""},
        {"::1", "::1", "纯真网络", "IP数据"},
        {"::2", "::fffe:ffff:ffff", "", ""},
        // ::ffff:0:0/96 is the IPv4 table's.
        {"::1:0:0:0", "2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", "", ""},
        {"2001:db8::", "2001:db8:1:ffff:ffff:ffff:ffff:ffff", "中国", "联通"},
        {"2001:db8:2::", "240d:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "", ""},
        {"240e::", "240e:fff:ffff:ffff:ffff:ffff:ffff:ffff", "中国", "电信"},
        {"240e:1000::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "", ""},
    };
    EXPECT_EQ(ranges6Of(builder), expected);
    // The IPv4 prefix yields three IPv4 rows and none of the IPv6 rows.
    EXPECT_EQ(rangesOf(builder).size(), 3u);

    IpdbBuilder ipv4Only;
    ipv4Only.ipv6 = false;
    ipv4Only.add("1.2.3.0/24", record("中国"));
    // A file without an IPv6 part gives no IPv6 rows at all, not even one empty range.
    EXPECT_TRUE(ranges6Of(ipv4Only).empty());
}

TEST(IpdbReader, KeepsEachRecordsFieldsByName)
{
    IpdbBuilder builder;
    // Fields are matched by name: country_name, isp_domain and country_code fill their own
    // RecordFields slots, and "unknown" is dropped.
    builder.fieldsJson = R"(["isp_domain","country_name","country_code","unknown"])";
    builder.add6("2001:db8::/32", "谷歌\t美国\tUS\tx");
    const TableData table = composeTable(parseIpdb(builder.bytes()));
    ASSERT_EQ(table.rows6.size(), 4u); // ::-::fffe:ffff:ffff, ::1:0:0:0-, the prefix, the rest
    // kNoRecord would mark a row without a record.
    ASSERT_NE(table.rows6[2].record, kNoRecord);
    const RecordFields& fields = table.records[table.rows6[2].record];
    // RecordFields order is country, region, city, district, owner, isp and country code, then an
    // eighth field this file does not supply.
    EXPECT_EQ(fields, (RecordFields {"美国", "", "", "", "", "谷歌", "US", ""}));
    EXPECT_EQ(table.zones[table.rows6[2].zone1], "美国");
    EXPECT_EQ(table.zones[table.rows6[2].zone2], "谷歌");
}

TEST(IpdbReader, RejectsDamageInTheIPv6Part)
{
    IpdbBuilder builder;
    builder.add("1.2.3.0/24", record("中国", "北京"));
    builder.add6("2001:db8::/32", record("中国", "北京"));
    const std::vector<unsigned char> good = builder.bytes();
    const std::vector<uint32_t> path = builder.path6("2001:db8::/32");
    const uint32_t nodes = builder.nodeCount();
    // The undamaged file must parse, so each failure below comes from its one change.
    ASSERT_EQ(parseError(good), "no error");

    const auto withChild = [&](uint32_t node, int bit, uint32_t value) {
        std::vector<unsigned char> file = good;
        IpdbBuilder::put32(file, builder.childOffset(node, bit), value);
        return file;
    };
    IpdbBuilder badRecord;
    badRecord.add("1.2.3.0/24", record("中国"));
    badRecord.add6("2001:db8::/32", "\xD6\xD0\xB9\xFA\t\t\t\t\t\t\t");
    IpdbBuilder shortRecord;
    shortRecord.add6("2001:db8::/32", "中国\t北京");

    struct Case
    {
        const char* name;
        std::vector<unsigned char> file;
        const char* message;
    };
    // A child pointing at node 0, or at the node just before it on the path, revisits part of the
    // trie, and both count as a corrupt trie. shortRecord has no IPv4 prefix at all, so its bad
    // record can only be found in the IPv6 part.
    const Case cases[] = {
        {"leaf past the data", withChild(path.back(), 0, nodes + 1000000), "points past the end"},
        {"loop back to the root", withChild(path.back(), 1, 0), "corrupt ipdb file: its trie"},
        {"a node shared by two branches", withChild(path.back(), 1, path[path.size() - 2]),
         "corrupt ipdb file: its trie"},
        {"record not UTF-8", badRecord.bytes(), "not UTF-8"},
        {"record with too few fields", shortRecord.bytes(), "has 2 fields instead of 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(parseError(c.file).find(c.message), std::string::npos) << parseError(c.file);
    }
}

TEST(IpdbReader, LeavesTheIPv4SpaceOutOfAnIPv6RangeThatHoldsIt)
{
    // A file whose IPv4 part is a single record: the leaf for it lies above
    // ::ffff:0:0/96 and covers more than the IPv4 space.
    IpdbBuilder builder;
    builder.add6("2001:db8::/32", record("中国"));
    std::vector<unsigned char> file = builder.bytes();
    // The nodes on the path to ::ffff:0:0/96, of which at least 81 are needed.
    const std::vector<uint32_t> chain = builder.path6("::ffff:0:0/96");
    ASSERT_GE(chain.size(), 81u);
    // Make node 80 of the chain (the one for ::ffff:0:0/80's bit) a leaf of
    // "no data": ::/80 then holds one range, IPv4 included.
    IpdbBuilder::put32(file, builder.childOffset(chain[79], 0), builder.nodeCount());
    // The IPv4 table becomes a single range even though the IPv4 addresses now lie inside a larger
    // leaf.
    const TableData table = composeTable(parseIpdb(file));
    ASSERT_EQ(table.rows.size(), 1u);
    std::vector<std::string> texts;
    for (const TableRow6& row : table.rows6)
        texts.push_back(NetAddress::fromBytes(row.first).text() + "-"
                        + NetAddress::fromBytes(row.last).text());
    // The IPv6 list still skips ::ffff:0:0/96, and at() fails the test if fewer rows came back.
    EXPECT_EQ(texts.at(0), "::-::fffe:ffff:ffff");
    EXPECT_EQ(texts.at(1), "::1:0:0:0-2001:db7:ffff:ffff:ffff:ffff:ffff:ffff");
}

TEST(IpdbReader, RefusesAFifoOrADeviceInsteadOfWaitingOnIt)
{
    // mkdtemp replaces the X's with a unique name and creates the folder.
    char folder[] = "/tmp/zelvora-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/data.ipdb";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Nobody ever writes to the FIFO: a reader that opened it would wait for good.
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        // Each entry point that opens an ipdb path must check the file type before reading.
        const std::function<void()> readers[] = {
            [&] { readIpdbBuild(path); },
            [&] { readIpdbFile(path); },
            [&] { Locator::open(path); },
        };
        for (const auto& read : readers) {
            try {
                read();
                // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining readers and
                // paths.
                ADD_FAILURE() << path << " was read";
            } catch (const IpdbError& e) {
                EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
            }
        }
    }
    // Removes the FIFO, then the folder it leaves empty.
    std::remove(fifo.c_str());
    rmdir(folder);
}
