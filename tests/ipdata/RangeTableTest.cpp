// Zelvora2007 - address data tests
// SPDX-License-Identifier: MIT

#include "Database.h"
#include "Importer.h"
#include "IpdbBuilder.h"
#include "Locator.h"
#include "SearchTree.h"
#include "TestDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using namespace zelvora::server;
using namespace zelvora::server::test;

namespace {

// Progress callback for importIpdb that drops every message, so the imports below print nothing.
void quiet(const std::string&) { }

IpdbBuilder sampleFile()
{
    IpdbBuilder builder;
    builder.add("1.0.0.0/24", record("中国", "北京", "北京", "", "", "电信"));
    builder.add("8.8.8.0/24", record("美国", "加利福尼亚州", "圣克拉拉", "山景城", "", "谷歌公司DNS服务器"));
    builder.add("255.255.255.255/32", record("纯真网络", "", "", "", "", "2026年09月16日IP数据"));
    builder.add6("2001:4860::/32", record("美国", "", "", "", "谷歌", "谷歌"));
    builder.add6("240e::/20", record("中国", "", "", "", "", "电信"));
    builder.add6("::1/128", record("纯真网络"));
    return builder;
}

// Flattens a lookup result into one string so that one comparison checks every part: "first-last",
// both zone texts in brackets, then eight fields joined by slashes; an empty optional gives
// "none".
std::string describe(const std::optional<Location>& l)
{
    if (!l)
        return "none";
    return l->first.text() + "-" + l->last.text() + " [" + std::string(l->zone1) + "]["
        + std::string(l->zone2) + "] " + std::string(l->fields.country) + "/" + std::string(l->fields.region)
        + "/" + std::string(l->fields.city) + "/" + std::string(l->fields.district) + "/"
        + std::string(l->fields.owner) + "/" + std::string(l->fields.isp) + "/"
        + std::string(l->fields.countryCode) + "/" + std::string(l->fields.continentCode);
}

} // namespace

TEST(Locator, FindsTheSameFromTheDataFileAndFromTheDatabase)
{
    TestDir dir;
    IpdbBuilder builder = sampleFile();
    writeFile(dir.file("a.ipdb"), builder.bytes());
    // The same ipdb is imported into a database, so that the three readers opened below all work
    // from one source and must agree.
    importIpdb(dir.file("a.ipdb"), dir.file("z.db"), quiet);

    struct Case
    {
        const char* address;
        const char* found;
    };
    const Case cases[] = {
        {"8.8.8.8",
         "8.8.8.0-8.8.8.255 [美国 加利福尼亚州][圣克拉拉 山景城 谷歌公司DNS服务器] "
         "美国/加利福尼亚州/圣克拉拉/山景城//谷歌公司DNS服务器/CN/AS"},
        {"::ffff:8.8.8.0",
         "8.8.8.0-8.8.8.255 [美国 加利福尼亚州][圣克拉拉 山景城 谷歌公司DNS服务器] "
         "美国/加利福尼亚州/圣克拉拉/山景城//谷歌公司DNS服务器/CN/AS"},
        {"1.0.0.255", "1.0.0.0-1.0.0.255 [中国 北京][电信] 中国/北京/北京///电信/CN/AS"},
        {"255.255.255.255",
         "255.255.255.255-255.255.255.255 [纯真网络][2026年09月16日IP数据] "
         "纯真网络/////2026年09月16日IP数据/CN/AS"},
        {"1.0.1.0", "none"}, // a range without data
        {"0.0.0.0", "none"},
        {"2001:4860:4860::8888",
         "2001:4860::-2001:4860:ffff:ffff:ffff:ffff:ffff:ffff [美国][谷歌] 美国////谷歌/谷歌/CN/AS"},
        {"2001:4860::",
         "2001:4860::-2001:4860:ffff:ffff:ffff:ffff:ffff:ffff [美国][谷歌] 美国////谷歌/谷歌/CN/AS"},
        {"240e:fff:ffff:ffff:ffff:ffff:ffff:ffff",
         "240e::-240e:fff:ffff:ffff:ffff:ffff:ffff:ffff [中国][电信] "
         "中国/////电信/CN/AS"},
        {"240e:1000::", "none"},
        {"2001:485f:ffff:ffff:ffff:ffff:ffff:ffff", "none"},
        {"::1", "::1-::1 [纯真网络][] 纯真网络//////CN/AS"},
        {"::", "none"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "none"},
    };
    // The ipdb read into memory, the database through its lookup index, the index alone.
    for (const char* path : {"a.ipdb", "z.db", "z.db.index"}) {
        SCOPED_TRACE(path);
        const auto table = Locator::open(dir.file(path));
        // Every reader must report the same version and counts. The counts are of the table's
        // ranges, not of the prefixes added: three IPv4 prefixes give 6 and three IPv6 prefixes
        // give 8.
        EXPECT_EQ(table->dataVersion(), 1789565555);
        EXPECT_EQ(table->ipv4RangeCount(), 6u);
        EXPECT_EQ(table->ipv6RangeCount(), 8u);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.address);
            // The result of parse is dereferenced, so every address in the cases must parse.
            EXPECT_EQ(describe(table->find(*NetAddress::parse(c.address))), c.found);
        }
    }
}

