// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "PlaceCache.h"

#include "AllocationTable.h"

namespace zelvora::server {

PlaceCache::PlaceCache(const AllocationTable& table, size_t byteLimit)
    : m_table(table)
    , m_byteLimit(byteLimit)
{
}

std::shared_ptr<const PlaceMatch> PlaceCache::find(std::string_view name)
{
    // The folded name is both the map key and what findPlaces searches, so names that differ only
    // in the case of Latin letters share one entry and one result.
    const std::string foldedName = foldCase(name);
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_entries.find(foldedName); it != m_entries.end()) {
            // splice moves the hit's node to the front of the age list without invalidating the
            // list iterators that other entries hold.
            m_ages.splice(m_ages.begin(), m_ages, it->second.age);
            return it->second.result;
        }
    }
    // Search outside the lock: other names need not wait for this one.
    auto result = std::make_shared<const PlaceMatch>(m_table.findPlaces(foldedName));
    // Estimated cost: the name is stored twice (age list and map key), plus a fixed 64 bytes of
    // overhead; a 10-byte name whose match owns 1000 bytes costs sizeof(PlaceMatch) + 1084.
    const size_t bytes = sizeof(PlaceMatch) + result->ownedBytes() + 2 * foldedName.size() + 64;
    // A result bigger than the whole limit is returned without being cached, so with a limit of 0
    // nothing is ever kept.
    if (bytes > m_byteLimit)
        return result;

    std::lock_guard lock(m_mutex);
    if (auto it = m_entries.find(foldedName); it != m_entries.end())
        return it->second.result; // another thread got there first
    // Evicts from the back (least recently used) until the new entry fits; since bytes is at most
    // the limit here, the loop stops before the list runs empty.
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
