// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "RowSet.h"

#include <algorithm>

namespace zelvora::server {
namespace {

// The position of the n-th (from 0) set bit of a chunk's bitmap.
__attribute__((target_clones("popcnt", "default"))) uint32_t nthSetBit(const uint64_t* words, uint32_t n)
{
    // Whole words are skipped by subtracting their popcount until n falls inside one. The lowest n
    // set bits of that word are then cleared, and the next set bit is the answer. Example: with 3
    // bits in word 0 and n = 5, n becomes 2 in word 1, its two lowest bits are cleared, and
    // countr_zero gives the third.
    for (uint32_t w = 0; w < kBitmapWords; ++w) {
        const auto bits = uint32_t(std::popcount(words[w]));
        if (n < bits) {
            uint64_t word = words[w];
            for (uint32_t k = 0; k < n; ++k)
                word &= word - 1;
            return w * 64 + uint32_t(std::countr_zero(word));
        }
        n -= bits;
    }
    return kChunkRows; // not reached for n below the chunk's count
}

} // namespace

// target_clones compiles a popcnt build and a default build, and the one that suits the running
// CPU is picked at load time.
__attribute__((target_clones("popcnt", "default"))) uint32_t countBits(const uint64_t* words, size_t count)
{
    uint32_t bits = 0;
    for (size_t i = 0; i < count; ++i)
        bits += uint32_t(std::popcount(words[i]));
    return bits;
}

void RowSetView::select(uint64_t offset, size_t count, std::vector<uint32_t>& out) const
{
    // An offset past the set's end, or a count of zero, appends nothing.
    if (offset >= size() || count == 0)
        return;
    // The first chunk whose `before` exceeds the offset is found; the chunk before it holds that
    // row, and `within` is the row's rank inside it. Example: with befores 0, 100 and 250 and an
    // offset of 120, the search lands on 250 and steps back to 100, giving within = 20.
    auto chunk = std::upper_bound(m_chunks.begin(), m_chunks.end(), offset,
                                  [](uint64_t o, const RowChunk& c) { return o < c.before; });
    --chunk;
    auto within = uint32_t(offset - chunk->before);
    for (; chunk != m_chunks.end() && count > 0; ++chunk, within = 0) {
        // The chunk key supplies a row's top 16 bits, and each stored element supplies the low 16.
        const uint32_t base = uint32_t(chunk->key) << 16;
        if (!chunk->bitmap) {
            const auto rows = arrayOf(*chunk).subspan(within);
            const size_t n = std::min(rows.size(), count);
            for (size_t i = 0; i < n; ++i)
                out.push_back(base | rows[i]);
            count -= n;
            continue;
        }
        const uint64_t* words = bitmapOf(*chunk);
        // Jump to the within-th set bit and mask off the bits below it in that word. Later chunks
        // start at within = 0, so their scans begin at bit 0.
        uint32_t position = nthSetBit(words, within);
        uint32_t w = position / 64;
        uint64_t word = words[w] & (~uint64_t(0) << (position % 64));
        while (count > 0) {
            // Skip empty words. When the bitmap is used up, the outer loop moves to the next chunk
            // with whatever count remains.
            while (word == 0) {
                if (++w == kBitmapWords)
                    break;
                word = words[w];
            }
            if (w == kBitmapWords)
                break;
            out.push_back(base | (w * 64 + uint32_t(std::countr_zero(word))));
            word &= word - 1;
            --count;
        }
    }
}

std::vector<uint32_t> RowSetView::all() const
{
    std::vector<uint32_t> rows;
    rows.reserve(size());
    select(0, size(), rows);
    return rows;
}

const RowChunk* RowSetView::findChunk(uint16_t key) const
{
    auto it = std::lower_bound(m_chunks.begin(), m_chunks.end(), key,
                               [](const RowChunk& c, uint16_t k) { return c.key < k; });
    // The chunks' keys ascend, as lower_bound requires; a key that has no chunk gives null.
    return it != m_chunks.end() && it->key == key ? &*it : nullptr;
}

bool RowSetView::chunkContains(const RowChunk& chunk, uint16_t low) const
{
    if (chunk.bitmap)
        return (bitmapOf(chunk)[low / 64] >> (low % 64)) & 1;
    const auto rows = arrayOf(chunk);
    return std::binary_search(rows.begin(), rows.end(), low);
}

void RowSetBuilder::add(uint32_t row)
{
    // Rows are grouped by their top 16 bits, and a new key closes the pending chunk. Rows must
    // come in ascending order so that chunk keys stay sorted for findChunk and each array stays
    // sorted for binary_search.
    const auto key = int32_t(row >> 16);
    if (key != m_key) {
        closeChunk();
        m_key = key;
    }
    m_pending.push_back(uint16_t(row));
}

void RowSetBuilder::appendChunk(uint16_t key, uint32_t count, bool bitmap)
{
    RowChunk chunk;
    // `before` is the number of rows in all earlier chunks, which select() searches on.
    chunk.before = m_rows;
    chunk.count = count;
    chunk.key = key;
    chunk.bitmap = bitmap;
    // The offset is taken before the chunk's data is appended, so it points at where that data
    // will start in `bitmaps` or `arrays`.
    chunk.offset = uint32_t(bitmap ? m_pool.bitmaps.size() : m_pool.arrays.size());
    m_pool.chunks.push_back(chunk);
    m_rows += count;
}

void RowSetBuilder::addChunk(uint16_t key, const uint64_t* words)
{
    closeChunk();
    // With no key pending, closeChunk() adds nothing, and the next add() starts a fresh chunk even
    // for this same key.
    m_key = -1;
    const uint32_t count = countBits(words, kBitmapWords);
    if (count == 0)
        return;
    // More than kMaxArrayRows rows are kept as the whole bitmap, fewer as an array. The bits are
    // read in ascending order, so the array comes out sorted.
    appendChunk(key, count, count > kMaxArrayRows);
    if (count > kMaxArrayRows) {
        m_pool.bitmaps.insert(m_pool.bitmaps.end(), words, words + kBitmapWords);
        return;
    }
    for (uint32_t w = 0; w < kBitmapWords; ++w) {
        for (uint64_t word = words[w]; word != 0; word &= word - 1)
            m_pool.arrays.push_back(uint16_t(w * 64 + uint32_t(std::countr_zero(word))));
    }
}

void RowSetBuilder::addOffsets(uint16_t key, std::span<const uint16_t> offsets)
{
    closeChunk();
    m_key = -1;
    if (offsets.empty())
        return;
    const auto count = uint32_t(offsets.size());
    appendChunk(key, count, count > kMaxArrayRows);
    if (count <= kMaxArrayRows) {
        // Offsets are copied as given, so chunkContains' binary search needs them ascending.
        m_pool.arrays.insert(m_pool.arrays.end(), offsets.begin(), offsets.end());
        return;
    }
    // resize() zero-fills the new words, so only the given offsets end up set.
    m_pool.bitmaps.resize(m_pool.bitmaps.size() + kBitmapWords);
    uint64_t* words = m_pool.bitmaps.data() + m_pool.chunks.back().offset;
    for (uint16_t low : offsets)
        words[low / 64] |= uint64_t(1) << (low % 64);
}

void RowSetBuilder::takeChunk(uint16_t key, uint64_t* words, uint64_t* mask)
{
    closeChunk();
    m_key = -1;
    uint32_t count = 0;
    // Only the words that the mask names are counted; a bitmap chunk still copies all
    // kBitmapWords, so unnamed words must be zero.
    for (uint32_t m = 0; m < kMaskWords; ++m) {
        for (uint64_t bits = mask[m]; bits != 0; bits &= bits - 1)
            count += countBits(words + m * 64 + std::countr_zero(bits), 1);
    }
    if (count > 0)
        appendChunk(key, count, count > kMaxArrayRows);
    if (count > kMaxArrayRows)
        m_pool.bitmaps.insert(m_pool.bitmaps.end(), words, words + kBitmapWords);
    for (uint32_t m = 0; m < kMaskWords; ++m) {
        for (uint64_t bits = mask[m]; bits != 0; bits &= bits - 1) {
            const uint32_t w = m * 64 + uint32_t(std::countr_zero(bits));
            if (count <= kMaxArrayRows) {
                for (uint64_t word = words[w]; word != 0; word &= word - 1)
                    m_pool.arrays.push_back(uint16_t(w * 64 + uint32_t(std::countr_zero(word))));
            }
            // The named words, and then each mask word, are zeroed, so the caller gets its buffers
            // back cleared for the next chunk.
            words[w] = 0;
        }
        mask[m] = 0;
    }
}

void RowSetBuilder::closeChunk()
{
    if (m_pending.empty())
        return;
    const auto count = uint32_t(m_pending.size());
    const bool bitmap = count > kMaxArrayRows;
    appendChunk(uint16_t(m_key), count, bitmap);
    if (bitmap) {
        m_pool.bitmaps.resize(m_pool.bitmaps.size() + kBitmapWords);
        uint64_t* words = m_pool.bitmaps.data() + m_pool.chunks.back().offset;
        for (uint16_t low : m_pending)
            words[low / 64] |= uint64_t(1) << (low % 64);
    } else {
        m_pool.arrays.insert(m_pool.arrays.end(), m_pending.begin(), m_pending.end());
    }
    m_pending.clear();
}

RowSetPool RowSetBuilder::finish()
{
    // Flush the last pending chunk, then reset the key and row count so the builder can start a
    // new set.
    closeChunk();
    m_key = -1;
    m_rows = 0;
    RowSetPool pool = std::move(m_pool);
    // The moved-from pool is reassigned so the builder holds a known empty pool.
    m_pool = {};
    // Spare capacity from growing the vectors is dropped before the pool is handed out.
    pool.chunks.shrink_to_fit();
    pool.arrays.shrink_to_fit();
    pool.bitmaps.shrink_to_fit();
    return pool;
}

} // namespace zelvora::server
