// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "RangeTable.h"

#include <algorithm>
#include <unordered_map>

namespace zelvora::server {
namespace {

// Ranks of the first elements in each block of 2^shift keys: bucket[t] is the
// first range starting in block t or later; bucket[65536] the count.
template<typename Keys> std::vector<uint32_t> buckets(const Keys& firsts, int shift)
{
    std::vector<uint32_t> bucket(65537);
    size_t i = 0;
    for (size_t top = 0; top <= 65536; ++top) {
        while (i < firsts.size() && size_t(firsts[i] >> shift) < top)
            ++i;
        bucket[top] = uint32_t(i);
    }
    return bucket;
}

} // namespace

RangeTable::RangeTable(const TableData& data)
    : m_dataVersion(data.dataVersion)
{
    m_textStart.push_back(0);
    intern(std::string());
    std::vector<uint32_t> zoneIds(data.zones.size());
    for (size_t i = 0; i < data.zones.size(); ++i)
        zoneIds[i] = intern(data.zones[i]);
    std::vector<std::array<uint32_t, kRecordFieldCount>> recordTexts(data.records.size());
    for (size_t r = 0; r < data.records.size(); ++r) {
        for (size_t f = 0; f < kRecordFieldCount; ++f)
            recordTexts[r][f] = intern(data.records[r][f]);
    }
    m_interned.clear();

    std::unordered_map<uint64_t, uint32_t> placeIds;
    const auto placeFor = [&](uint32_t zone1, uint32_t zone2, uint32_t record) {
        // A record decides its zones, and the rows of a table without
        // records differ by their zones alone.
        const uint64_t key
            = record == kNoRecord ? (uint64_t(1) << 63) | (uint64_t(zone1) << 32) | zone2 : uint64_t(record);
        auto [it, inserted] = placeIds.try_emplace(key, uint32_t(m_places.size()));
        if (inserted) {
            std::array<uint32_t, 2 + kRecordFieldCount> ids {};
            ids[0] = zone1 < zoneIds.size() ? zoneIds[zone1] : 0;
            ids[1] = zone2 < zoneIds.size() ? zoneIds[zone2] : 0;
            if (record < recordTexts.size())
                std::copy(recordTexts[record].begin(), recordTexts[record].end(), ids.begin() + 2);
            Place place;
            for (size_t i = 0; i < ids.size(); ++i)
                place[i] = {m_textStart[ids[i]], m_textStart[ids[i] + 1] - m_textStart[ids[i]]};
            m_places.push_back(place);
        }
        return it->second;
    };

    m_v4First.reserve(data.rows.size());
    m_v4End.reserve(data.rows.size());
    for (const TableRow& row : data.rows) {
        m_v4First.push_back(row.first);
        m_v4End.push_back({row.last, placeFor(row.zone1, row.zone2, row.record)});
    }
    m_v4Bucket = buckets(m_v4First, 16);

    m_v6Range.reserve(data.rows6.size());
    m_v6High.reserve(data.rows6.size());
    for (const TableRow6& row : data.rows6) {
        m_v6Range.push_back({key6(row.first), key6(row.last), placeFor(row.zone1, row.zone2, row.record)});
        m_v6High.push_back(uint64_t(m_v6Range.back().first >> 64));
    }
    m_textStart = {};
    m_v6Bucket = buckets(m_v6High, 48);
}

uint32_t RangeTable::intern(const std::string& text)
{
    auto it = m_interned.find(text);
    if (it != m_interned.end())
        return it->second;
    const auto id = uint32_t(m_textStart.size() - 1);
    m_texts += text;
    m_textStart.push_back(uint32_t(m_texts.size()));
    m_interned.emplace(text, id);
    return id;
}

RangeTable::Key6 RangeTable::key6(const std::array<uint8_t, 16>& bytes)
{
    Key6 key = 0;
    for (uint8_t b : bytes)
        key = (key << 8) | b;
    return key;
}

std::array<uint8_t, 16> RangeTable::bytes6(Key6 key)
{
    std::array<uint8_t, 16> bytes;
    for (int i = 15; i >= 0; --i, key >>= 8)
        bytes[size_t(i)] = uint8_t(key);
    return bytes;
}

Location RangeTable::location(NetAddress first, NetAddress last, uint32_t placeId) const
{
    const Place& place = m_places[placeId];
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

bool RangeTable::empty(uint32_t placeId) const
{
    const Place& place = m_places[placeId];
    return std::all_of(place.begin(), place.end(), [](TextRef ref) { return ref.length == 0; });
}

std::optional<Location> RangeTable::findIPv4(uint32_t address) const
{
    const auto index = findIPv4Index(address);
    if (!index || empty(m_v4End[*index].place))
        return std::nullopt;
    return location(NetAddress::fromIPv4(m_v4First[*index]), NetAddress::fromIPv4(m_v4End[*index].last),
                    m_v4End[*index].place);
}

std::optional<Location> RangeTable::findIPv6(const std::array<uint8_t, 16>& address) const
{
    const NetAddress net = NetAddress::fromBytes(address);
    if (net.isIPv4())
        return findIPv4(net.ipv4());
    const Key6 key = key6(address);
    const auto high = uint64_t(key >> 64);
    const uint64_t* begin = m_v6High.data() + m_v6Bucket[high >> 48];
    const uint64_t* end = m_v6High.data() + m_v6Bucket[(high >> 48) + 1];
    // The last range whose top half is at or below the address's top half.
    size_t index = size_t(upperBound(begin, end, high) - m_v6High.data());
    if (index > 0 && m_v6Range[index - 1].first > key) {
        // It starts above the address in the same top half: search the
        // ranges of that top half by their whole starts.
        const size_t run = size_t(std::lower_bound(begin, m_v6High.data() + index, high) - m_v6High.data());
        index = size_t(std::upper_bound(m_v6Range.begin() + long(run), m_v6Range.begin() + long(index), key,
                                        [](Key6 k, const Range6& r) { return k < r.first; })
                       - m_v6Range.begin());
    }
    if (index == 0)
        return std::nullopt;
    --index;
    const Range6& end6 = m_v6Range[index];
    if (key > end6.last || empty(end6.place))
        return std::nullopt;
    return location(NetAddress::fromBytes(bytes6(end6.first)), NetAddress::fromBytes(bytes6(end6.last)),
                    end6.place);
}

} // namespace zelvora::server
