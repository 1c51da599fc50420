// Zelvora2007 - address data tests
// SPDX-License-Identifier: MIT

#include "PlaceIndex.h"

#include "AllocationTable.h"

#include <gtest/gtest.h>
#include <random>

using namespace zelvora::server;

namespace {

// A table of random zone texts over a small alphabet, so that names of every
// length match often, with places of very different sizes.
TableData randomTable(std::mt19937& random)
{
    const std::vector<std::string> alphabet = {"北", "京", "电", "信", "a", "B", "b", " ", "'", "%"};
    TableData table;
    table.zones.emplace_back();
    for (int z = 0; z < 300; ++z) {
        std::string text;
        const int length = int(random() % 9) + 1;
        for (int i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        table.zones.push_back(text);
    }
    std::vector<std::pair<uint32_t, uint32_t>> places;
    for (int p = 0; p < 400; ++p)
        places.emplace_back(uint32_t(random() % table.zones.size()), uint32_t(random() % table.zones.size()));
    // A skewed choice: place k is picked about twice as often as place k + 20.
    std::geometric_distribution<int> pick(0.035);
    uint32_t address = 0;
    // Enough rows for several chunks of the row sets, so that frequent
    // tokens are kept as bitmaps.
    for (int r = 0; r < 150000; ++r) {
        const auto& place = places[size_t(std::min(pick(random), int(places.size()) - 1))];
        table.rows.push_back({address, address + 9, place.first, place.second});
        address += 10;
    }
    return table;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The same answers whichever way the index finds them: by the zones of a
// token, by its row set, by the row sets of the trigrams less the places
// that hold them apart, or row by row.
const struct
{
    const char* way;
    PlaceIndex::Limits limits;
} kVariants[] = {
    {"as served", {}},
    {"some sets", {3000, 12, 1500, 30, 5000, 60}},
    {"every token a set", {1, 1, 1, 0, 0, SIZE_MAX}},
    {"row by row", {1, 1, 1, 0, 0, 0}},
};

std::vector<uint32_t> fullScan(const TableData& data, const std::string& name)
{
    std::vector<bool> zoneHolds;
    for (const std::string& zone : data.zones)
        zoneHolds.push_back(lower(zone).find(lower(name)) != std::string::npos);
    std::vector<uint32_t> rows;
    for (uint32_t i = 0; i < data.rows.size(); ++i) {
        if (zoneHolds[data.rows[i].zone1] || zoneHolds[data.rows[i].zone2])
            rows.push_back(i);
    }
    return rows;
}

} // namespace

TEST(PlaceIndex, TellsANameFromItsPiecesApart)
{
    // Zones that hold every trigram of "abcd" without holding it: apart,
    // the wrong way round, split over the two zones of a place, or holding
    // it only after an earlier "abc".
    TableData data;
    data.zones = {"", "abcd", "xabcd", "abc bcd", "bcdabc", "abc", "bcd", "abcabcd", "ab cd", "dcba"};
    const std::vector<std::pair<uint32_t, uint32_t>> places
        = {{1, 0}, {0, 2}, {3, 0}, {4, 9}, {5, 6}, {6, 5}, {7, 0}, {8, 8}, {9, 1}, {3, 4}};
    for (uint32_t r = 0; r < 20000; ++r) {
        const auto& place = places[r % places.size()];
        data.rows.push_back({r * 4, r * 4 + 3, place.first, place.second});
    }
    for (const auto& variant : kVariants) {
        SCOPED_TRACE(variant.way);
        const AllocationTable table(TableData(data), variant.limits);
        for (const char* name : {"abcd", "bcda", "abc bcd", "abca", "cabc", "bcdab", "ABCD"})
            EXPECT_EQ(table.findPlaces(name).allRows(), fullScan(data, name)) << name;
    }
}

TEST(PlaceIndex, FindsTheSameRowsAsAFullScan)
{
    std::mt19937 random(20260916);
    const TableData data = randomTable(random);

    std::vector<std::string> names = {"北",    "京",  "a",      "A", "'",   "%",      "北京",    "b b",
                                      "电信a", "ab'", "京京京", "x", "北x", "a%b'北", "电信电信"};
    for (int n = 0; n < 150; ++n) {
        // Substrings of the zone texts, cut at character boundaries.
        const std::string& zone = data.zones[1 + random() % (data.zones.size() - 1)];
        std::vector<size_t> starts;
        for (size_t i = 0; i < zone.size(); ++i) {
            if ((static_cast<unsigned char>(zone[i]) & 0xC0) != 0x80)
                starts.push_back(i);
        }
        starts.push_back(zone.size());
        const size_t a = random() % (starts.size() - 1);
        const size_t b = a + 1 + random() % (starts.size() - 1 - a);
        names.push_back(zone.substr(starts[a], starts[b] - starts[a]));
    }

    for (const auto& variant : kVariants) {
        SCOPED_TRACE(variant.way);
        const AllocationTable table(TableData(data), variant.limits);
        for (const std::string& name : names) {
            SCOPED_TRACE("name \"" + name + "\"");
            const std::vector<uint32_t> expected = fullScan(data, name);
            const PlaceMatch match = table.findPlaces(name);
            ASSERT_EQ(match.rowCount(), expected.size());
            ASSERT_EQ(match.allRows(), expected);
            for (uint64_t offset :
                 {uint64_t(0), uint64_t(1), uint64_t(7), expected.size() / 2, expected.size()}) {
                const size_t count = 1 + random() % 60;
                const auto begin = expected.begin() + long(std::min<uint64_t>(offset, expected.size()));
                const auto end = expected.begin() + long(std::min<uint64_t>(offset + count, expected.size()));
                EXPECT_EQ(match.rows(offset, count), std::vector<uint32_t>(begin, end))
                    << "offset " << offset << ", count " << count;
            }
        }
    }
}
