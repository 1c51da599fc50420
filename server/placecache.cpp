// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#include "placecache.h"

#include "table.h"

namespace zelvora::server {

PlaceResult::PlaceResult(const AllocationTable& table, PlaceMatch match)
    : m_table(table)
    , m_match(std::move(match))
{
}

// Offset 0 before the full list exists asks the table for that page alone; later pages, and every
// page once ready, slice m_all, which call_once builds a single time and the release store
// publishes to this acquire load.
std::vector<uint32_t> PlaceResult::rows(uint64_t offset, size_t count) const
{
    if (offset == 0 && !m_allReady.load(std::memory_order_acquire))
        return m_table.matchingRows(m_match, offset, count);
    std::call_once(m_listed, [this] {
        m_all = m_table.allMatchingRows(m_match);
        m_allReady.store(true, std::memory_order_release);
    });
    // With 10 rows, offset 8 and count 5 give min(5, 2) = 2 rows; an offset at or past the end
    // gives none.
    if (offset >= m_all.size())
        return {};
    const auto begin = m_all.begin() + std::ptrdiff_t(offset);
    return std::vector<uint32_t>(begin,
                                 begin + std::ptrdiff_t(std::min<uint64_t>(count, m_all.size() - offset)));
}

size_t PlaceResult::memoryBytes() const
{
    // Counts the full row list before it exists, so that the cache need not
    // be told when it grows.
    return sizeof(*this) + m_match.ownedBytes() + m_match.rowCount() * sizeof(uint32_t);
}

PlaceCache::PlaceCache(const AllocationTable& table, size_t byteLimit)
    : m_table(table)
    , m_byteLimit(byteLimit)
{
}

std::shared_ptr<const PlaceResult> PlaceCache::find(std::string_view name)
{
    // Folding first lets names that differ only in Latin case share one entry.
    const std::string foldedName = foldCase(name);
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_entries.find(foldedName); it != m_entries.end()) {
            // A hit moves the name to the newest end of m_ages; splice keeps the node, so the
            // iterator stored in the entry stays valid.
            m_ages.splice(m_ages.begin(), m_ages, it->second.age);
            return it->second.result;
        }
    }
    // Search outside the lock: other names need not wait for this one.
    auto result = std::make_shared<const PlaceResult>(m_table, m_table.findPlaces(foldedName));
    const size_t bytes = result->memoryBytes() + 2 * foldedName.size() + 64;
    // A result larger than the whole limit is returned without being cached.
    if (bytes > m_byteLimit)
        return result;

    std::lock_guard lock(m_mutex);
    if (auto it = m_entries.find(foldedName); it != m_entries.end())
        return it->second.result; // another thread got there first
    // Evicts from the oldest end; since bytes fits within the limit, the loop stops at the latest
    // once the cache is empty.
    while (m_bytes + bytes > m_byteLimit) {
        auto oldest = m_entries.find(m_ages.back());
        m_bytes -= oldest->second.bytes;
        m_entries.erase(oldest);
        m_ages.pop_back();
    }
    m_ages.push_front(foldedName);
    m_entries.emplace(foldedName, Entry {result, bytes, m_ages.begin()});
    m_bytes += bytes;
    return result;
}

} // namespace zelvora::server
