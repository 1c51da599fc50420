// Zelvora2007 query server tests
// SPDX-License-Identifier: MIT

// Checks against the real allocation table, imported once by the CTest
// fixture server_import_real_data.

#include "database.h"
#include "protocol.h"
#include "table.h"
#include "textcodec.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace zelvora::server;

namespace {

// The database is found under ZELVORA_BINARY_DIR/data/zelvora.db. The test throws when the
// variable is unset instead of reading some other path.
std::unique_ptr<AllocationTable> loadRealTable()
{
    const char* binaryDir = std::getenv("ZELVORA_BINARY_DIR");
    if (!binaryDir)
        throw std::runtime_error("ZELVORA_BINARY_DIR is not set");
    Database db(std::string(binaryDir) + "/data/zelvora.db");
    return std::make_unique<AllocationTable>(db.load());
}

// Gives "zone1|zone2" in UTF-8 for the row holding the address, or "(none)" when no row holds it.
// value() throws when the address does not parse.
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

// Each name is checked against a full scan. The scan lowercases every zone byte by byte, so only
// ASCII letters change, and "google" can match any case. It then takes each row in which either
// zone holds the name. findPlaces must give the same rows in full, and the same first 50 rows.
TEST(RealData, PlaceNamesFindEveryRowAFullScanFinds)
{
    const auto table = loadRealTable();
    for (const char* name : {"北京", "电信", "google", "百度网讯", "京", "找不到的地方"}) {
        SCOPED_TRACE(name);
        std::vector<bool> zoneMatches(table->zoneCount());
        for (uint32_t zone = 0; zone < table->zoneCount(); ++zone) {
            std::string text(table->zoneUtf8(zone));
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
        EXPECT_EQ(table->allMatchingRows(match), expected);
        // When there are fewer than 50 matches, the first page is the whole list; the last name
        // has no matches at all.
        const size_t first = std::min<size_t>(expected.size(), 50);
        EXPECT_EQ(table->matchingRows(match, 0, 50),
                  std::vector<uint32_t>(expected.begin(), expected.begin() + long(first)));
    }
}

// placeColumnsGbk holds a place's two zones in GBK joined by '*'. Decoding it must give back
// exactly the UTF-8 texts, for every place.
TEST(RealData, EveryZoneTextSurvivesGbk)
{
    const auto table = loadRealTable();
    for (uint32_t p = 0; p < table->placeCount(); ++p) {
        const Place& place = table->place(p);
        ASSERT_EQ(gbkToUtf8(table->placeColumnsGbk(p)),
                  std::string(table->zoneUtf8(place.zone1)) + "*"
                      + std::string(table->zoneUtf8(place.zone2)));
    }
}
