// Zelvora2007 query server tests
// SPDX-License-Identifier: MIT

#include "placeindex.h"
#include "table.h"

#include <gtest/gtest.h>
#include <random>

using namespace zelvora::server;

namespace {

// A table of random zone texts over a small alphabet, so that names of every
// length match often, with places of very different sizes.
TableData randomTable(std::mt19937& random)
{
    // Multi-byte UTF-8 characters, both cases of b, a space and punctuation, so case folding and
    // character boundaries are both exercised.
    const std::vector<std::string> alphabet = {"北", "京", "电", "信", "a", "B", "b", " ", "'", "%"};
    TableData table;
    // Zone 0 is an empty string, followed by 60 random zones of 1 to 7 characters each; places may
    // point at zone 0.
    table.zones.emplace_back();
    for (int z = 0; z < 60; ++z) {
        std::string text;
        const int length = int(random() % 7) + 1;
        for (int i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        table.zones.push_back(text);
    }
    std::vector<std::pair<uint32_t, uint32_t>> places;
    for (int p = 0; p < 80; ++p)
        places.emplace_back(uint32_t(random() % table.zones.size()), uint32_t(random() % table.zones.size()));
    // A skewed choice: place k is picked about twice as often as place k + 8.
    std::geometric_distribution<int> pick(0.08);
    uint32_t address = 0;
    // 3000 rows of 10 consecutive addresses each, so row r covers 10r to 10r + 9; draws past the
    // last place are clamped to place 79.
    for (int r = 0; r < 3000; ++r) {
        const auto& place = places[size_t(std::min(pick(random), int(places.size()) - 1))];
        table.rows.push_back({address, address + 9, place.first, place.second});
        address += 10;
    }
    return table;
}

// Folds ASCII letters only: bytes of multi-byte characters are at least 0x80 and tolower leaves
// them unchanged in the default C locale, so the reference scan folds exactly "B" to "b".
std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

TEST(PlaceIndex, FindsTheSameRowsAsAFullScan)
{
    // A fixed seed makes every failure repeat with the same table and names.
    std::mt19937 random(20260916);
    const TableData data = randomTable(random);
    // The table takes its own copy, because data is still needed for the brute-force scan.
    const AllocationTable table {TableData(data)};

    // Fixed names include ones found nowhere, such as "x", and upper and lower case of the same
    // letter.
    std::vector<std::string> names
        = {"北", "京", "a", "A", "'", "%", "北京", "b b", "电信a", "ab'", "京京京", "x", "北x"};
    for (int n = 0; n < 200; ++n) {
        // Substrings of the zone texts, cut at character boundaries.
        const std::string& zone = data.zones[1 + random() % (data.zones.size() - 1)];
        std::vector<size_t> starts;
        for (size_t i = 0; i < zone.size(); ++i) {
            // Any byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character; for
            // "北a" the starts are 0 and 3, and the end 4 is added below.
            if ((static_cast<unsigned char>(zone[i]) & 0xC0) != 0x80)
                starts.push_back(i);
        }
        starts.push_back(zone.size());
        // a is at most starts.size() - 2 and b lies between a + 1 and the last entry, so the
        // substring is never empty; with starts {0, 3, 4}, a = 0 gives b = 1 or 2.
        const size_t a = random() % (starts.size() - 1);
        const size_t b = a + 1 + random() % (starts.size() - 1 - a);
        names.push_back(zone.substr(starts[a], starts[b] - starts[a]));
    }

    for (const std::string& name : names) {
        SCOPED_TRACE("name \"" + name + "\"");
        // The brute-force answer is the index of each row whose zone1 or zone2 contains the name,
        // with ASCII case ignored.
        std::vector<uint32_t> expected;
        for (uint32_t i = 0; i < data.rows.size(); ++i) {
            const TableRow& row = data.rows[i];
            if (lower(data.zones[row.zone1]).find(lower(name)) != std::string::npos
                || lower(data.zones[row.zone2]).find(lower(name)) != std::string::npos)
                expected.push_back(i);
        }
        const PlaceMatch match = table.findPlaces(name);
        ASSERT_EQ(match.rowCount(), expected.size());
        EXPECT_EQ(table.allMatchingRows(match), expected);
        // Every walk must agree with the scan for offsets 0, 1, 7, the middle and the end. An
        // offset equal to the count must give an empty list, and a count of 1 to 60 that runs past
        // the end is clipped.
        for (auto walk : {AllocationTable::RowWalk::Scan, AllocationTable::RowWalk::Merge,
                          AllocationTable::RowWalk::Cheapest}) {
            for (uint64_t offset :
                 {uint64_t(0), uint64_t(1), uint64_t(7), expected.size() / 2, expected.size()}) {
                const size_t count = 1 + random() % 60;
                const auto begin = expected.begin() + long(std::min<uint64_t>(offset, expected.size()));
                const auto end = expected.begin() + long(std::min<uint64_t>(offset + count, expected.size()));
                EXPECT_EQ(table.matchingRows(match, offset, count, walk), std::vector<uint32_t>(begin, end))
                    << "offset " << offset << ", count " << count << ", walk " << int(walk);
            }
        }
    }
}
