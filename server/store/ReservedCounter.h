// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "Database.h"
#include "SharedStore.h"
#include "StoreError.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zelvora::server {

// Where the speed-test counter's values are reserved, a block at a time:
// the stored value is the highest one ever reserved, so that no value is
// given twice, whatever happens to the process that reserved it.
class CounterStore
{
public:
    virtual ~CounterStore() = default;
    // Raises the stored value to at least `floor`, then by `count`, and
    // returns the new value once it is on disk. Throws DatabaseLocked while
    // another process holds the file's write lock, DatabaseError otherwise.
    virtual int64_t reserve(int64_t floor, int64_t count) = 0;
    // Lowers the stored value from `top` to `value`, unless another
    // reservation raised it since; whether it did.
    virtual bool giveBack(int64_t top, int64_t value) = 0;
    // Lets go of the open file, so that the next call opens it again (after
    // its owner or mode was put right, or it was replaced).
    virtual void reopen() = 0;
    // The file, for the log.
    virtual const std::string& where() const = 0;
};

// A 503 the client may try again after `retryAfter` seconds.
class CounterUnavailable : public StoreError
{
public:
    CounterUnavailable(const std::string& what, int retryAfter)
        : StoreError(what)
        , m_retryAfter(retryAfter)
    {
    }
    int retryAfter() const { return m_retryAfter; }

private:
    int m_retryAfter;
};

// Counts speed tests without ever making a request wait for a disk: a writer
// thread of its own reserves blocks of values in the store ahead of need, and
// a count takes the next value of a reserved block from memory. When the
// store cannot be written (locked, read-only, gone) counting goes on until
// the reserved values are used, and then answers at once that it cannot
// count, while the writer tries again. Values are unique and rise from one
// count to the next; values reserved but not given are skipped after a
// crash, and given back to the store when the counter is destroyed.
class ReservedCounter : public SpeedTestCounter
{
public:
    struct Tuning
    {
        int64_t firstBlock = 256;
        int64_t minBlock = 64;
        int64_t maxBlock = 65536;
        // Between tries while the store is locked, and after other failures
        // (doubling up to maxPause).
        std::chrono::milliseconds lockedPause {250};
        std::chrono::milliseconds failedPause {1000};
        std::chrono::milliseconds maxPause {30000};
    };

    // floor: a value the counter has reached elsewhere (an older server's
    // count); no value at or below it is given.
    ReservedCounter(std::unique_ptr<CounterStore> store, int64_t floor,
                    std::function<void(const std::string&)> log, Tuning tuning);
    ReservedCounter(std::unique_ptr<CounterStore> store, int64_t floor,
                    std::function<void(const std::string&)> log);
    // Gives back the values reserved but not given, where no other process
    // reserved after them.
    ~ReservedCounter() override;
    ReservedCounter(const ReservedCounter&) = delete;
    ReservedCounter& operator=(const ReservedCounter&) = delete;

    // Never waits for the store; throws CounterUnavailable when no reserved
    // value is left.
    int64_t incrementSpeedTestCount() override;

    // Has the writer open the store again and try at once, without the pause
    // it keeps after a failure.
    void recheck();
    // Waits up to `timeout` for the writer's first try; true once values
    // are reserved.
    bool waitReady(std::chrono::milliseconds timeout);
    // What is wrong now, empty when the last reservation succeeded.
    std::string problem() const;
    // The next value to give, for the log; 0 while none is reserved.
    int64_t nextValue() const;

private:
    struct Block
    {
        int64_t next;
        int64_t last;
    };
    void run();
    bool wantsMore() const;

    std::unique_ptr<CounterStore> m_store;
    std::function<void(const std::string&)> m_log;
    const Tuning m_tuning;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_tried;
    std::deque<Block> m_blocks;
    int64_t m_left = 0; // values in m_blocks
    int64_t m_floor;
    int64_t m_top = 0; // the highest value this counter reserved
    int64_t m_blockSize;
    std::chrono::steady_clock::time_point m_lastReserved {};
    std::chrono::steady_clock::time_point m_nextTry {};
    std::chrono::milliseconds m_pause {0};
    bool m_tries = false; // the writer has tried at least once
    bool m_recheck = false;
    bool m_stopping = false;
    std::string m_problem; // for the log, with the file's name
    std::string m_reply; // for the client, without it
    int m_retryAfter = 1;
    std::thread m_writer;
};

} // namespace zelvora::server
