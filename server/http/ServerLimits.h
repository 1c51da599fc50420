// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "NetAddress.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelvora::server {

// The memory the whole server may spend on request bodies it holds and on
// replies waiting to be sent, shared by every worker.
class MemoryBudget
{
public:
    explicit MemoryBudget(size_t limit);

    // Takes `bytes` when they fit; false when they would pass the limit.
    bool tryTake(size_t bytes);
    // Takes `bytes` that are spent already, even past the limit.
    void take(size_t bytes);
    void give(size_t bytes);
    size_t used() const { return m_used.load(); }
    size_t limit() const { return m_limit; }

    // Gives the heap's free pages back to the system once the use has fallen
    // far below its last high mark, so that a burst does not leave the
    // process large for good; not more than once in kTrimEvery. Call it from
    // one thread now and then; true when it trimmed.
    bool trimIfDue(std::chrono::steady_clock::time_point now);

    static constexpr auto kTrimEvery = std::chrono::seconds(5);

private:
    void noteHigh(size_t used);

    const size_t m_limit;
    std::atomic<size_t> m_used = 0;
    std::atomic<size_t> m_high = 0; // the most used since the last trim
    std::chrono::steady_clock::time_point m_lastTrim {};
};

// Counts the connections of each client, so that none can hold them all: an
// IPv4 address (an IPv4-mapped peer is one), or an IPv6 /64, which is what
// one subscriber is given and can pick addresses from at will.
class ClientConnections
{
public:
    // max 0: no limit. The unlimited ranges are trusted proxies.
    ClientConnections(unsigned max, std::vector<NetRange> unlimited);

    // Counts a new connection of the client; false when it has its fill.
    // `counted` tells release() whether there is anything to give back.
    bool admit(const NetAddress& peer, bool& counted);
    void release(const NetAddress& peer);

    // The client a peer counts as: equal for two addresses of one client.
    static std::string clientKey(const NetAddress& peer);

private:
    const unsigned m_max;
    const std::vector<NetRange> m_unlimited;
    std::mutex m_mutex;
    std::unordered_map<std::string, unsigned> m_counts;
};

} // namespace zelvora::server
