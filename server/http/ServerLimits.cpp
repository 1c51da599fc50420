// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "ServerLimits.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelvora::server {
namespace {

// Below this high mark (a long request body) a trim would give back too
// little to be worth it.
constexpr size_t kTrimAbove = 8 << 20;

} // namespace

MemoryBudget::MemoryBudget(size_t limit)
    : m_limit(limit)
{
}

// Written as used > m_limit - bytes so the sum cannot overflow; with limit 100, used 90 and bytes
// 20, 90 > 80 refuses. A failed exchange reloads `used`, and the check runs again.
bool MemoryBudget::tryTake(size_t bytes)
{
    size_t used = m_used.load();
    do {
        if (bytes > m_limit || used > m_limit - bytes)
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    noteHigh(used + bytes);
    return true;
}

void MemoryBudget::take(size_t bytes)
{
    // fetch_add returns the old total, so adding `bytes` gives the new one for the high mark.
    noteHigh(m_used.fetch_add(bytes) + bytes);
}

void MemoryBudget::give(size_t bytes)
{
    m_used.fetch_sub(bytes);
}

void MemoryBudget::noteHigh(size_t used)
{
    size_t high = m_high.load();
    // Only raises the mark. It retries while another thread moved it, and stops once it is at
    // least `used`.
    while (used > high && !m_high.compare_exchange_weak(high, used)) { }
}

bool MemoryBudget::trimIfDue(std::chrono::steady_clock::time_point now)
{
    const size_t high = m_high.load();
    const size_t used = m_used.load();
    // Trims only after an 8 MiB peak, with use at a quarter of it or less, and at least kTrimEvery
    // apart. A 40 MiB peak with 10 MiB used trims and resets the mark to 10 MiB, so the next trim
    // needs a new peak.
    if (high < kTrimAbove || used > high / 4 || now - m_lastTrim < kTrimEvery)
        return false;
    m_high.store(used);
    m_lastTrim = now;
#if defined(__GLIBC__)
    // Without glibc the mark is still reset and true returned, though nothing is trimmed.
    malloc_trim(0);
#endif
    return true;
}

ClientConnections::ClientConnections(unsigned max, std::vector<NetRange> unlimited)
    : m_max(max)
    , m_unlimited(std::move(unlimited))
{
}

std::string ClientConnections::clientKey(const NetAddress& peer)
{
    const auto& bytes = peer.bytes();
    // Sixteen bytes for IPv4 and eight for an IPv6 prefix: the two never meet.
    const size_t length = peer.isIPv4() ? bytes.size() : 8;
    // The key is raw address bytes: all of them for IPv4, and the first eight, the /64, otherwise.
    return std::string(bytes.begin(), bytes.begin() + long(length));
}

bool ClientConnections::admit(const NetAddress& peer, bool& counted)
{
    // Stays false on both early returns, so release() is never owed for unlimited peers.
    counted = false;
    if (m_max == 0)
        return true;
    for (const NetRange& range : m_unlimited) {
        if (range.contains(peer))
            return true;
    }
    const std::string key = clientKey(peer);
    std::lock_guard lock(m_mutex);
    // A new key starts at zero and is always incremented here because m_max is at least 1.
    unsigned& count = m_counts[key];
    if (count >= m_max)
        return false;
    ++count;
    counted = true;
    return true;
}

void ClientConnections::release(const NetAddress& peer)
{
    const std::string key = clientKey(peer);
    std::lock_guard lock(m_mutex);
    const auto it = m_counts.find(key);
    // Erasing at zero keeps only clients with open connections in the map, and an unknown key is
    // ignored.
    if (it != m_counts.end() && --it->second == 0)
        m_counts.erase(it);
}

} // namespace zelvora::server
