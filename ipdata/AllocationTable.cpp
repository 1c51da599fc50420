// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "AllocationTable.h"

#include "common/Gbk.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

namespace zelvora::server {

void AllocationTable::write(TableData data, PlaceIndex::Limits indexLimits, IndexFileWriter& out)
{
    // The range table is written first, and every later section here is added to the same writer
    // after it.
    RangeTable::write(data, out);
    // Rows name their pair of zones by one number, so that a name query can
    // match a few hundred thousand places instead of 1.57 million rows.
    // Places are numbered in the order of their first rows.
    std::vector<Place> places;
    std::vector<uint32_t> rowPlace;
    std::unordered_map<uint64_t, uint32_t> placeIds;
    rowPlace.reserve(data.rows.size());
    for (const TableRow& r : data.rows) {
        // The key packs zone1 into the high 32 bits and zone2 into the low 32 bits. For example,
        // (3,4) gives 0x0000000300000004, so (1,2) and (2,1) are different places.
        const uint64_t key = (uint64_t(r.zone1) << 32) | r.zone2;
        // The next free id is offered on each row, but a pair seen before keeps its first id. Rows
        // with equal zones therefore share one place.
        auto [it, inserted] = placeIds.try_emplace(key, uint32_t(places.size()));
        if (inserted)
            places.push_back({r.zone1, r.zone2});
        rowPlace.push_back(it->second);
    }
    // Rows, IPv6 rows and records are released once rowPlace holds what the rest of this method
    // needs.
    data.rows = {};
    data.rows6 = {};
    data.records = {};

    std::string zones;
    std::vector<uint32_t> zoneStart {0};
    std::vector<std::string> zonesGbk;
    zonesGbk.reserve(data.zones.size());
    for (const std::string& zone : data.zones) {
        zones += zone;
        // Zone i is the text from zoneStart[i] to zoneStart[i+1]. For example, zones "", "ab", "c"
        // give the text "abc" and zoneStart {0,0,2,3}.
        zoneStart.push_back(uint32_t(zones.size()));
        zonesGbk.push_back(common::utf8ToGbk(zone));
    }
    std::string placeGbk;
    std::vector<uint32_t> placeGbkStart {0};
    std::vector<uint32_t> placeZone1GbkLength;
    placeGbkStart.reserve(places.size() + 1);
    placeZone1GbkLength.reserve(places.size());
    for (const Place& place : places) {
        placeGbk += zonesGbk[place.zone1];
        placeGbk += '*';
        placeGbk += zonesGbk[place.zone2];
        placeGbkStart.push_back(uint32_t(placeGbk.size()));
        // The length of zone1 is kept so that a place splits back into its zones without searching
        // for '*', which a GBK zone text could itself hold.
        placeZone1GbkLength.push_back(uint32_t(zonesGbk[place.zone1].size()));
    }
    out.add(IndexSection::Zones, std::string_view(zones));
    out.add(IndexSection::ZoneStart, zoneStart);
    out.add(IndexSection::PlacePairs, places);
    out.add(IndexSection::RowPlace, rowPlace);
    out.add(IndexSection::PlaceGbk, std::string_view(placeGbk));
    out.add(IndexSection::PlaceGbkStart, placeGbkStart);
    out.add(IndexSection::PlaceZone1GbkLength, placeZone1GbkLength);
    // The name index is built from the UTF-8 zones, not from the GBK columns.
    PlaceIndex::write(data.zones, places, rowPlace, indexLimits, out);
}

AllocationTable::AllocationTable(TableData data, PlaceIndex::Limits indexLimits)
    : AllocationTable([&] {
        // Writing into memory and handing the result to the index constructor puts a table built
        // here through the same size checks as one loaded from a file.
        const IndexIdentity identity {data.dataVersion, 0};
        IndexFileWriter writer;
        write(std::move(data), indexLimits, writer);
        return writer.inMemory(identity);
    }())
{
}

AllocationTable::AllocationTable(std::shared_ptr<const IndexFile> index)
    : m_lookup(std::make_unique<RangeTable>(index))
    , m_rowPlace(index->section<uint32_t>(IndexSection::RowPlace))
    , m_places(index->section<Place>(IndexSection::PlacePairs))
    , m_zones(index->text(IndexSection::Zones))
    , m_zoneStart(index->section<uint32_t>(IndexSection::ZoneStart))
    , m_placeGbk(index->text(IndexSection::PlaceGbk))
    , m_placeGbkStart(index->section<uint32_t>(IndexSection::PlaceGbkStart))
    , m_placeZone1GbkLength(index->section<uint32_t>(IndexSection::PlaceZone1GbkLength))
{
    // These checks run before PlaceIndex is built from m_places and m_rowPlace, so it sees only
    // sections whose sizes agree.
    if (m_rowPlace.size() != m_lookup->ipv4RangeCount())
        index->refuse(IndexSection::RowPlace, "not one for each IPv4 range");
    if (m_zoneStart.empty() || m_zoneStart.back() != m_zones.size())
        index->refuse(IndexSection::ZoneStart, "zones that do not fit");
    if (m_placeGbkStart.size() != m_places.size() + 1 || m_placeGbkStart.back() != m_placeGbk.size()
        || m_placeZone1GbkLength.size() != m_places.size())
        index->refuse(IndexSection::PlaceGbkStart, "places that do not fit");
    m_index = std::make_unique<PlaceIndex>(*index, m_places, m_rowPlace);
}

std::string_view AllocationTable::placeColumnsGbk(uint32_t place) const
{
    // Requires place to be less than the number of places. For example, starts {0,7,12} give place
    // 1 as substr(7,5).
    return std::string_view(m_placeGbk)
        .substr(m_placeGbkStart[place], m_placeGbkStart[place + 1] - m_placeGbkStart[place]);
}

std::string AllocationTable::placeLocationGbk(uint32_t place) const
{
    const std::string_view columns = placeColumnsGbk(place);
    const size_t zone1Length = m_placeZone1GbkLength[place];
    std::string location(columns.substr(0, zone1Length));
    // The column text is split after zone1, and the '*' is skipped. For example, "AB*CD" with
    // length 2 becomes "AB CD", and "*CD" becomes just "CD".
    const std::string_view zone2 = columns.substr(zone1Length + 1);
    if (!location.empty() && !zone2.empty())
        location += ' ';
    location += zone2;
    return location;
}

PlaceMatch AllocationTable::findPlaces(std::string_view name) const
{
    // The name is case-folded before the index lookup.
    return m_index->find(foldCase(name));
}

} // namespace zelvora::server
