// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "AccessLog.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace zelvora::server {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps the log one line per request whatever the client sent.
std::string escapeForLog(std::string_view text)
{
    // Every byte at or below space, or at or above DEL, becomes %XX in upper-case hex, so a
    // client's space or newline cannot split a line or shift its fields. For example "a b\n" is
    // logged as "a%20b%0A".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string utcTimestamp()
{
    // The seconds and the milliseconds come from the same clock reading, so they agree. The form
    // is YYYY-MM-DDTHH:MM:SS.mmmZ in UTC.
    const auto now = std::chrono::system_clock::now();
    const time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis
        = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm {};
    gmtime_r(&seconds, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(millis));
    return buffer;
}

void writeLine(const std::string& line)
{
    // One write per line: lines of concurrent requests never interleave.
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        // A short write resumes after the bytes already written, and EINTR retries. Any other
        // error, or a write of zero bytes, drops the rest of the line.
        ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= size_t(n);
    }
}

} // namespace

std::string AccessLog::line(const Entry& e)
{
    // The duration is shown with three decimals, so 1.5 ms is written "1.500ms".
    const double millis = std::chrono::duration<double, std::milli>(e.took).count();
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3fms", millis);
    // The fields are separated by single spaces: time, peer, method, target, status, body bytes
    // and duration, then the note if there is one. The note is not escaped.
    std::string text = utcTimestamp() + ' ' + e.peer.text() + ' ' + escapeForLog(e.method) + ' '
        + escapeForLog(e.target) + ' ' + std::to_string(e.status) + ' ' + std::to_string(e.bytes) + ' '
        + duration;
    if (!e.note.empty()) {
        text += ' ';
        text += e.note;
    }
    text += '\n';
    return text;
}

void AccessLog::write(const Entry& entry)
{
    if (!m_enabled)
        return;
    // A plain request line takes no lock and is never held back. Only noted lines count against
    // kNotesPerSecond.
    if (entry.note.empty()) {
        writeLine(line(entry));
        return;
    }
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(m_mutex);
    summarize(now);
    // Up to kNotesPerSecond noted lines are written in each window; the rest are only counted.
    if (m_written < kNotesPerSecond) {
        ++m_written;
        writeLine(line(entry));
        return;
    }
    // The kind is the note up to its first space, so "timeout:head 12" counts under
    // "timeout:head". A note with no space counts whole. std::less<> lets the map be searched with
    // the string_view without building a string.
    const std::string_view kind = entry.note.substr(0, entry.note.find(' '));
    const auto it = m_leftOut.find(kind);
    if (it != m_leftOut.end())
        ++it->second;
    else
        m_leftOut.emplace(std::string(kind), 1);
}

// Without this call, a window's summary would wait until the next noted line arrives.
void AccessLog::tick()
{
    if (!m_enabled)
        return;
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(m_mutex);
    summarize(now);
}

void AccessLog::finish()
{
    if (!m_enabled)
        return;
    std::lock_guard lock(m_mutex);
    summarize(Clock::now(), true);
}

void AccessLog::summarize(Clock::time_point now, bool force)
{
    // A window opens at the first call after the previous one is a second old, not on fixed second
    // boundaries. m_second starts at the clock's epoch, so the first call always opens one.
    if (!force && now - m_second < std::chrono::seconds(1))
        return;
    if (!m_leftOut.empty()) {
        uint64_t total = 0;
        std::string kinds;
        for (const auto& [kind, count] : m_leftOut) {
            total += count;
            kinds += (kinds.empty() ? "" : ", ") + std::to_string(count) + ' ' + kind;
        }
        writeLine(utcTimestamp() + " summary: " + std::to_string(total)
                  + " more lines left out in the last second (" + kinds + ")\n");
        m_leftOut.clear();
    }
    // The window restarts even when nothing was left out, so each window's count begins at zero.
    m_second = now;
    m_written = 0;
}

} // namespace zelvora::server
