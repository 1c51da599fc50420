// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "ReservedCounter.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace zelvora::server {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds a pause up to whole seconds, never below 1, for the client's Retry-After: 250 ms gives
// (250 + 999) / 1000 = 1, and 1500 ms gives 2.
int wholeSeconds(std::chrono::milliseconds pause)
{
    return int(std::max<int64_t>(1, (pause.count() + 999) / 1000));
}

// The pause in seconds for the log; %g drops trailing zeros, so 250 ms prints 0.25 and 30000 ms
// prints 30.
std::string secondsText(std::chrono::milliseconds pause)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", double(pause.count()) / 1000);
    return buffer;
}

} // namespace

ReservedCounter::ReservedCounter(std::unique_ptr<CounterStore> store, int64_t floor,
                                 std::function<void(const std::string&)> log)
    : ReservedCounter(std::move(store), floor, std::move(log), Tuning())
{
}

ReservedCounter::ReservedCounter(std::unique_ptr<CounterStore> store, int64_t floor,
                                 std::function<void(const std::string&)> log, Tuning tuning)
    : m_store(std::move(store))
    , m_log(std::move(log))
    , m_tuning(tuning)
    , m_floor(std::max<int64_t>(floor, 0))
    , m_blockSize(std::clamp(tuning.firstBlock, tuning.minBlock, tuning.maxBlock))
{
    // Started last, in the body, so every member the writer reads is already set.
    m_writer = std::thread([this] { run(); });
}