TEST(Locator, AgreesWithAScanOfTheRangesEverywhere)
{
    // Many small prefixes in a few crowded blocks, so that the buckets of
    // the top 16 bits are both empty and full.
    IpdbBuilder builder;
    // A fixed seed keeps the addresses the same on each run.
    std::mt19937 random(7);
    for (unsigned i = 0; i < 3000; ++i) {
        const unsigned block = (i % 3) * 70 + 1;
        // Fewer than 50 distinct texts, so many prefixes share their zone text.
        const std::string text = record("国" + std::to_string(random() % 50));
        builder.add(std::to_string(block) + "." + std::to_string(i / 3 % 256) + "." + std::to_string(i / 768)
                        + ".0/24",
                    text);
        char prefix[64];
        // The IPv6 prefixes follow the same pattern: i = 5 gives "2200:1:0::/48", i = 0 gives
        // "2000:0:0::/48".
        std::snprintf(prefix, sizeof prefix, "2%03x:%x:%x::/48", (i % 3) * 0x100, i / 3 % 256, i / 768);
        builder.add6(prefix, text);
    }
    // The reference table is composed straight from the parsed ipdb, apart from both locators.
    const TableData data = composeTable(parseIpdb(builder.bytes()));
    TestDir dir;
    writeFile(dir.file("a.ipdb"), builder.bytes());
    importIpdb(dir.file("a.ipdb"), dir.file("z.db"), quiet);
    const auto built = Locator::open(dir.file("a.ipdb"));
    const auto mapped = Locator::open(dir.file("z.db"));

    // A row whose two zones are both empty counts as not found, matching the "none" the locators
    // give for ranges without data.
    const auto isEmpty = [&](uint32_t zone1, uint32_t zone2) {
        return data.zones[zone1].empty() && data.zones[zone2].empty();
    };
    for (int i = 0; i < 100000; ++i) {
        // Range edges and their neighbours, and addresses anywhere.
        uint32_t v4 = uint32_t(random());
        std::array<uint8_t, 16> v6 {};
        for (auto& b : v6)
            b = uint8_t(random());
        if (i % 2) {
            const TableRow& row = data.rows[random() % data.rows.size()];
            // For i % 4 == 1 a range's first address, for i % 4 == 3 its last, each moved by -1, 0
            // or +1; unsigned arithmetic wraps 0 - 1 to the top address.
            v4 = (i % 4 == 1 ? row.first : row.last) + uint32_t(int(random() % 3) - 1);
            const TableRow6& row6 = data.rows6[random() % data.rows6.size()];
            // IPv6 edges are taken exactly, with no neighbours.
            v6 = i % 4 == 1 ? row6.first : row6.last;
        }
        // The reference: the last range starting at or below the address.
        std::string expected = "none";
        // upper_bound gives the first row starting above v4, so the row before it is the last one
        // starting at or below. Example: rows starting at 0 and 100 with v4 = 150 leave it past
        // the second row; it - 1 is the row at 100, which holds v4 only if its last is at least
        // 150.
        auto it = std::upper_bound(data.rows.begin(), data.rows.end(), v4,
                                   [](uint32_t a, const TableRow& r) { return a < r.first; });
        if (it != data.rows.begin() && v4 <= (it - 1)->last && !isEmpty((it - 1)->zone1, (it - 1)->zone2))
            expected = data.zones[(it - 1)->zone2];
        for (const Locator* table : {built.get(), mapped.get()}) {
            const auto found = table->findIPv4(v4);
            ASSERT_EQ(found ? std::string(found->zone2) : "none", expected) << v4;
        }
        // Addresses that NetAddress classes as IPv4 are left out of the IPv6 check.
        if (NetAddress::fromBytes(v6).isIPv4())
            continue;
        expected = "none";
        // std::array compares its bytes lexicographically, which matches numeric order when byte 0
        // is the most significant.
        auto it6 = std::upper_bound(
            data.rows6.begin(), data.rows6.end(), v6,
            [](const std::array<uint8_t, 16>& a, const TableRow6& r) { return a < r.first; });
        if (it6 != data.rows6.begin() && v6 <= (it6 - 1)->last
            && !isEmpty((it6 - 1)->zone1, (it6 - 1)->zone2))
            expected = data.zones[(it6 - 1)->zone2] + " " + NetAddress::fromBytes((it6 - 1)->first).text();
        for (const Locator* table : {built.get(), mapped.get()}) {
            const auto found6 = table->findIPv6(v6);
            ASSERT_EQ(found6 ? std::string(found6->zone2) + " " + found6->first.text() : "none", expected)
                << NetAddress::fromBytes(v6).text();
        }
    }
}

