// Zelvora2007 - fuzzing
// SPDX-License-Identifier: MIT
//
// Fuzzes the place-name search against a scan of every row: the rows found
// for a name must be exactly those whose zone1 or zone2 holds it, Latin
// letters compared without case, whichever way the rows are walked.
//
// The input is lines: the name; the layout of the rows, each two bytes a row
// that names its zone1 and zone2 (modulo the number of zones, 0 being the
// empty text), with an optional "+" in front for a large table; then the
// zone texts, one per line.

#include "AllocationTable.h"
#include "common/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace zelvora::server;
using zelvora::common::isValidUtf8;

namespace {

[[noreturn]] void fail(const char* what, std::string_view name)
{
    std::fprintf(stderr, "place_search_fuzzer: %s (name \"%.*s\")\n", what, int(name.size()), name.data());
    std::abort();
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    for (;;) {
        const size_t end = input.find('\n');
        lines.push_back(input.substr(0, end));
        if (end == std::string_view::npos)
            break;
        input.remove_prefix(end + 1);
    }
    if (lines.size() < 3)
        return 0;
    // Names reach the search as UTF-8, and zone texts are UTF-8 in the table; names are never empty.
    const std::string_view name = lines[0];
    if (name.empty() || !isValidUtf8(name))
        return 0;

    TableData table;
    table.zones.emplace_back();
    for (size_t i = 2; i < lines.size() && table.zones.size() < 32; ++i) {
        if (!isValidUtf8(lines[i]))
            return 0;
        if (std::find(table.zones.begin(), table.zones.end(), lines[i]) == table.zones.end())
            table.zones.emplace_back(lines[i]);
    }
    // A layout that starts with "+" is repeated past 66,000 rows, so that the row sets of the index span more
    // than one chunk and those of frequent texts are dense; else three times, so that places have rows apart.
    std::string_view layout = lines[1];
    const bool large = layout.starts_with('+');
    if (large)
        layout.remove_prefix(1);
    layout = layout.substr(0, 512);
    if (layout.size() < 2)
        return 0;
    table.rows.reserve(large ? 66000 + layout.size() / 2 : layout.size() / 2 * 3);
    const auto zoneOf = [&](size_t at) { return uint32_t(uint8_t(layout[at]) % table.zones.size()); };
    for (size_t round = 0; large ? table.rows.size() < 66000 : round < 3; ++round) {
        for (size_t at = 0; at + 1 < layout.size(); at += 2) {
            const auto first = uint32_t(table.rows.size() * 16);
            table.rows.push_back({first, first + 15, zoneOf(at), zoneOf(at + 1)});
        }
    }

    const std::string foldedName = lower(name);
    std::vector<bool> zoneHolds;
    for (const std::string& zone : table.zones)
        zoneHolds.push_back(lower(zone).find(foldedName) != std::string::npos);
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < table.rows.size(); ++i) {
        if (zoneHolds[table.rows[i].zone1] || zoneHolds[table.rows[i].zone2])
            expected.push_back(i);
    }

    const AllocationTable search(std::move(table));
    const PlaceMatch match = search.findPlaces(name);
    if (match.rowCount() != expected.size())
        fail("the match counts other rows than the scan finds", name);
    if (match.allRows() != expected)
        fail("all matching rows differ from the scan", name);

    const uint64_t total = expected.size();
    for (uint64_t offset : {uint64_t(0), uint64_t(1), uint64_t(4095), uint64_t(65535), total / 2,
                            total > 0 ? total - 1 : 0, total, total + 1}) {
        for (size_t count : {size_t(1), size_t(7), size_t(50), size_t(1000)}) {
            const auto begin = expected.begin() + std::ptrdiff_t(std::min(offset, total));
            const auto end = expected.begin() + std::ptrdiff_t(std::min(offset + count, total));
            if (match.rows(offset, count) != std::vector<uint32_t>(begin, end))
                fail("a page of matching rows differs from the scan", name);
        }
    }
    return 0;
}
