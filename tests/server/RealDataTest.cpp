// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

// Checks against the real allocation table, imported once by the CTest
// fixture server_import_real_data.

#include "AllocationTable.h"
#include "Database.h"
#include "NetAddress.h"
#include "Protocol.h"
#include "Routes.h"
#include "common/Gbk.h"
#include "common/Utf8.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace zelvora::common;
using namespace zelvora::server;

namespace {

// Opens the database that the CTest fixture imported under ZELVORA_BINARY_DIR and loads all of it
// into an AllocationTable. When the variable is unset it throws, so no test reads some other file.
std::unique_ptr<AllocationTable> loadRealTable()
{
    const char* binaryDir = std::getenv("ZELVORA_BINARY_DIR");
    if (!binaryDir)
        throw std::runtime_error("ZELVORA_BINARY_DIR is not set");
    Database db(std::string(binaryDir) + "/data/zelvora.db");
    return std::make_unique<AllocationTable>(db.load());
}

// Gives an address's place as zone1 and zone2 in UTF-8, joined by '|', or "(none)" when no row
// holds the address. value() throws on a text parseIPv4 refuses.
std::string locationOf(const AllocationTable& table, const char* address)
{
    const auto row = table.findRow(parseIPv4(address).value());
    if (!row)
        return "(none)";
    const Place& place = table.place(table.row(*row).place);
    return std::string(table.zoneUtf8(place.zone1)) + "|" + std::string(table.zoneUtf8(place.zone2));
}

} // namespace

