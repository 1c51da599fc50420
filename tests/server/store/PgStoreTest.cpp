// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

// The writes that server copies share in PostgreSQL, with two stores on one
// database standing for two copies. They run against the cluster that the
// zelvora_pg fixture starts, each test in a database of its own.

#include "PgStore.h"

#include "NetAddress.h"
#include "StoreError.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <numeric>
#include <string_view>
#include <thread>

using namespace zelvora::server;

namespace {

std::string clusterUri()
{
    std::ifstream file(ZELVORA_TEST_PG_STATE "/uri");
    std::string uri;
    std::getline(file, uri);
    return uri;
}

// Runs SQL in the cluster's own database; fails the test on an error.
void admin(const std::string& uri, const std::string& sql)
{
    PGconn* connection = PQconnectdb(uri.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        << sql << ": " << PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
}

class PgStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string cluster = clusterUri();
        if (cluster.empty())
            GTEST_SKIP() << "no PostgreSQL cluster (the zelvora_pg fixture did not start one)";
        const std::string name
            = std::string("t_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        admin(cluster, "DROP DATABASE IF EXISTS " + lower);
        admin(cluster, "CREATE DATABASE " + lower);
        uri = cluster.substr(0, cluster.rfind('/') + 1) + lower;
    }

    static NetAddress address(const char* text) { return NetAddress::parse(text).value(); }

    std::string uri;
};

Message message(int64_t id, const std::string& text)
{
    Message m;
    m.id = id;
    m.postedAt = 1789565555 + id;
    m.address = "192.0.2." + std::to_string(id);
    m.name = "名" + std::to_string(id);
    m.text = text;
    return m;
}

} // namespace

TEST_F(PgStoreTest, CounterValuesAreUniqueAndWithoutGapsAcrossStoresAndThreads)
{
    // A store without seed, as the messages command makes, leaves the
    // counter for the first server to start.
    PgStore moderator(uri, 3);
    PgStore::Seed seed;
    seed.speedTestCount = 500;
    PgStore first(uri, 3, seed);
    PgStore second(uri, 3, seed);
    EXPECT_TRUE(first.seededCounter());
    EXPECT_FALSE(second.seededCounter());

    constexpr int kThreads = 4;
    constexpr int kEach = 100;
    std::vector<std::vector<int64_t>> values(2 * kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2 * kThreads; ++t) {
        threads.emplace_back([&, t] {
            PgStore& store = t % 2 ? second : first;
            for (int i = 0; i < kEach; ++i)
                values[size_t(t)].push_back(store.incrementSpeedTestCount());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<int64_t> all;
    for (const auto& v : values)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    std::vector<int64_t> expected(2 * kThreads * kEach);
    std::iota(expected.begin(), expected.end(), 501);
    EXPECT_EQ(all, expected);
}

TEST_F(PgStoreTest, TheFirstStoreBringsItsBoardAlongAndTheOthersShareIt)
{
    // Ids 8 and 9 were given and deleted before the move: they are not given again.
    const std::string tricky = "它说 '); DELETE FROM message; -- 和 \\ 与 $1";
    PgStore::Seed seed;
    seed.messages = [&] { return std::vector<Message> {message(3, "三"), message(7, tricky)}; };
    seed.highestId = [] { return int64_t(9); };
    PgStore first(uri, 3, seed);
    EXPECT_EQ(first.seededMessages(), 2);

    PgStore::Seed other;
    other.messages = [] { return std::vector<Message> {message(1, "不该出现")}; };
    PgStore second(uri, 3, other);
    EXPECT_EQ(second.seededMessages(), 0);
    EXPECT_EQ(second.secret(), first.secret()) << "a form shown by one copy would be refused by the other";
    EXPECT_GE(first.secret().size(), 32u);

    EXPECT_EQ(second.add(message(0, "新的")), 10);
    const std::vector<Message> all = second.all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, 3);
    EXPECT_EQ(all[1].text, tricky);
    EXPECT_EQ(all[1].address, "192.0.2.7");
    EXPECT_EQ(all[1].postedAt, 1789565562);
    EXPECT_EQ(all[2].name, "名0");

    const std::vector<Message> newest = first.newest(1, 5);
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].id, 7);
    EXPECT_TRUE(first.remove(7));
    EXPECT_FALSE(second.remove(7));
    EXPECT_EQ(second.count(), 2);
}

TEST_F(PgStoreTest, ThePostLimitHoldsAcrossStoresAndAtTheSameMoment)
{
    PgStore first(uri, 3);
    PgStore second(uri, 3);
    EXPECT_TRUE(first.admit(address("198.51.100.1")));
    EXPECT_TRUE(second.admit(address("198.51.100.1")));
    EXPECT_TRUE(first.admit(address("198.51.100.1")));
    EXPECT_FALSE(second.admit(address("198.51.100.1")));
    EXPECT_FALSE(first.admit(address("198.51.100.1")));
    EXPECT_TRUE(second.admit(address("2001:db8::1")));

    // Eight posts of one address at once, through both stores: three pass.
    std::atomic<int> admitted = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { admitted += (t % 2 ? second : first).admit(address("203.0.113.5")); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(admitted, 3);
}

TEST_F(PgStoreTest, ConnectionsEndedByTheServerAreReplacedWithoutAFailure)
{
    PgStore store(uri, 3);
    const int64_t before = store.incrementSpeedTestCount();
    // With a timeout, pg_terminate_backend waits until the backend is gone, so that the connection is
    // closed before the next use rather than in the middle of it.
    admin(uri,
          "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
          "WHERE application_name = 'zelvora-server' AND datname = current_database()");
    EXPECT_EQ(store.incrementSpeedTestCount(), before + 1);
}

TEST_F(PgStoreTest, RefusesADatabaseItCannotUseWithoutTellingThePassword)
{
    // Nothing listens on port 1; libpq cannot read the others, and would
    // quote them whole in its message.
    for (const char* bad : {"postgresql://someone:sekret-word@127.0.0.1:1/zelvora",
                            "postgresql://someone:sekret%zzword@127.0.0.1/zelvora",
                            "postgresql://someone:sekret-word@127.0.0.1/zelvora?nonsense=1",
                            "postgresql://someone:sekret-word@[127.0.0.1/zelvora"}) {
        EXPECT_EQ(PgStore::parses(bad), std::string_view(bad).ends_with(":1/zelvora")) << bad;
        try {
            PgStore store(bad, 3);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const StoreError& e) {
            EXPECT_EQ(std::string(e.what()).find("sekret"), std::string::npos) << e.what();
        }
    }
    admin(uri, "CREATE TABLE message (x integer)");
    EXPECT_THROW(PgStore(uri, 3), StoreError);
}
