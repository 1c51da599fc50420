// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace zelvora::server {

// Sorted sets of row numbers, compressed the way bitmap indexes usually are:
// the rows are cut into chunks of 65,536, and each chunk that holds rows keeps
// them as a sorted array of 16-bit offsets while it holds few, or as a bitmap
// of 8 KiB once an array would be larger. Every chunk knows how many rows come
// before it, so that the n-th row of a set is found without walking to it.

constexpr uint32_t kChunkRows = 1u << 16;
constexpr uint32_t kBitmapWords = kChunkRows / 64;
// An array of more offsets than this takes more room than a bitmap.
constexpr uint32_t kMaxArrayRows = kBitmapWords * 4;
// A chunk's bitmap can come with a mask of its words that may be nonzero.
constexpr uint32_t kMaskWords = kBitmapWords / 64;

// The number of set bits in `count` words; uses the processor's instruction
// where it has one.
uint32_t countBits(const uint64_t* words, size_t count);

struct RowChunk
{
    uint32_t before = 0; // rows of the set in earlier chunks
    uint32_t count = 0; // rows of the set in this chunk, at least 1
    uint32_t offset = 0; // into the array pool, or the bitmap pool in words
    uint16_t key = 0; // row >> 16
    bool bitmap = false;
    uint8_t unused = 0; // written as zero, so that the same sets give the same bytes
};
static_assert(sizeof(RowChunk) == 16);

// A read-only view of a set whose storage lives elsewhere.
class RowSetView
{
public:
    RowSetView() = default;
    RowSetView(std::span<const RowChunk> chunks, const uint16_t* arrays, const uint64_t* bitmaps)
        : m_chunks(chunks)
        , m_arrays(arrays)
        , m_bitmaps(bitmaps)
    {
    }

    uint64_t size() const
    {
        return m_chunks.empty() ? 0 : uint64_t(m_chunks.back().before) + m_chunks.back().count;
    }
    bool empty() const { return m_chunks.empty(); }
    std::span<const RowChunk> chunks() const { return m_chunks; }

    // Up to `count` rows from the `offset`-th on, appended to `out`.
    void select(uint64_t offset, size_t count, std::vector<uint32_t>& out) const;
    std::vector<uint32_t> all() const;

    // The chunk with the key, or null.
    const RowChunk* findChunk(uint16_t key) const;
    std::span<const uint16_t> arrayOf(const RowChunk& chunk) const
    {
        return {m_arrays + chunk.offset, chunk.count};
    }
    const uint64_t* bitmapOf(const RowChunk& chunk) const { return m_bitmaps + chunk.offset; }
    bool chunkContains(const RowChunk& chunk, uint16_t low) const;

private:
    std::span<const RowChunk> m_chunks;
    const uint16_t* m_arrays = nullptr;
    const uint64_t* m_bitmaps = nullptr;
};

// The storage of one or many sets: set i is a run of consecutive chunks.
struct RowSetPool
{
    std::vector<RowChunk> chunks;
    std::vector<uint16_t> arrays;
    std::vector<uint64_t> bitmaps;

    RowSetView view(size_t firstChunk, size_t chunkCount) const
    {
        return RowSetView(std::span<const RowChunk>(chunks).subspan(firstChunk, chunkCount), arrays.data(),
                          bitmaps.data());
    }
    RowSetView view() const { return view(0, chunks.size()); }
    size_t memoryBytes() const
    {
        return chunks.capacity() * sizeof(RowChunk) + arrays.capacity() * sizeof(uint16_t)
            + bitmaps.capacity() * sizeof(uint64_t);
    }
};

// The same, read from a lookup index.
struct RowSetStore
{
    std::span<const RowChunk> chunks;
    std::span<const uint16_t> arrays;
    std::span<const uint64_t> bitmaps;

    RowSetView view(size_t firstChunk, size_t chunkCount) const
    {
        return RowSetView(chunks.subspan(firstChunk, chunkCount), arrays.data(), bitmaps.data());
    }
    size_t memoryBytes() const
    {
        return chunks.size() * sizeof(RowChunk) + arrays.size() * sizeof(uint16_t)
            + bitmaps.size() * sizeof(uint64_t);
    }
};

// Builds one set from rows given in ascending order.
class RowSetBuilder
{
public:
    void add(uint32_t row);
    // Adds every row of one chunk at once, from a bitmap of kBitmapWords
    // words; the chunk must come after every row added so far.
    void addChunk(uint16_t key, const uint64_t* words);
    // The same from the sorted offsets of the rows within the chunk.
    void addOffsets(uint16_t key, std::span<const uint16_t> offsets);
    // The same for a bitmap of which only the words flagged in `mask`
    // (kMaskWords words) may be nonzero; clears the bitmap and the mask.
    void takeChunk(uint16_t key, uint64_t* words, uint64_t* mask);
    RowSetPool finish();

private:
    void closeChunk();
    void appendChunk(uint16_t key, uint32_t count, bool bitmap);

    RowSetPool m_pool;
    uint32_t m_rows = 0;
    int32_t m_key = -1;
    std::vector<uint16_t> m_pending; // offsets of the open chunk
};

} // namespace zelvora::server
