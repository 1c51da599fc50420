// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "SearchTree.h"

#include <stdexcept>

namespace zelvora::server {

// Counts the nodes of each level, bottom first, by ceiling division until a level fits in one
// node. With a fan of 16, 1000 keys give 63 leaf nodes, then 4, then 1. A count of 0 gives the
// single level {0}, which is why treeSize() returns early on zero.
std::vector<size_t> SearchTree::levelNodes(size_t count)
{
    std::vector<size_t> nodes;
    size_t entries = count;
    do {
        nodes.push_back((entries + kFan - 1) / kFan);
        entries = nodes.back();
    } while (entries > 1);
    return nodes;
}

// Every level is padded to whole nodes, so 1000 keys in nodes of 16 take (63 + 4 + 1) * 16 = 1088
// keys.
size_t SearchTree::treeSize(size_t count)
{
    if (count == 0)
        return 0;
    size_t size = 0;
    for (size_t nodes : levelNodes(count))
        size += nodes * kFan;
    return size;
}

std::vector<uint64_t> SearchTree::build(std::span<const uint64_t> sorted)
{
    if (sorted.empty())
        return {};
    const std::vector<size_t> nodes = levelNodes(sorted.size());
    // The padding is the largest key, so unused slots never count as at or below a real key.
    std::vector<uint64_t> tree(treeSize(sorted.size()), UINT64_MAX);
    // Levels top first: the last level starts after all the others.
    std::vector<size_t> start(nodes.size());
    // Levels are laid out top first, so walking back from the end places the leaves last. For 1088
    // keys the start of each level, bottom first, is 80, 16 and 0.
    size_t at = tree.size();
    for (size_t level = 0; level < nodes.size(); ++level) {
        at -= nodes[level] * kFan;
        start[level] = at;
    }
    std::copy(sorted.begin(), sorted.end(), tree.begin() + long(start[0]));
    // Each upper entry copies the first key of one node of the level below, so level L holds as
    // many real entries as level L - 1 has nodes; the rest stays padding.
    for (size_t level = 1; level < nodes.size(); ++level) {
        for (size_t node = 0; node < nodes[level - 1]; ++node)
            tree[start[level] + node] = tree[start[level - 1] + node * kFan];
    }
    return tree;
}

SearchTree::SearchTree(std::span<const uint64_t> tree, size_t count)
    : m_tree(tree)
    , m_count(count)
{
    if (count == 0)
        return;
    // The tree is only viewed, not copied, so its size must match exactly what build() would have
    // made for `count`.
    if (tree.size() != treeSize(count))
        throw std::length_error("a search tree of " + std::to_string(tree.size()) + " keys for "
                                + std::to_string(count));
    const std::vector<size_t> nodes = levelNodes(count);
    // Level starts are kept in a fixed array, so a tree with more levels than m_levelStart holds
    // is refused.
    if (nodes.size() > std::size(m_levelStart))
        throw std::length_error("a search tree too deep");
    m_levels = nodes.size();
    size_t at = tree.size();
    for (size_t level = 0; level < nodes.size(); ++level) {
        at -= nodes[level] * kFan;
        m_levelStart[level] = at;
    }
}

} // namespace zelvora::server
