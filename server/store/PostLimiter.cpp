// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "PostLimiter.h"

namespace zelvora::server {

bool PostLimiter::admit(const NetAddress& address, Clock::time_point now)
{
    constexpr auto kWindow = std::chrono::minutes(1);
    const std::string key(address.bytes().begin(), address.bytes().end());
    std::lock_guard lock(m_mutex);
    if (now - m_lastSweep > kWindow) {
        // Forget the addresses that have not posted for a minute.
        std::erase_if(m_posts, [&](const auto& entry) {
            return entry.second.empty() || now - entry.second.back() >= kWindow;
        });
        m_lastSweep = now;
    }
    std::vector<Clock::time_point>& times = m_posts[key];
    std::erase_if(times, [&](Clock::time_point t) { return now - t >= kWindow; });
    if (times.size() >= m_perMinute)
        return false;
    times.push_back(now);
    return true;
}

} // namespace zelvora::server
