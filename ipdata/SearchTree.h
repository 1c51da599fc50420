// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvora::server {

// Sorted keys as a static B+ tree of nodes of `Fan` keys: the keys
// themselves, padded to whole nodes, are the last level, and each level
// above holds the first key of every node of the level below. A search reads
// one node per level, a few adjacent cache lines, where a binary search over
// the keys reads a cache line at almost every step: for 430,000 IPv6 starts
// in nodes of 16, 5 nodes against some 19 lines, the top levels of which stay
// in cache either way.
template<typename Key, size_t Fan> class SearchTree
{
public:
    static constexpr Key kPadding = std::numeric_limits<Key>::max();
    static constexpr size_t kFan = Fan;

    // The tree over keys in ascending order, levels top first.
    static std::vector<Key> build(std::span<const Key> sorted)
    {
        if (sorted.empty())
            return {};
        const std::vector<size_t> nodes = levelNodes(sorted.size());
        std::vector<Key> tree(treeSize(sorted.size()), kPadding);
        const std::vector<size_t> start = levelStarts(nodes, tree.size());
        std::copy(sorted.begin(), sorted.end(), tree.begin() + long(start[0]));
        for (size_t level = 1; level < nodes.size(); ++level) {
            for (size_t node = 0; node < nodes[level - 1]; ++node)
                tree[start[level] + node] = tree[start[level - 1] + node * Fan];
        }
        return tree;
    }
    // The size build() gives for `count` keys.
    static size_t treeSize(size_t count)
    {
        size_t size = 0;
        if (count > 0) {
            for (size_t nodes : levelNodes(count))
                size += nodes * Fan;
        }
        return size;
    }

    SearchTree() = default;
    // A tree that build() made of `count` keys; `tree` must have treeSize(count) elements.
    SearchTree(std::span<const Key> tree, size_t count)
        : m_tree(tree)
        , m_count(count)
    {
        if (count == 0)
            return;
        if (tree.size() != treeSize(count))
            throw std::length_error("a search tree of " + std::to_string(tree.size()) + " keys for "
                                    + std::to_string(count));
        const std::vector<size_t> nodes = levelNodes(count);
        if (nodes.size() > std::size(m_levelStart))
            throw std::length_error("a search tree too deep");
        m_levels = nodes.size();
        const std::vector<size_t> start = levelStarts(nodes, tree.size());
        std::copy(start.begin(), start.end(), m_levelStart);
    }

    size_t size() const { return m_count; }
    // The keys, in order.
    std::span<const Key> keys() const { return m_tree.subspan(m_levelStart[0], m_count); }

    // How many keys are at or below `key` (std::upper_bound's position). The
    // answer stays within [0, size()] whatever the tree holds.
    size_t upperRank(Key key) const
    {
        return upperRank(key, [](size_t) {});
    }
    // The same, telling `atLeaf` the rank of the first key of the last node
    // read as soon as it is known: for fetching what lies beside the keys
    // while the node itself is still on its way.
    template<typename AtLeaf> size_t upperRank(Key key, AtLeaf&& atLeaf) const
    {
        if (m_count == 0)
            return 0;
        const Key* leaves = m_tree.data() + m_levelStart[0];
        if (key < leaves[0])
            return 0;
        if (key >= leaves[m_count - 1])
            return m_count;
        // Every key from here on is below the largest, so the padding, all
        // ones, is never counted.
        size_t node = 0;
        for (size_t level = m_levels - 1; level > 0; --level) {
            const size_t below = countAtOrBelow(m_tree.data() + m_levelStart[level] + node * Fan, key);
            node = node * Fan + (below > 0 ? below - 1 : 0);
        }
        atLeaf(node * Fan);
        const size_t rank = node * Fan + countAtOrBelow(leaves + node * Fan, key);
        return rank < m_count ? rank : m_count;
    }

private:
    static size_t countAtOrBelow(const Key* keys, Key key)
    {
        size_t n = 0;
        for (size_t i = 0; i < Fan; ++i)
            n += keys[i] <= key ? 1 : 0;
        return n;
    }
    // The number of nodes of each level, bottom first.
    static std::vector<size_t> levelNodes(size_t count)
    {
        std::vector<size_t> nodes;
        size_t entries = count;
        do {
            nodes.push_back((entries + Fan - 1) / Fan);
            entries = nodes.back();
        } while (entries > 1);
        return nodes;
    }
    // Where each level starts, bottom first: the levels lie top first.
    static std::vector<size_t> levelStarts(const std::vector<size_t>& nodes, size_t size)
    {
        std::vector<size_t> start(nodes.size());
        for (size_t level = 0; level < nodes.size(); ++level) {
            size -= nodes[level] * Fan;
            start[level] = size;
        }
        return start;
    }

    std::span<const Key> m_tree;
    size_t m_count = 0;
    size_t m_levels = 0;
    size_t m_levelStart[32] = {};
};

} // namespace zelvora::server
