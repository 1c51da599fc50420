// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "NetAddress.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace zelvora::server {

// The access log on standard output: a line per request, and a line for each
// connection the server refused, timed out or gave up sending to, ending in
// a note such as "refused:memory-budget". Those come in floods under attack:
// past a few a second the rest are only counted, and told in one summary line
// once the second is over.
class AccessLog
{
public:
    static constexpr int kNotesPerSecond = 10;

    struct Entry
    {
        NetAddress peer;
        std::string_view method = "-";
        std::string_view target = "-";
        int status = 0;
        uint64_t bytes = 0; // of the body sent
        std::chrono::steady_clock::duration took {};
        // Empty for a request answered in full; else a kind ("timeout:head")
        // and after a space anything more about it.
        std::string_view note;
    };

    explicit AccessLog(bool enabled)
        : m_enabled(enabled)
    {
    }
    bool enabled() const { return m_enabled; }

    void write(const Entry& entry);
    // Writes the summary of the second that ended, if lines were left out.
    void tick();
    // Writes the summary of the lines left out so far.
    void finish();

private:
    static std::string line(const Entry& entry);
    // Under m_mutex.
    void summarize(std::chrono::steady_clock::time_point now, bool force = false);

    const bool m_enabled;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_second {};
    int m_written = 0; // noted lines written in this second
    std::map<std::string, uint64_t, std::less<>> m_leftOut; // by kind
};

} // namespace zelvora::server
