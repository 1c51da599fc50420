// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#include "table.h"

#include "textcodec.h"

#include <queue>

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

namespace zelvora::server {

// Each distinct (zone1, zone2) pair becomes a place, numbered in the order it first appears. For
// example, rows with pairs (3,7), (3,7), (5,1) give key (3<<32)|7 place 0 and (5,1) place 1, and
// the rows get places 0, 0, 1.
AllocationTable::AllocationTable(TableData data)
    : m_dataVersion(data.dataVersion)
    , m_zones(std::move(data.zones))
{
    // Rows name their pair of zones by one number, so that a name query can
    // match a few hundred thousand places instead of 1.57 million rows.
    // Places are numbered in the order of their first rows.
    std::unordered_map<uint64_t, uint32_t> placeIds;
    m_rows.reserve(data.rows.size());
    for (const TableRow& r : data.rows) {
        const uint64_t key = (uint64_t(r.zone1) << 32) | r.zone2;
        auto [it, inserted] = placeIds.try_emplace(key, uint32_t(m_places.size()));
        if (inserted)
            m_places.push_back({r.zone1, r.zone2});
        m_rows.push_back({r.first, r.last, it->second});
    }
    // Releases the input rows, since m_rows now holds what is needed of them.
    data.rows = {};

    // A counting sort groups row indices by place. Counts [2,1] give starts [0,2,3], so the rows
    // of place p sit in m_placeRows from start[p] up to start[p+1]. Because rows are visited in
    // order, each place's list is ascending.
    m_placeRowCounts.assign(m_places.size(), 0);
    for (const Row& r : m_rows)
        ++m_placeRowCounts[r.place];
    m_placeRowStart.assign(m_places.size() + 1, 0);
    for (size_t p = 0; p < m_places.size(); ++p)
        m_placeRowStart[p + 1] = m_placeRowStart[p] + m_placeRowCounts[p];
    m_placeRows.resize(m_rows.size());
    std::vector<uint32_t> fill(m_placeRowStart.begin(), m_placeRowStart.end() - 1);
    for (uint32_t i = 0; i < m_rows.size(); ++i)
        m_placeRows[fill[m_rows[i].place]++] = i;

    // Folded zones serve name matching through the index, and the GBK forms serve output.
    m_foldedZones.reserve(m_zones.size());
    std::vector<std::string> zonesGbk;
    zonesGbk.reserve(m_zones.size());
    for (const std::string& zone : m_zones) {
        m_foldedZones.push_back(foldCase(zone));
        zonesGbk.push_back(utf8ToGbk(zone));
    }
    m_placeGbkStart.reserve(m_places.size() + 1);
    m_placeGbkStart.push_back(0);
    m_placeZone1GbkLength.reserve(m_places.size());
    // m_placeGbk holds zone1, '*' and zone2 for each place back to back. m_placeGbkStart has one
    // entry more than there are places, so place p ends where p+1 starts.
    for (const Place& place : m_places) {
        m_placeGbk += zonesGbk[place.zone1];
        m_placeGbk += '*';
        m_placeGbk += zonesGbk[place.zone2];
        m_placeGbkStart.push_back(uint32_t(m_placeGbk.size()));
        m_placeZone1GbkLength.push_back(uint32_t(zonesGbk[place.zone1].size()));
    }
    m_index = std::make_unique<PlaceIndex>(m_foldedZones, m_places, m_placeRowCounts);
}

std::string_view AllocationTable::placeColumnsGbk(uint32_t place) const
{
    return std::string_view(m_placeGbk)
        .substr(m_placeGbkStart[place], m_placeGbkStart[place + 1] - m_placeGbkStart[place]);
}

// Splits at the stored zone1 length and skips the '*'. A space is added only when both zones are
// non-empty, so "A*B" gives "A B" and "*B" gives "B".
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

// upper_bound needs m_rows ordered by first. It finds the first row starting after the address,
// and the row before it is the only candidate. An address before every row, or in a gap past that
// row's last, gives nullopt.
std::optional<size_t> AllocationTable::findRow(uint32_t address) const
{
    auto it = std::upper_bound(m_rows.begin(), m_rows.end(), address,
                               [](uint32_t a, const Row& r) { return a < r.first; });
    if (it == m_rows.begin())
        return std::nullopt;
    --it;
    if (address > it->last)
        return std::nullopt;
    return size_t(it - m_rows.begin());
}

PlaceMatch AllocationTable::findPlaces(std::string_view name) const
{
    return m_index->find(foldCase(name));
}

std::span<const uint32_t> AllocationTable::rowsOfPlace(uint32_t place) const
{
    return std::span<const uint32_t>(m_placeRows)
        .subspan(m_placeRowStart[place], m_placeRowStart[place + 1] - m_placeRowStart[place]);
}

// An offset past the match or a zero count returns nothing. Otherwise the Auto choice compares
// estimates. Scanning reads about wanted × table rows ÷ matching rows, each with a binary search.
// Merging costs heap work over at most min(lists, wanted) lists. For a 1,000,000-row table and a
// 1,000-row match in 10 places with offset 0 and count 50, scan ≈ 50×1000×log2(12) ≈ 179,000 while
// merge ≈ 120×3.58 ≈ 430, so merge is used.
std::vector<uint32_t> AllocationTable::matchingRows(const PlaceMatch& match, uint64_t offset, size_t count,
                                                    RowWalk walk) const
{
    if (offset >= match.rowCount() || count == 0)
        return {};
    if (walk == RowWalk::Scan)
        return scanRows(match, offset, count);
    if (walk == RowWalk::Merge)
        return mergeRows(match, offset, count);
    const double wanted = double(std::min<uint64_t>(offset + count, match.rowCount()));
    const double lists = double(match.places().size());
    const double search = std::log2(lists + 2);
    const double scanCost = wanted * double(m_rows.size()) / double(match.rowCount()) * search;
    const double mergeCost
        = (std::min(lists, wanted) * 2 + wanted * 2) * std::log2(std::min(lists, wanted) + 2);
    return scanCost < mergeCost ? scanRows(match, offset, count) : mergeRows(match, offset, count);
}

// Walks the table in row order. binary_search relies on match.places() being ascending, and the
// result is ascending row indices.
std::vector<uint32_t> AllocationTable::scanRows(const PlaceMatch& match, uint64_t offset, size_t count) const
{
    const auto places = match.places();
    std::vector<uint32_t> rows;
    rows.reserve(count);
    for (uint32_t i = 0; i < m_rows.size() && rows.size() < count; ++i) {
        if (!std::binary_search(places.begin(), places.end(), m_rows[i].place))
            continue;
        if (offset > 0)
            --offset;
        else
            rows.push_back(i);
    }
    return rows;
}

// A k-way merge of the places' ascending row lists, using a min-heap keyed on each cursor's next
// row. It yields the same ascending order as scanRows.
std::vector<uint32_t> AllocationTable::mergeRows(const PlaceMatch& match, uint64_t offset, size_t count) const
{
    struct Cursor
    {
        const uint32_t* next;
        const uint32_t* end;
        bool operator>(const Cursor& other) const { return *next > *other.next; }
    };
    // Places are numbered in the order of their first rows, and every place
    // has a row: the first n rows of the match lie in its first n places.
    const auto places
        = match.places().first(size_t(std::min<uint64_t>(match.places().size(), offset + count)));
    std::vector<Cursor> heap;
    heap.reserve(places.size());
    for (uint32_t place : places) {
        const auto rows = rowsOfPlace(place);
        heap.push_back({rows.data(), rows.data() + rows.size()});
    }
    std::priority_queue<Cursor, std::vector<Cursor>, std::greater<>> queue(std::greater<>(), std::move(heap));
    std::vector<uint32_t> rows;
    rows.reserve(count);
    while (!queue.empty() && rows.size() < count) {
        Cursor c = queue.top();
        queue.pop();
        if (offset > 0)
            --offset;
        else
            rows.push_back(*c.next);
        // A cursor returns to the heap only while its place has rows left.
        if (++c.next != c.end)
            queue.push(c);
    }
    return rows;
}

// Gathering and sorting is chosen when n·log2(n) is under twice the table size, otherwise one pass
// over the table with a place bitmap. For a 1,000,000-row table, a 10,000-row match gives about
// 133,000 < 2,000,000, so it sorts. Both ways return ascending row indices.
std::vector<uint32_t> AllocationTable::allMatchingRows(const PlaceMatch& match) const
{
    std::vector<uint32_t> rows;
    rows.reserve(match.rowCount());
    const double n = double(match.rowCount());
    if (n * std::log2(n + 2) < 2.0 * double(m_rows.size())) {
        for (uint32_t place : match.places()) {
            const auto r = rowsOfPlace(place);
            rows.insert(rows.end(), r.begin(), r.end());
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::vector<bool> matches(m_places.size());
    for (uint32_t place : match.places())
        matches[place] = true;
    for (uint32_t i = 0; i < m_rows.size(); ++i) {
        if (matches[m_rows[i].place])
            rows.push_back(i);
    }
    return rows;
}

} // namespace zelvora::server
