// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvora::server {

class NetAddress;

// What several copies of the server write and must all see alike: the
// speed-test counter, the feedback board and the board's post limit. One
// server keeps them in SQLite (ReservedCounter on the board's file,
// MessageBoard, PostLimiter); copies
// behind a load balancer share them in PostgreSQL (PgStore). The allocation
// table itself is read-only and stays in each copy's memory.
//
// Every call throws StoreError when the store cannot be reached; callers
// answer 503 then and carry on serving what they hold in memory.

class SpeedTestCounter
{
public:
    virtual ~SpeedTestCounter() = default;
    // Returns a value that no other call, in this process or another, is
    // given, higher than any this process gave before (the next one, or
    // the first of a block reserved since).
    virtual int64_t incrementSpeedTestCount() = 0;
};

struct Message
{
    int64_t id = 0; // never used again once deleted
    int64_t postedAt = 0; // Unix time
    std::string address; // of the client that posted it
    std::string name;
    std::string contact; // shown to moderators only
    std::string text;
};

// The feedback board's messages.
class Board
{
public:
    virtual ~Board() = default;
    // The secret that signs the board's forms; the same for every server
    // sharing the board, so that a form shown by one is taken by another.
    virtual const std::string& secret() const = 0;
    // Stores the message (its id is given here) and returns the id once the
    // message is durably stored.
    virtual int64_t add(const Message& message) = 0;
    virtual int64_t count() = 0;
    // Up to `limit` messages, newest first, skipping the `offset` newest.
    virtual std::vector<Message> newest(int64_t offset, int64_t limit) = 0;
    // Every message, oldest first.
    virtual std::vector<Message> all() = 0;
    // False when there is no message with the id.
    virtual bool remove(int64_t id) = 0;
};

// How many board posts an address may make over a sliding minute.
class PostLimit
{
public:
    virtual ~PostLimit() = default;
    // Counts a post of the address unless it has had its fill this last
    // minute; false then.
    virtual bool admit(const NetAddress& address) = 0;
};

} // namespace zelvora::server
