// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "NetAddress.h"
#include "SharedStore.h"

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelvora::server {

// Counts recent posts by client address, over a sliding minute, in this
// process's memory.
class PostLimiter : public PostLimit
{
public:
    using Clock = std::chrono::steady_clock;

    explicit PostLimiter(unsigned perMinute)
        : m_perMinute(perMinute)
    {
    }
    // Counts a post of the address unless it has had its fill this last
    // minute; false then.
    bool admit(const NetAddress& address, Clock::time_point now);
    bool admit(const NetAddress& address) override { return admit(address, Clock::now()); }

private:
    const unsigned m_perMinute;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::vector<Clock::time_point>> m_posts; // by address bytes
    Clock::time_point m_lastSweep {};
};

} // namespace zelvora::server
