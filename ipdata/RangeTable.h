// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include "Locator.h"
#include "TableData.h"

#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <unordered_map>
#include <vector>

namespace zelvora::server {

// Memory for the lookup arrays in 2 MiB pages where the system gives them
// (transparent huge pages on request): random lookups in a few tens of MiB
// then miss the TLB far less often.
template<typename T> struct HugePageAllocator
{
    using value_type = T;
    HugePageAllocator() = default;
    template<typename U> HugePageAllocator(const HugePageAllocator<U>&) { }
    static constexpr size_t kHugePage = size_t(2) << 20;
    T* allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < kHugePage)
            return static_cast<T*>(::operator new(bytes, std::align_val_t(alignof(T))));
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = ::operator new(rounded, std::align_val_t(kHugePage));
        ::madvise(p, rounded, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n)
    {
        const size_t bytes = n * sizeof(T);
        ::operator delete(p, bytes < kHugePage ? std::align_val_t(alignof(T)) : std::align_val_t(kHugePage));
    }
    template<typename U> bool operator==(const HugePageAllocator<U>&) const { return true; }
};
template<typename T> using HugeVector = std::vector<T, HugePageAllocator<T>>;

// The ranges of a TableData as flat sorted arrays of their starts, searched
// from a bucket of the address's top 16 bits. The one copy of the ranges in
// memory: lookups read it, and so do the allocation table's pages and places.
class RangeTable final : public Locator
{
public:
    explicit RangeTable(const TableData& data);

    int64_t dataVersion() const override { return m_dataVersion; }
    size_t ipv4RangeCount() const override { return m_v4First.size(); }
    size_t ipv6RangeCount() const override { return m_v6Range.size(); }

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
        const uint32_t* begin = m_v4First.data() + m_v4Bucket[top];
        const uint32_t* end = m_v4First.data() + m_v4Bucket[top + 1];
        // The last range that starts at or below the address.
        const uint32_t* it = upperBound(begin, end, address);
        if (it == m_v4First.data())
            return std::nullopt;
        const size_t index = size_t(it - m_v4First.data()) - 1;
        if (address > m_v4End[index].last)
            return std::nullopt;
        return index;
    }

private:
    using Key6 = unsigned __int128;

    // Where a text lies in m_texts, so that a lookup reads one place and no text.
    struct TextRef
    {
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    static Key6 key6(const std::array<uint8_t, 16>& bytes);
    static std::array<uint8_t, 16> bytes6(Key6 key);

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

    uint32_t intern(const std::string& text);
    bool empty(uint32_t place) const;
    std::string_view text(TextRef ref) const
    {
        return std::string_view(m_texts.data() + ref.offset, ref.length);
    }
    Location location(NetAddress first, NetAddress last, uint32_t place) const;

    int64_t m_dataVersion = 0;
    // Every distinct text once, one after the other; text 0 is empty.
    std::string m_texts;
    std::vector<uint32_t> m_textStart;
    std::unordered_map<std::string, uint32_t> m_interned; // only while building
    // A place: zone1, zone2 and the eight fields, as TextRefs.
    using Place = std::array<TextRef, 2 + kRecordFieldCount>;
    HugeVector<Place> m_places;

    // What a lookup needs of a range besides its start, in one read.
    struct End4
    {
        uint32_t last;
        uint32_t place;
    };
    struct Range6
    {
        Key6 first;
        Key6 last;
        uint32_t place;
    };

    HugeVector<uint32_t> m_v4First;
    HugeVector<End4> m_v4End;
    // Ranges [m_v4Bucket[t], m_v4Bucket[t + 1]) start within the top-16-bit
    // block t; the range holding an address of block t is one of them or the
    // one before.
    std::vector<uint32_t> m_v4Bucket;

    // The starts' top 64 bits, searched first: half the memory of the whole
    // starts, and a comparison the compiler makes without a branch.
    HugeVector<uint64_t> m_v6High;
    HugeVector<Range6> m_v6Range;
    std::vector<uint32_t> m_v6Bucket;
};

} // namespace zelvora::server
