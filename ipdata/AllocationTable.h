// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include "PlaceIndex.h"
#include "RangeTable.h"
#include "TableData.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvora::server {

// The allocation table in memory, laid out for the queries the server answers:
// ranges by address, pages by row number, rows by place name. Immutable once
// built, so any number of threads may read it.
class AllocationTable
{
public:
    // One range of the table, naming its place.
    struct Row
    {
        uint32_t first;
        uint32_t last;
        uint32_t place;
    };

    // Writes the sections of the table, its lookups and its place index.
    static void write(TableData data, PlaceIndex::Limits indexLimits, IndexFileWriter& out);
    // Reads them from an index, which the table holds. Throws IndexError when
    // they do not fit together.
    explicit AllocationTable(std::shared_ptr<const IndexFile> index);
    // Builds them in memory.
    explicit AllocationTable(TableData data, PlaceIndex::Limits indexLimits = {});
    AllocationTable(const AllocationTable&) = delete;
    AllocationTable& operator=(const AllocationTable&) = delete;

    int64_t dataVersion() const { return m_lookup->dataVersion(); }
    size_t rowCount() const { return m_rowPlace.size(); }
    Row row(size_t index) const
    {
        return {m_lookup->ipv4First(index), m_lookup->ipv4Last(index), m_rowPlace[index]};
    }
    size_t placeCount() const { return m_places.size(); }
    const Place& place(uint32_t id) const { return m_places[id]; }
    size_t zoneCount() const { return m_zoneStart.size() - 1; }
    std::string_view zoneUtf8(uint32_t zone) const
    {
        return m_zones.substr(m_zoneStart[zone], m_zoneStart[zone + 1] - m_zoneStart[zone]);
    }
    // The last two columns of a place's rows as the client gets them:
    // zone1 "*" zone2, in GBK.
    std::string_view placeColumnsGbk(uint32_t place) const;
    // Where a place is as the client gets it: zone1, a space, zone2, in GBK.
    std::string placeLocationGbk(uint32_t place) const;

    // The row whose range holds the address, if any.
    std::optional<size_t> findRow(uint32_t address) const { return m_lookup->findIPv4Index(address); }
    // Lookups of IPv4 and IPv6 addresses with the fields of their records.
    const RangeTable& lookup() const { return *m_lookup; }

    // The rows whose zone1 or zone2 contains the name, Latin letters in any case.
    PlaceMatch findPlaces(std::string_view name) const;
    const PlaceIndex& placeIndex() const { return *m_index; }
    const std::shared_ptr<const IndexFile>& index() const { return m_lookup->index(); }

private:
    std::unique_ptr<RangeTable> m_lookup; // holds the index the rest views
    // The place of each row; the ranges themselves are the lookup's.
    std::span<const uint32_t> m_rowPlace;
    std::span<const Place> m_places;
    std::string_view m_zones; // UTF-8, one after the other
    std::span<const uint32_t> m_zoneStart;
    // The columns of every place in GBK, one after the other; kept whole so
    // that a page row costs one lookup, not one per zone.
    std::string_view m_placeGbk;
    std::span<const uint32_t> m_placeGbkStart;
    std::span<const uint32_t> m_placeZone1GbkLength;
    std::unique_ptr<PlaceIndex> m_index;
};

} // namespace zelvora::server