ReservedCounter::~ReservedCounter()
{
    {
        std::lock_guard lock(m_mutex);
        // The writer must stop before m_blocks is read here without the lock; join waits out any
        // reservation in flight.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_writer.join();
    if (m_blocks.empty())
        return;
    // What follows the last value given goes back, unless another process
    // reserved values after ours (the store checks) or between our blocks.
    size_t first = m_blocks.size() - 1;
    // Walks back over the blocks that touch the last one. With blocks {200..256} and {257..768} it
    // gives back 199..768; with {200..256} and {900..1000}, another process reserved between them,
    // so only 899..1000 goes back and 200..256 stay skipped.
    while (first > 0 && m_blocks[first - 1].last + 1 == m_blocks[first].next)
        --first;
    try {
        // The store lowers the value only if it still equals our top, so a later reservation
        // elsewhere is never undone.
        m_store->giveBack(m_blocks.back().last, m_blocks[first].next - 1);
    } catch (const std::exception&) {
        // They stay reserved and are skipped, which loses nothing.
    }
}

bool ReservedCounter::wantsMore() const
{
    // A whole block ahead of need, so that counting never waits for a
    // write in progress unless the writes fail.
    return m_left < m_blockSize;
}

int64_t ReservedCounter::incrementSpeedTestCount()
{
    std::lock_guard lock(m_mutex);
    if (m_blocks.empty()) {
        // A set m_reply means the writer failed; otherwise the first reservation is still being
        // written.
        if (!m_reply.empty())
            throw CounterUnavailable(m_reply, m_retryAfter);
        throw CounterUnavailable("the speed-test counter is storing its next values; try again in a moment",
                                 1);
    }
    Block& block = m_blocks.front();
    // Values come from the front block in order, and a used-up block is dropped, so front().next
    // is always the next value to give.
    const int64_t value = block.next++;
    if (block.next > block.last)
        m_blocks.pop_front();
    --m_left;
    if (wantsMore())
        m_wake.notify_one();
    return value;
}

void ReservedCounter::recheck()
{
    {
        std::lock_guard lock(m_mutex);
        m_recheck = true;
    }
    m_wake.notify_one();
}

bool ReservedCounter::waitReady(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Returns false right after a failed first try, not only on timeout.
    m_tried.wait_for(lock, timeout, [this] { return m_tries; });
    return !m_blocks.empty();
}

std::string ReservedCounter::problem() const
{
    std::lock_guard lock(m_mutex);
    return m_problem;
}

int64_t ReservedCounter::nextValue() const
{
    std::lock_guard lock(m_mutex);
    return m_blocks.empty() ? 0 : m_blocks.front().next;
}

void ReservedCounter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Sleeps while enough is reserved or the failure pause is not over; a recheck or stop ends
        // the wait at once.
        while (!m_stopping && !m_recheck) {
            if (!wantsMore())
                m_wake.wait(lock);
            else if (Clock::now() < m_nextTry)
                m_wake.wait_until(lock, m_nextTry);
            else
                break;
        }
        if (m_stopping)
            return;
        // Cleared here so that one recheck reopens the store only once.
        const bool reopen = std::exchange(m_recheck, false);
        // Nothing to reserve and nothing wrong: a recheck only lets go of the file.
        if (!wantsMore() && m_problem.empty()) {
            // Asked to look again while all is well: the next reservation
            // opens the file anew.
            lock.unlock();
            m_store->reopen();
            lock.lock();
            continue;
        }
        const auto now = Clock::now();
        // Reservations under a second apart double the block (256 to 512), ones over a minute
        // apart halve it, within minBlock and maxBlock; the first reservation and any after a
        // failure keep the size.
        if (m_problem.empty() && m_lastReserved != Clock::time_point()) {
            // About a second's worth of counts a block, so that a busy
            // server writes seldom and a crash skips few values.
            if (now - m_lastReserved < std::chrono::seconds(1))
                m_blockSize = std::min(2 * m_blockSize, m_tuning.maxBlock);
            else if (now - m_lastReserved > std::chrono::minutes(1))
                m_blockSize = std::max(m_blockSize / 2, m_tuning.minBlock);
        }
        // Our own top counts too, so a store that lost its value never hands out again a value
        // this counter already gave.
        const int64_t floor = std::max(m_floor, m_top);
        const int64_t count = m_blockSize;
        // Unlocked for the store's disk write, so counts go on from memory meanwhile.
        lock.unlock();

        int64_t top = 0;
        bool locked = false;
        std::string failure;
        try {
            if (reopen)
                m_store->reopen();
            top = m_store->reserve(floor, count);
            // The store raises to at least floor before adding count, so a smaller answer would
            // overlap values already given and counts as a failure.
            if (top < floor + count)
                failure = m_store->where() + " gave a speed-test count below the one reserved before";
        } catch (const DatabaseLocked& e) {
            locked = true;
            failure = e.what();
        } catch (const std::exception& e) {
            failure = e.what();
        }

        lock.lock();
        m_tries = true;
        if (failure.empty()) {
            // Top 768 with count 512 gives 257..768, queued behind the blocks still in use so
            // values keep rising.
            m_blocks.push_back({top - count + 1, top});
            m_left += count;
            m_top = top;
            m_lastReserved = Clock::now();
            m_pause = std::chrono::milliseconds(0);
            m_nextTry = m_lastReserved;
            if (!m_problem.empty())
                m_log("speed-test counter: " + m_store->where() + " can be written again; counting on from "
                      + std::to_string(m_blocks.front().next));
            m_problem.clear();
            m_reply.clear();
        } else {
            // Right after a recheck (someone just put the file right) the
            // first write can still meet SQLite's view of it from before.
            if (locked || reopen)
                m_pause = m_tuning.lockedPause;
            else if (m_pause < m_tuning.failedPause)
                m_pause = m_tuning.failedPause;
            else
                m_pause = std::min(2 * m_pause, m_tuning.maxPause);
            m_nextTry = Clock::now() + m_pause;
            m_retryAfter = wholeSeconds(m_pause);
            m_reply = locked ? "the speed-test counter's file is locked by another program; try again shortly"
                             : "the speed-test counter's file cannot be written; try again later";
            // A failure is logged only when its text changes, not on every retry.
            if (failure != m_problem)
                m_log("speed-test counter: " + failure + "; "
                      + (m_left > 0 ? "the " + std::to_string(m_left)
                                 + " value(s) reserved before are given, then counts are answered 503"
                                    : "counts are answered 503")
                      + " until it can be written (trying again every " + secondsText(m_pause)
                      + (locked ? " s)" : " s or more, or at SIGHUP)"));
            m_problem = failure;
        }
        // Wakes waitReady after each try, successful or not.
        m_tried.notify_all();
    }
}

} // namespace zelvora::server
