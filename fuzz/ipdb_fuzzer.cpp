// Zelvora2007 query server fuzzing
// SPDX-License-Identifier: MIT
//
// Fuzzes the reading of an ipdb data file and the table made from it. A file
// is either refused with IpdbError or gives ranges that cover the IPv4 space
// in order, each naming a record of one text per field; the table made from
// them has a row per range and distinct zone texts that fit a reply line.

#include "Importer.h"
#include "Ipdb.h"
#include "common/Utf8.h"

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
    checkTable(ipdb, composeTable(ipdb));
    return 0;
}
