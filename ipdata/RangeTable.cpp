// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "RangeTable.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelvora::server {
namespace {

using Key6 = unsigned __int128;

Key6 key6(const std::array<uint8_t, 16>& bytes)
{
    Key6 key = 0;
    for (uint8_t b : bytes)
        key = (key << 8) | b;
    return key;
}

std::array<uint8_t, 16> bytes6(uint64_t high, uint64_t low)
{
    std::array<uint8_t, 16> bytes;
    for (int i = 7; i >= 0; --i, high >>= 8, low >>= 8) {
        bytes[size_t(i)] = uint8_t(high);
        bytes[size_t(i) + 8] = uint8_t(low);
    }
    return bytes;
}

// Ranks of the first elements in each block of 2^16 addresses: bucket[t] is
// the first range starting in block t or later; bucket[65536] the count.
std::vector<uint32_t> buckets(const std::vector<uint32_t>& firsts)
{
    std::vector<uint32_t> bucket(65537);
    size_t i = 0;
    for (size_t top = 0; top <= 65536; ++top) {
        while (i < firsts.size() && size_t(firsts[i] >> 16) < top)
            ++i;
        bucket[top] = uint32_t(i);
    }
    return bucket;
}

// Every distinct text once, one after the other.
class TextPool
{
public:
    TextPool() { intern(std::string()); }
    RangeTable::TextRef intern(const std::string& text)
    {
        auto [it, inserted]
            = m_refs.try_emplace(text, RangeTable::TextRef {uint32_t(m_texts.size()), uint32_t(text.size())});
        if (inserted)
            m_texts += text;
        return it->second;
    }
    const std::string& texts() const { return m_texts; }

private:
    std::string m_texts;
    std::unordered_map<std::string, RangeTable::TextRef> m_refs;
};

} // namespace

void RangeTable::write(const TableData& data, IndexFileWriter& out)
{
    TextPool pool;
    std::vector<TextRef> zoneRefs(data.zones.size());
    for (size_t i = 0; i < data.zones.size(); ++i)
        zoneRefs[i] = pool.intern(data.zones[i]);
    std::vector<std::array<TextRef, kRecordFieldCount>> recordRefs(data.records.size());
    for (size_t r = 0; r < data.records.size(); ++r) {
        for (size_t f = 0; f < kRecordFieldCount; ++f)
            recordRefs[r][f] = pool.intern(data.records[r][f]);
    }

    std::vector<Place> places;
    std::unordered_map<uint64_t, uint32_t> placeIds;
    const auto placeFor = [&](uint32_t zone1, uint32_t zone2, uint32_t record) {
        // A record decides its zones, and the rows of a table without
        // records differ by their zones alone.
        const uint64_t key
            = record == kNoRecord ? (uint64_t(1) << 63) | (uint64_t(zone1) << 32) | zone2 : uint64_t(record);
        auto [it, inserted] = placeIds.try_emplace(key, uint32_t(places.size()));
        if (inserted) {
            Place place {};
            place[0] = zone1 < zoneRefs.size() ? zoneRefs[zone1] : TextRef {};
            place[1] = zone2 < zoneRefs.size() ? zoneRefs[zone2] : TextRef {};
            if (record < recordRefs.size())
                std::copy(recordRefs[record].begin(), recordRefs[record].end(), place.begin() + 2);
            places.push_back(place);
        }
        return it->second;
    };

    std::vector<uint32_t> v4First;
    std::vector<End4> v4End;
    v4First.reserve(data.rows.size());
    v4End.reserve(data.rows.size());
    for (const TableRow& row : data.rows) {
        v4First.push_back(row.first);
        v4End.push_back({row.last, placeFor(row.zone1, row.zone2, row.record)});
    }

    std::vector<uint64_t> v6High;
    std::vector<Range6> v6Range;
    v6High.reserve(data.rows6.size());
    v6Range.reserve(data.rows6.size());
    for (const TableRow6& row : data.rows6) {
        const Key6 first = key6(row.first);
        const Key6 last = key6(row.last);
        v6High.push_back(uint64_t(first >> 64));
        v6Range.push_back({uint64_t(first), uint64_t(last >> 64), uint64_t(last),
                           placeFor(row.zone1, row.zone2, row.record), 0});
    }

    out.add(IndexSection::Texts, std::string_view(pool.texts()));
    out.add(IndexSection::Places, places);
    out.add(IndexSection::V4Bucket, buckets(v4First));
    out.add(IndexSection::V4First, v4First);
    out.add(IndexSection::V4End, v4End);
    out.add(IndexSection::V6Tree, SearchTree::build(v6High));
    out.add(IndexSection::V6Range, v6Range);
}

