// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelvora::server {

// Sorted keys as a static B+ tree of nodes of 16 keys: the keys themselves,
// padded to whole nodes, are the last level, and each level above holds the
// first key of every node of the level below. A search reads one node per
// level, two adjacent cache lines, where a binary search over the keys would
// read a cache line at almost every step: for 430,000 keys, 5 nodes against
// some 19 lines, the top levels of which stay in cache either way.
class SearchTree
{
public:
    static constexpr size_t kFan = 16;

    // The tree over keys in ascending order, levels top first.
    static std::vector<uint64_t> build(std::span<const uint64_t> sorted);
    // The size build() gives for `count` keys.
    static size_t treeSize(size_t count);

    SearchTree() = default;
    // A tree that build() made of `count` keys; `tree` must have treeSize(count) elements.
    SearchTree(std::span<const uint64_t> tree, size_t count);

    size_t size() const { return m_count; }
    // The keys, in order.
    std::span<const uint64_t> keys() const { return m_tree.subspan(m_levelStart[0], m_count); }

    // How many keys are at or below `key` (std::upper_bound's position). The
    // answer stays within [0, size()] whatever the tree holds.
    size_t upperRank(uint64_t key) const
    {
        if (m_count == 0)
            return 0;
        const uint64_t* leaves = m_tree.data() + m_levelStart[0];
        if (key < leaves[0])
            return 0;
        if (key >= leaves[m_count - 1])
            return m_count;
        // Every key from here on is below the largest, so the padding, all
        // ones, is never counted.
        size_t node = 0;
        for (size_t level = m_levels - 1; level > 0; --level) {
            const uint64_t* keys = m_tree.data() + m_levelStart[level] + node * kFan;
            const size_t below = countAtOrBelow(keys, key);
            node = node * kFan + (below > 0 ? below - 1 : 0);
        }
        const size_t rank = node * kFan + countAtOrBelow(leaves + node * kFan, key);
        return rank < m_count ? rank : m_count;
    }

private:
    static size_t countAtOrBelow(const uint64_t* keys, uint64_t key)
    {
        size_t n = 0;
        for (size_t i = 0; i < kFan; ++i)
            n += keys[i] <= key ? 1 : 0;
        return n;
    }
    // The number of nodes of each level, bottom first.
    static std::vector<size_t> levelNodes(size_t count);

    std::span<const uint64_t> m_tree;
    size_t m_count = 0;
    size_t m_levels = 0;
    // Where each level starts in m_tree, bottom first; at most 16 levels.
    size_t m_levelStart[16] = {};
};

} // namespace zelvora::server
