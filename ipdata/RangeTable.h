// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include "IndexFile.h"
#include "Locator.h"
#include "SearchTree.h"
#include "TableData.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace zelvora::server {

// The ranges of a table as flat sorted arrays of their starts, in sections
// of a lookup index: IPv4 searched from a bucket of the address's top 16
// bits, IPv6 through a search tree of their starts. The one copy of the ranges in memory:
// lookups read it, and so do the allocation table's pages and places.
class RangeTable final : public Locator
{
public:
    // Writes the sections the lookups read.
    static void write(const TableData& data, IndexFileWriter& out);
    // Reads them from an index, which the table holds. Throws IndexError when
    // they do not fit together.
    explicit RangeTable(std::shared_ptr<const IndexFile> index);
    // Builds them in memory.
    explicit RangeTable(const TableData& data);

    int64_t dataVersion() const override { return m_index->identity().dataVersion; }
    size_t ipv4RangeCount() const override { return m_v4First.size(); }
    size_t ipv6RangeCount() const override { return m_v6RangeCount; }

    // Ranges without any data (no zone texts, no fields) are not found.
    std::optional<Location> findIPv4(uint32_t address) const override;
    std::optional<Location> findIPv6(const std::array<uint8_t, 16>& address) const override;

    // The IPv4 range with this index, in address order.
    uint32_t ipv4First(size_t index) const { return m_v4First[index]; }
    uint32_t ipv4Last(size_t index) const { return m_v4End[index].last; }

    // The index of the IPv4 range that holds the address, data or not.
    std::optional<size_t> findIPv4Index(uint32_t address) const
    {
        const uint32_t top = address >> 16;
        // Clamped rather than checked all at open, which would read the
        // whole bucket table to look up one address.
        const size_t count = m_v4First.size();
        const size_t from = std::min<size_t>(m_v4Bucket[top], count);
        const uint32_t* begin = m_v4First.data() + from;
        const uint32_t* end = m_v4First.data() + std::clamp<size_t>(m_v4Bucket[top + 1], from, count);
        // The ends of a small bucket, fetched while its starts are searched.
        if (end - begin <= 32) {
            const char* ends = reinterpret_cast<const char*>(m_v4End.data() + (begin - m_v4First.data()));
            for (ptrdiff_t line = 0; line < (end - begin + 1) * ptrdiff_t(sizeof(End4)); line += 64)
                __builtin_prefetch(ends + line);
        }
        // The last range that starts at or below the address.
        const uint32_t* it = upperBound(begin, end, address);
        if (it == m_v4First.data())
            return std::nullopt;
        const size_t index = size_t(it - m_v4First.data()) - 1;
        if (address > m_v4End[index].last)
            return std::nullopt;
        return index;
    }

    const std::shared_ptr<const IndexFile>& index() const { return m_index; }

    static constexpr size_t kPlaceTexts = 2 + kRecordFieldCount;
    // A place: zone1, zone2 and the eight fields, each as where it lies in
    // the texts, in one cache line: a lookup reads one place and no text.
    struct alignas(64) Place
    {
        uint32_t offset[kPlaceTexts];
        uint16_t length[kPlaceTexts];
        uint32_t unused;
    };
    static_assert(sizeof(Place) == 64);
    // What a lookup needs of a range besides its start, in one read.
    struct End4
    {
        uint32_t last;
        uint32_t place;
    };
    using Key6 = unsigned __int128;
    using Tree6 = SearchTree<Key6, 16>;

private:
    // The first element above the key, without branches to mispredict.
    template<typename T> static const T* upperBound(const T* begin, const T* end, T key)
    {
        size_t length = size_t(end - begin);
        if (length == 0)
            return begin;
        while (length > 1) {
            const size_t half = length / 2;
            // Both places the next step may look at, fetched while this one decides.
            __builtin_prefetch(begin + half / 2);
            __builtin_prefetch(begin + half + half / 2);
            begin = begin[half] <= key ? begin + half : begin;
            length -= half;
        }
        return begin + (*begin <= key ? 1 : 0);
    }

    std::string_view text(const Place& place, size_t i) const
    {
        // Checked: a lookup may read an index whose contents were not hashed.
        const uint32_t offset = place.offset[i];
        const uint16_t length = place.length[i];
        if (offset > m_texts.size() || length > m_texts.size() - offset)
            return {};
        return m_texts.substr(offset, length);
    }
    const Place* place(uint32_t id) const { return id < m_places.size() ? &m_places[id] : nullptr; }
    static bool empty(const Place* place);
    Location location(NetAddress first, NetAddress last, const Place& place) const;

    std::shared_ptr<const IndexFile> m_index;
    std::string_view m_texts;
    std::span<const Place> m_places;

    std::span<const uint32_t> m_v4First;
    std::span<const End4> m_v4End;
    // Ranges [m_v4Bucket[t], m_v4Bucket[t + 1]) start within the top-16-bit
    // block t; the range holding an address of block t is one of them or the
    // one before.
    std::span<const uint32_t> m_v4Bucket;

    Tree6 m_v6Tree; // over the IPv6 starts, and the starts of the gaps between ranges
    std::span<const uint32_t> m_v6Place; // the place of each start
    size_t m_v6RangeCount = 0; // the table's, without the gaps between them
};

} // namespace zelvora::server