RangeTable::RangeTable(const TableData& data)
    : RangeTable([&] {
        IndexFileWriter writer;
        write(data, writer);
        return writer.inMemory({data.dataVersion, 0});
    }())
{
}

RangeTable::RangeTable(std::shared_ptr<const IndexFile> index)
    : m_index(std::move(index))
    , m_texts(m_index->text(IndexSection::Texts))
    , m_places(m_index->section<Place>(IndexSection::Places))
    , m_v4First(m_index->section<uint32_t>(IndexSection::V4First))
    , m_v4End(m_index->section<End4>(IndexSection::V4End))
    , m_v4Bucket(m_index->section<uint32_t>(IndexSection::V4Bucket))
    , m_v6Range(m_index->section<Range6>(IndexSection::V6Range))
{
    // What the lookups take on trust, checked once: every index they compute
    // from these stays within the arrays.
    if (m_v4End.size() != m_v4First.size())
        m_index->refuse(IndexSection::V4End, "not one for each IPv4 range");
    if (m_v4Bucket.size() != 65537 || m_v4Bucket[0] != 0 || m_v4Bucket[65536] != m_v4First.size()
        || !std::is_sorted(m_v4Bucket.begin(), m_v4Bucket.end()))
        m_index->refuse(IndexSection::V4Bucket, "they do not cover the IPv4 ranges");
    const auto tree = m_index->section<uint64_t>(IndexSection::V6Tree);
    if (tree.size() != SearchTree::treeSize(m_v6Range.size()))
        m_index->refuse(IndexSection::V6Tree, "not one for each IPv6 range");
    m_v6Tree = SearchTree(tree, m_v6Range.size());
}

Location RangeTable::location(NetAddress first, NetAddress last, const Place& place) const
{
    Location l;
    l.first = first;
    l.last = last;
    l.zone1 = text(place[0]);
    l.zone2 = text(place[1]);
    l.fields = {text(place[2 + kCountry]),     text(place[2 + kRegion]),       text(place[2 + kCity]),
                text(place[2 + kDistrict]),    text(place[2 + kOwner]),        text(place[2 + kIsp]),
                text(place[2 + kCountryCode]), text(place[2 + kContinentCode])};
    return l;
}

bool RangeTable::empty(const Place* place)
{
    return place == nullptr
        || std::all_of(place->begin(), place->end(), [](TextRef ref) { return ref.length == 0; });
}

std::optional<Location> RangeTable::findIPv4(uint32_t address) const
{
    const auto index = findIPv4Index(address);
    if (!index)
        return std::nullopt;
    const Place* p = place(m_v4End[*index].place);
    if (empty(p))
        return std::nullopt;
    return location(NetAddress::fromIPv4(m_v4First[*index]), NetAddress::fromIPv4(m_v4End[*index].last), *p);
}

std::optional<Location> RangeTable::findIPv6(const std::array<uint8_t, 16>& address) const
{
    const NetAddress net = NetAddress::fromBytes(address);
    if (net.isIPv4())
        return findIPv4(net.ipv4());
    const Key6 key = key6(address);
    const auto high = uint64_t(key >> 64);
    const auto low = uint64_t(key);
    const std::span<const uint64_t> highs = m_v6Tree.keys();
    // The last range whose top half is at or below the address's top half.
    size_t index = m_v6Tree.upperRank(high);
    if (index > 0 && highs[index - 1] == high && m_v6Range[index - 1].firstLow > low) {
        // It starts above the address in the same top half: search the
        // ranges of that top half by their bottom halves.
        const size_t run
            = size_t(std::lower_bound(highs.begin(), highs.begin() + long(index), high) - highs.begin());
        index = size_t(std::upper_bound(m_v6Range.begin() + long(run), m_v6Range.begin() + long(index), low,
                                        [](uint64_t k, const Range6& r) { return k < r.firstLow; })
                       - m_v6Range.begin());
    }
    if (index == 0)
        return std::nullopt;
    --index;
    const Range6& range = m_v6Range[index];
    const Key6 last = (Key6(range.lastHigh) << 64) | range.lastLow;
    const Place* p = place(range.place);
    if (key > last || empty(p))
        return std::nullopt;
    return location(NetAddress::fromBytes(bytes6(highs[index], range.firstLow)),
                    NetAddress::fromBytes(bytes6(range.lastHigh, range.lastLow)), *p);
}

} // namespace zelvora::server
