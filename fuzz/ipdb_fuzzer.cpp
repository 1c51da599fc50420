// Zelvora2007 - fuzzing
// SPDX-License-Identifier: MIT
//
// Fuzzes the reading of an ipdb data file and the table made from it. A file
// is either refused with IpdbError or gives ranges that cover the IPv4 space
// in order, each naming a record of one text per field; the table made from
// them has a row per range and distinct zone texts that fit a reply line.
// The IPv6 ranges are in order without overlaps, never in ::ffff:0:0/96 (the
// IPv4 table's), and merge neighbours of one record; the lookup table made
// from the whole finds every range's first and last address in that range.

#include "Importer.h"
#include "Ipdb.h"
#include "RangeTable.h"
#include "common/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <unordered_set>

using namespace zelvora::server;
using zelvora::common::isValidUtf8;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "ipdb_fuzzer: %s\n", what);
    std::abort();
}

void checkRanges(const IpdbTable& ipdb)
{
    if (ipdb.ranges.empty() || ipdb.ranges.front().first != 0 || ipdb.ranges.back().last != UINT32_MAX)
        fail("the ranges do not cover the IPv4 space");
    for (size_t i = 0; i < ipdb.ranges.size(); ++i) {
        const IpdbRange& range = ipdb.ranges[i];
        if (range.first > range.last || range.record >= ipdb.records.size())
            fail("a range is reversed or names no record");
        if (i > 0
            && (range.first != ipdb.ranges[i - 1].last + 1 || range.record == ipdb.ranges[i - 1].record))
            fail("the ranges are not in order, leave a gap or repeat a record");
    }
    constexpr std::array<uint8_t, 12> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    const auto mapped = [&](const std::array<uint8_t, 16>& a) {
        return std::equal(kMapped.begin(), kMapped.end(), a.begin());
    };
    for (size_t i = 0; i < ipdb.ranges6.size(); ++i) {
        const IpdbRange6& range = ipdb.ranges6[i];
        if (range.last < range.first || range.record >= ipdb.records.size())
            fail("an IPv6 range is reversed or names no record");
        if (mapped(range.first) || mapped(range.last)
            || (range.first < std::array<uint8_t, 16> {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}
                && std::array<uint8_t, 16> {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}
                    < range.last))
            fail("an IPv6 range lies in the IPv4 space");
        if (i > 0) {
            const IpdbRange6& before = ipdb.ranges6[i - 1];
            if (!(before.last < range.first))
                fail("the IPv6 ranges are out of order or overlap");
            std::array<uint8_t, 16> next = before.last;
            for (int b = 15; b >= 0 && ++next[size_t(b)] == 0; --b) { }
            if (next == range.first && before.record == range.record)
                fail("neighbouring IPv6 ranges repeat a record");
        }
    }
    if (!(ipdb.ranges6.empty()
          || (ipdb.ranges6.front().first == std::array<uint8_t, 16> {}
              && ipdb.ranges6.back().last
                  == std::array<uint8_t, 16> {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})))
        fail("the IPv6 ranges do not reach from :: to the last address");
    for (const auto& fields : ipdb.records) {
        if (fields.size() != ipdb.fieldNames.size())
            fail("a record does not have one text per field");
        for (const std::string& text : fields) {
            if (!isValidUtf8(text))
                fail("a record text is not UTF-8");
        }
    }
}

void checkTable(const IpdbTable& ipdb, const TableData& table)
{
    if (table.dataVersion != ipdb.build || table.rows.size() != ipdb.ranges.size())
        fail("the table does not have a row per range");
    if (table.zones.empty() || !table.zones[0].empty())
        fail("zone 0 is not the empty text");
    std::unordered_set<std::string> seen;
    for (const std::string& zone : table.zones) {
        if (!seen.insert(zone).second)
            fail("a zone text is listed twice");
        if (!isValidUtf8(zone))
            fail("a zone text is not UTF-8");
        for (char c : zone) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                fail("a zone text holds a control character");
        }
    }
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const TableRow& row = table.rows[i];
        if (row.first != ipdb.ranges[i].first || row.last != ipdb.ranges[i].last)
            fail("a row is not its range");
        if (row.zone1 >= table.zones.size() || row.zone2 >= table.zones.size())
            fail("a row names a zone that is not there");
        if (table.zones[row.zone1].find('*') != std::string::npos)
            fail("a zone1 text holds the column separator");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IpdbTable ipdb;
    try {
        ipdb = parseIpdb(std::span<const unsigned char>(data, size));
    } catch (const IpdbError&) {
        return 0;
    }
    checkRanges(ipdb);
    const TableData table = composeTable(ipdb);
    checkTable(ipdb, table);
    if (table.rows6.size() != ipdb.ranges6.size() || table.records.size() != ipdb.records.size())
        fail("the table does not have an IPv6 row per range and a record per record");

    // Every range's ends are found in that range (or in no range, when it has
    // no data at all).
    const RangeTable lookup(table);
    for (const TableRow& row : table.rows) {
        for (uint32_t address : {row.first, row.last}) {
            const auto found = lookup.findIPv4(address);
            if (found && (found->first.ipv4() != row.first || found->last.ipv4() != row.last))
                fail("an IPv4 address is found in another range");
            if (!found && !(table.zones[row.zone1].empty() && table.zones[row.zone2].empty()))
                fail("an IPv4 address of a range with data is not found");
        }
    }
    for (const TableRow6& row : table.rows6) {
        for (const auto& address : {row.first, row.last}) {
            const auto found = lookup.findIPv6(address);
            if (found && (found->first.bytes() != row.first || found->last.bytes() != row.last))
                fail("an IPv6 address is found in another range");
            if (!found && !(table.zones[row.zone1].empty() && table.zones[row.zone2].empty()))
                fail("an IPv6 address of a range with data is not found");
        }
    }
    return 0;
}
