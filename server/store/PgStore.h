// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "SharedStore.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;

namespace zelvora::server {

// The shared writes of several server copies, in a PostgreSQL database
// reached through libpq: the speed-test counter is one row raised by one
// UPDATE (its values are unique and follow each other without gaps), a board
// post is committed before add() returns, and the post limit counts each
// address's posts of the last minute by the database's clock, whichever
// copy they went to.
//
// Connections are pooled, one per thread at a time. When the database goes
// away the calls throw StoreError at once while one thread at a time tries
// a new connection, after kRetryInterval and then at doubling intervals up to
// kMaxRetryInterval (so that a database host that does not answer at all
// holds up few requests); the store reconnects by itself when it is back. The
// loss and the return are written to standard error once each.
class PgStore : public SpeedTestCounter, public Board, public PostLimit
{
public:
    // What a server that kept its writes in SQLite brings along the first time
    // it uses the database.
    struct Seed
    {
        // The counter's value when the database has no counter yet; none
        // leaves it to start from 0 at the first count.
        std::optional<int64_t> speedTestCount;
        // The board's messages and highest id ever given, copied once into a
        // database whose board was never filled this way.
        std::function<std::vector<Message>()> messages;
        std::function<int64_t()> highestId;
    };

    static constexpr auto kRetryInterval = std::chrono::milliseconds(250);
    static constexpr auto kMaxRetryInterval = std::chrono::milliseconds(4000);

    // `conninfo`: a libpq connection URI or key=value string. Makes the
    // tables when they are not there. Throws StoreError when the database
    // cannot be reached or holds tables of another kind.
    PgStore(std::string conninfo, unsigned postsPerMinute, const Seed& seed);
    PgStore(std::string conninfo, unsigned postsPerMinute);
    ~PgStore() override;
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    // Whether libpq reads the connection string. Its own message is not
    // passed on: it quotes the string, password and all.
    static bool parses(const std::string& conninfo);

    // Where the database is, without user or password: "dbname on host:port".
    const std::string& where() const { return m_where; }
    // Whether this store seeded the counter, and how many messages it copied.
    bool seededCounter() const { return m_seededCounter; }
    int64_t seededMessages() const { return m_seededMessages; }

    int64_t incrementSpeedTestCount() override;
    const std::string& secret() const override { return m_secret; }
    int64_t add(const Message& message) override;
    int64_t count() override;
    std::vector<Message> newest(int64_t offset, int64_t limit) override;
    std::vector<Message> all() override;
    bool remove(int64_t id) override;
    bool admit(const NetAddress& address) override;

private:
    class Lease;
    pg_conn* acquire();
    void release(pg_conn* connection);
    void lost(const std::string& why);
    void setUp(Lease& lease, const Seed& seed);

    const std::string m_conninfo;
    const unsigned m_postsPerMinute;
    std::string m_where;
    std::string m_secret;
    bool m_seededCounter = false;
    int64_t m_seededMessages = 0;

    std::mutex m_mutex;
    std::vector<pg_conn*> m_idle;
    bool m_down = false;
    bool m_trying = false; // a thread is connecting while down
    std::chrono::milliseconds m_retryDelay = kRetryInterval;
    std::chrono::steady_clock::time_point m_nextTry {};
    std::chrono::steady_clock::time_point m_nextSweep {};
};

} // namespace zelvora::server