TEST(Locator, RefusesWhatItCannotReadWithTheReason)
{
    TestDir dir;
    writeFile(dir.file("notes.txt"), std::vector<unsigned char> {'h', 'i', '\n'});
    // Only the 16-byte SQLite header and nothing after it.
    const std::vector<unsigned char> sqliteHead
        = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    writeFile(dir.file("cut.db"), sqliteHead);
    struct Case
    {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"missing.ipdb", "cannot open"},
        {"notes.txt", "not an ipdb file"},
        {"cut.db", "not a zelvora-server database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            Locator::open(dir.file(c.file));
            // Reached only if open returned instead of throwing.
            FAIL() << "opened";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Builds a SearchTree over size sorted random keys and checks upperRank against std::upper_bound
// at the extremes and around many stored keys.
template<typename Tree, typename Key> void checkRanks(std::mt19937_64& random, size_t size)
{
    SCOPED_TRACE(size);
    const Key max = std::numeric_limits<Key>::max();
    std::vector<Key> keys(size);
    for (Key& k : keys)
        k = random() % 3 == 0 ? Key(random() % 64) : (Key(random()) << (sizeof(Key) * 8 - 64)) | random();
    if (size > 2) {
        keys[0] = 0;
        keys[1] = max;
    }
    std::sort(keys.begin(), keys.end());
    const std::vector<Key> layout = Tree::build(keys);
    // The laid-out vector's length must be exactly what treeSize reports for this many keys.
    ASSERT_EQ(layout.size(), Tree::treeSize(size));
    const Tree tree(layout, size);
    // The tree must give the keys back in sorted order.
    ASSERT_TRUE(std::equal(keys.begin(), keys.end(), tree.keys().begin(), tree.keys().end()));
    std::vector<Key> probes = {0, 1, 63, 64, max, max - 1};
    for (int i = 0; i < 2000 && size > 0; ++i) {
        const Key k = keys[random() % size];
        // At key 0, Key(k - 1) wraps to the maximum, and at the maximum, Key(k + 1) wraps to 0, so
        // both wrap-arounds get probed.
        probes.insert(probes.end(), {Key(k - 1), k, Key(k + 1), Key(random())});
    }
    for (Key probe : probes)
        ASSERT_EQ(tree.upperRank(probe),
                  size_t(std::upper_bound(keys.begin(), keys.end(), probe) - keys.begin()));
}

TEST(SearchTree, RanksLikeUpperBoundAtEverySize)
{
    std::mt19937_64 random(11);
    // Sizes around whole nodes and levels; keys with runs of equals and both extremes.
    for (size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 256, 257, 4097, 70000}) {
        // One engine runs across all sizes and both key widths, so each call gets different keys.
        checkRanks<SearchTree<uint64_t, 16>, uint64_t>(random, size);
        checkRanks<SearchTree<unsigned __int128, 8>, unsigned __int128>(random, size);
    }
}