TEST(RealData, HoldsTheWholeAddressSpaceInRanges)
{
    const auto table = loadRealTable();
    EXPECT_EQ(table->dataVersion(), 1789565555);
    ASSERT_EQ(table->rowCount(), 1571170u);
    EXPECT_EQ(table->row(0).first, 0u);
    EXPECT_EQ(table->row(0).last, 0u);
    EXPECT_EQ(table->row(table->rowCount() - 1).first, parseIPv4("255.255.255.0"));
    EXPECT_EQ(table->row(table->rowCount() - 1).last, 0xFFFFFFFFu);
    // ASSERT leaves the test at the first gap, so one shifted row does not bring a failure for
    // every row after it.
    for (size_t i = 1; i < table->rowCount(); ++i)
        ASSERT_EQ(table->row(i).first, table->row(i - 1).last + 1) << "gap before row " << i + 1;

    const struct
    {
        const char* address;
        const char* location;
    } cases[] = {
        {"0.0.0.0", "|"},
        {"0.0.0.1", "IANA|保留地址(This_network)"},
        {"1.0.1.5", "中国 福建|电信"},
        {"36.110.0.1", "中国 北京|电信"},
        {"61.135.169.121", "中国 北京|北京百度网讯科技有限公司联通节点 联通"},
        {"8.8.8.8", "美国 加利福尼亚州|圣克拉拉 山景城 谷歌公司DNS服务器"},
        {"255.255.255.255", "纯真网络|2026年09月16日IP数据"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(locationOf(*table, c.address), c.location) << c.address;
}

// For each name, the expected rows come from a full scan. A zone matches when its lowercased UTF-8
// text contains the name, and a row matches when either zone of its place does. findPlaces must
// return exactly those row indexes in the same order, and its first page of 50 must be their first
// 50.
TEST(RealData, PlaceNamesFindEveryRowAFullScanFinds)
{
    const auto table = loadRealTable();
    // Characters and bigrams, frequent and rare; longer names found through a
    // rare trigram, through frequent ones less the places that hold them
    // apart, and row by row.
    for (const char* name :
         {"北京", "电信", "google", "百度网讯", "京", "找不到的地方", "中国 北京", "国 北京", "有限公司",
          "科技有限公司", "美国 加利福尼亚州", "communications", "网吧 电信", " 电信", "college"}) {
        SCOPED_TRACE(name);
        std::vector<bool> zoneMatches(table->zoneCount());
        for (uint32_t zone = 0; zone < table->zoneCount(); ++zone) {
            std::string text(table->zoneUtf8(zone));
            // std::tolower in the C locale changes only A to Z, so the bytes of multi-byte UTF-8
            // characters pass through unchanged. That is why the names in the list are written in
            // lowercase.
            for (char& c : text)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            zoneMatches[zone] = text.find(name) != std::string::npos;
        }
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < table->rowCount(); ++i) {
            const Place& place = table->place(table->row(i).place);
            if (zoneMatches[place.zone1] || zoneMatches[place.zone2])
                expected.push_back(i);
        }
        const PlaceMatch match = table->findPlaces(name);
        EXPECT_EQ(match.allRows(), expected);
        // When a name has fewer than 50 matches, the first page is the whole list, and it is empty
        // for a name no place holds.
        const size_t first = std::min<size_t>(expected.size(), 50);
        EXPECT_EQ(match.rows(0, 50), std::vector<uint32_t>(expected.begin(), expected.begin() + long(first)));
    }
}

// Sends each name as percent-escaped GBK through Routes and reads the total row count from the
// reply. The count is the digits between the leading '[' and the first '-'; for example,
// "[131202-..." gives 131202.
TEST(RealData, GbkNamesThatAreValidUtf8TooAreReadAsGbk)
{
    const auto table = loadRealTable();
    ServiceOptions options;
    options.cacheBytes = 0;
    Routes service(*table, nullptr, options);
    const auto totalFor = [&](const std::string& gbk) {
        std::string target = "/cgi-bin/getiplist.asp?qtype=1&PageLine=50&qstr=";
        // Each byte becomes %XX in uppercase hex, so 0xB1 becomes "%B1" and the server receives
        // the raw GBK bytes whatever they are.
        for (unsigned char c : gbk) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            target += '%';
            target += kHex[c >> 4];
            target += kHex[c & 15];
        }
        Request request;
        request.method = "GET";
        request.target = target;
        const std::string body = service.handle(request).body;
        return std::stoull(body.substr(1, body.find('-') - 1));
    };

    // Counted in SQLite when the fault was found.
    const struct
    {
        const char* name;
        uint64_t rows;
    } known[] = {{"通", 131202}, {"路", 53785}, {"学", 23395}, {"山", 54088}, {"一", 4102}, {"学院", 7575}};
    for (const auto& k : known)
        EXPECT_EQ(totalFor(utf8ToGbk(k.name)), k.rows) << k.name;

    // Every character of the data whose GBK bytes are valid UTF-8 as well:
    // the rows that hold it, counted place by place.
    std::vector<uint64_t> placeRows(table->placeCount(), 0);
    // placeRows counts the rows of each place, so the totals below can be summed place by place
    // instead of row by row.
    for (size_t i = 0; i < table->rowCount(); ++i)
        ++placeRows[table->row(i).place];
    std::map<std::string, uint64_t> rowsWith;
    for (uint32_t p = 0; p < table->placeCount(); ++p) {
        // The set counts a character once per place, even when both zones hold it or one zone
        // holds it twice. Each place's rows are then added once to each of its characters.
        std::set<std::string> characters;
        for (uint32_t zone : {table->place(p).zone1, table->place(p).zone2}) {
            const std::string_view text = table->zoneUtf8(zone);
            for (size_t i = 0; i < text.size();) {
                const auto lead = static_cast<unsigned char>(text[i]);
                // The lead byte gives the length: below 0x80 one byte, below 0xE0 two, below 0xF0
                // three, otherwise four. Only multi-byte characters are kept.
                const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                if (length > 1)
                    characters.emplace(text.substr(i, length));
                i += length;
            }
        }
        for (const std::string& c : characters)
            rowsWith[c] += placeRows[p];
    }
    size_t checked = 0;
    for (const auto& [character, rows] : rowsWith) {
        const std::string gbk = utf8ToGbk(character);
        // Checks only characters whose GBK form is two bytes that also form valid UTF-8. More than
        // 500 must qualify, so the check has something to test.
        if (gbk.size() != 2 || !isValidUtf8(gbk))
            continue;
        ++checked;
        EXPECT_EQ(totalFor(gbk), rows) << character;
    }
    EXPECT_GT(checked, 500u);
}

// For every place, the GBK text of its columns must decode to zone1, '*', zone2. Converting it to
// UTF-16 and back must give the same bytes. OnInvalid::Fail is passed so that an invalid byte
// fails the decode.
TEST(RealData, EveryZoneTextSurvivesGbk)
{
    // The server writes each text in GBK once at start; the client reads it back as UTF-16.
    const auto table = loadRealTable();
    for (uint32_t p = 0; p < table->placeCount(); ++p) {
        const Place& place = table->place(p);
        const std::string_view gbk = table->placeColumnsGbk(p);
        ASSERT_EQ(gbkToUtf8(gbk, OnInvalid::Fail),
                  std::string(table->zoneUtf8(place.zone1)) + "*"
                      + std::string(table->zoneUtf8(place.zone2)));
        const auto text = gbkToUtf16(gbk, OnInvalid::Fail);
        ASSERT_TRUE(text);
        ASSERT_EQ(utf16ToGbk(*text), gbk);
    }
}
