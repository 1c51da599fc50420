// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "RangeTable.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelvora::server {
namespace {

using Key6 = RangeTable::Key6;

Key6 key6(const std::array<uint8_t, 16>& bytes)
{
    Key6 key = 0;
    for (uint8_t b : bytes)
        key = (key << 8) | b;
    return key;
}

std::array<uint8_t, 16> bytes6(Key6 key)
{
    std::array<uint8_t, 16> bytes;
    for (int i = 15; i >= 0; --i, key >>= 8)
        bytes[size_t(i)] = uint8_t(key);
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

// Where a text lies among the texts.
struct TextRef
{
    uint32_t offset = 0;
    uint16_t length = 0;
};

// Every distinct text once, one after the other.
class TextPool
{
public:
    TextPool() { intern(std::string()); }
    TextRef intern(const std::string& text)
    {
        if (text.size() > UINT16_MAX)
            throw std::length_error("a text of " + std::to_string(text.size())
                                    + " bytes in the data; at most " + std::to_string(UINT16_MAX)
                                    + " are kept");
        if (m_texts.size() + text.size() > UINT32_MAX)
            throw std::length_error("more than 4 GiB of texts in the data");
        auto [it, inserted]
            = m_refs.try_emplace(text, TextRef {uint32_t(m_texts.size()), uint16_t(text.size())});
        if (inserted)
            m_texts += text;
        return it->second;
    }
    const std::string& texts() const { return m_texts; }

private:
    std::string m_texts;
    std::unordered_map<std::string, TextRef> m_refs;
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
            std::array<TextRef, kPlaceTexts> refs {};
            refs[0] = zone1 < zoneRefs.size() ? zoneRefs[zone1] : TextRef {};
            refs[1] = zone2 < zoneRefs.size() ? zoneRefs[zone2] : TextRef {};
            if (record < recordRefs.size())
                std::copy(recordRefs[record].begin(), recordRefs[record].end(), refs.begin() + 2);
            Place place {};
            for (size_t i = 0; i < kPlaceTexts; ++i) {
                place.offset[i] = refs[i].offset;
                place.length[i] = refs[i].length;
            }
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

    // IPv6 ranges as their starts alone: each ends where the next starts,
    // and a gap between two becomes a range of its own, without data. The
    // search then touches the starts and one place number, and a range's
    // end is the next start, mostly in the node the search read last.
    std::vector<Key6> v6First;
    std::vector<uint32_t> v6Place;
    v6First.reserve(data.rows6.size());
    v6Place.reserve(data.rows6.size());
    uint64_t v6Count[1] = {data.rows6.size()};
    const uint32_t none = placeFor(0, 0, kNoRecord);
    for (size_t i = 0; i < data.rows6.size(); ++i) {
        const TableRow6& row = data.rows6[i];
        const Key6 first = key6(row.first);
        if (first < (v6First.empty() ? 0 : v6First.back()))
            throw std::invalid_argument("IPv6 ranges out of order");
        v6First.push_back(first);
        v6Place.push_back(placeFor(row.zone1, row.zone2, row.record));
        const Key6 last = key6(row.last);
        const bool gap
            = i + 1 < data.rows6.size() ? key6(data.rows6[i + 1].first) > last + 1 : last != ~Key6(0);
        if (gap) {
            v6First.push_back(last + 1);
            v6Place.push_back(none);
        }
    }

    out.add(IndexSection::Texts, std::string_view(pool.texts()));
    out.add(IndexSection::Places, places);
    out.add(IndexSection::V4Bucket, buckets(v4First));
    out.add(IndexSection::V4First, v4First);
    out.add(IndexSection::V4End, v4End);
    out.add(IndexSection::V6Tree, Tree6::build(v6First));
    out.add(IndexSection::V6Place, v6Place);
    out.add(IndexSection::V6RangeCount, std::span<const uint64_t>(v6Count));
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
    , m_v6Place(m_index->section<uint32_t>(IndexSection::V6Place))
{
    // What the lookups take on trust, checked once: every index they compute
    // from these stays within the arrays.
    if (m_v4End.size() != m_v4First.size())
        m_index->refuse(IndexSection::V4End, "not one for each IPv4 range");
    if (m_v4Bucket.size() != 65537)
        m_index->refuse(IndexSection::V4Bucket, "not one for each block of 65,536 addresses");
    const auto tree = m_index->section<Key6>(IndexSection::V6Tree);
    if (tree.size() != Tree6::treeSize(m_v6Place.size()))
        m_index->refuse(IndexSection::V6Tree, "not one for each IPv6 range");
    m_v6Tree = Tree6(tree, m_v6Place.size());
    const auto count = m_index->section<uint64_t>(IndexSection::V6RangeCount);
    if (count.size() != 1 || count[0] > m_v6Place.size())
        m_index->refuse(IndexSection::V6RangeCount, "not the count of the IPv6 ranges");
    m_v6RangeCount = size_t(count[0]);
}

Location RangeTable::location(NetAddress first, NetAddress last, const Place& place) const
{
    Location l;
    l.first = first;
    l.last = last;
    l.zone1 = text(place, 0);
    l.zone2 = text(place, 1);
    l.fields = {text(place, 2 + kCountry),     text(place, 2 + kRegion),       text(place, 2 + kCity),
                text(place, 2 + kDistrict),    text(place, 2 + kOwner),        text(place, 2 + kIsp),
                text(place, 2 + kCountryCode), text(place, 2 + kContinentCode)};
    return l;
}

bool RangeTable::empty(const Place* place)
{
    return place == nullptr
        || std::all_of(std::begin(place->length), std::end(place->length), [](uint16_t n) { return n == 0; });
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
    // The last range that starts at or below the address.
    size_t index = m_v6Tree.upperRank(key, [&](size_t first) {
        // The places of the leaf the search reads last, fetched beside it:
        // the range found is one of its starts or the one before.
        const char* places = reinterpret_cast<const char*>(m_v6Place.data() + (first > 0 ? first - 1 : 0));
        __builtin_prefetch(places);
        __builtin_prefetch(places + Tree6::kFan * sizeof(uint32_t));
    });
    if (index == 0)
        return std::nullopt;
    --index;
    const std::span<const Key6> starts = m_v6Tree.keys();
    const Key6 last = index + 1 < starts.size() ? starts[index + 1] - 1 : ~Key6(0);
    const Place* p = place(m_v6Place[index]);
    if (empty(p))
        return std::nullopt;
    return location(NetAddress::fromBytes(bytes6(starts[index])), NetAddress::fromBytes(bytes6(last)), *p);
}

} // namespace zelvora::server
