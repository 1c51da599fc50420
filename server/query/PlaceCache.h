// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "PlaceIndex.h"

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelvora::server {

class AllocationTable;

// Results of recent place names, the least recently used dropped first once
// they hold more than the byte limit. A limit of 0 keeps nothing.
class PlaceCache
{
public:
    PlaceCache(const AllocationTable& table, size_t byteLimit);

    // name: UTF-8; names that differ only in the case of Latin letters share an entry.
    std::shared_ptr<const PlaceMatch> find(std::string_view name);

private:
    struct Entry
    {
        std::shared_ptr<const PlaceMatch> result;
        size_t bytes;
        std::list<std::string>::iterator age;
    };

    const AllocationTable& m_table;
    const size_t m_byteLimit;
    std::mutex m_mutex;
    size_t m_bytes = 0;
    std::list<std::string> m_ages; // most recently used first
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace zelvora::server
