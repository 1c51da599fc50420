// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "AllocationTable.h"

#include "common/Gbk.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

namespace zelvora::server {

AllocationTable::AllocationTable(TableData data, PlaceIndex::Limits indexLimits)
    : m_dataVersion(data.dataVersion)
    , m_lookup(std::make_unique<RangeTable>(data))
{
    m_zones = std::move(data.zones);
    // Rows name their pair of zones by one number, so that a name query can
    // match a few hundred thousand places instead of 1.57 million rows.
    // Places are numbered in the order of their first rows.
    std::unordered_map<uint64_t, uint32_t> placeIds;
    m_rowPlace.reserve(data.rows.size());
    for (const TableRow& r : data.rows) {
        const uint64_t key = (uint64_t(r.zone1) << 32) | r.zone2;
        auto [it, inserted] = placeIds.try_emplace(key, uint32_t(m_places.size()));
        if (inserted)
            m_places.push_back({r.zone1, r.zone2});
        m_rowPlace.push_back(it->second);
    }
    data.rows = {};

    std::vector<std::string> zonesGbk;
    zonesGbk.reserve(m_zones.size());
    for (const std::string& zone : m_zones)
        zonesGbk.push_back(common::utf8ToGbk(zone));
    m_placeGbkStart.reserve(m_places.size() + 1);
    m_placeGbkStart.push_back(0);
    m_placeZone1GbkLength.reserve(m_places.size());
    for (const Place& place : m_places) {
        m_placeGbk += zonesGbk[place.zone1];
        m_placeGbk += '*';
        m_placeGbk += zonesGbk[place.zone2];
        m_placeGbkStart.push_back(uint32_t(m_placeGbk.size()));
        m_placeZone1GbkLength.push_back(uint32_t(zonesGbk[place.zone1].size()));
    }
    m_index = std::make_unique<PlaceIndex>(m_zones, m_places, m_rowPlace, indexLimits);
}

std::string_view AllocationTable::placeColumnsGbk(uint32_t place) const
{
    return std::string_view(m_placeGbk)
        .substr(m_placeGbkStart[place], m_placeGbkStart[place + 1] - m_placeGbkStart[place]);
}

std::string AllocationTable::placeLocationGbk(uint32_t place) const
{
    const std::string_view columns = placeColumnsGbk(place);
    const size_t zone1Length = m_placeZone1GbkLength[place];
    std::string location(columns.substr(0, zone1Length));
    const std::string_view zone2 = columns.substr(zone1Length + 1);
    if (!location.empty() && !zone2.empty())
        location += ' ';
    location += zone2;
    return location;
}

PlaceMatch AllocationTable::findPlaces(std::string_view name) const
{
    return m_index->find(foldCase(name));
}

} // namespace zelvora::server
