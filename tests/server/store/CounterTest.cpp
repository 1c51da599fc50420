// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT
//
// The speed-test counter: values reserved in blocks by a writer thread of
// its own, so that no request waits for SQLite; what a locked, unwritable or
// swapped file does to it on a running server; and a damaged table refused
// at the start.

#include "Importer.h"
#include "IpdbBuilder.h"
#include "MessageBoard.h"
#include "ReservedCounter.h"
#include "ServerProcess.h"
#include "Sqlite.h"
#include "TableCounter.h"
#include "TestDir.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace zelvora::server;
using namespace zelvora::server::test;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kServer = ZELVORA_SERVER_EXE;

// A store whose writes can be held up or refused.
struct FakeFile
{
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    bool locked = false;
    int64_t value = 0;
    int reserves = 0;

    void hold(bool on)
    {
        {
            std::lock_guard lock(mutex);
            held = on;
        }
        released.notify_all();
    }
};

class FakeStore : public CounterStore
{
public:
    explicit FakeStore(FakeFile& file)
        : m_file(file)
    {
    }
    int64_t reserve(int64_t floor, int64_t count) override
    {
        std::unique_lock lock(m_file.mutex);
        m_file.released.wait(lock, [&] { return !m_file.held; });
        if (m_file.locked)
            throw DatabaseLocked("fake.db is locked by another process (database is locked)");
        ++m_file.reserves;
        return m_file.value = std::max(m_file.value, floor) + count;
    }
    bool giveBack(int64_t top, int64_t value) override
    {
        std::lock_guard lock(m_file.mutex);
        if (m_file.value != top)
            return false;
        m_file.value = value;
        return true;
    }
    void reopen() override { }
    const std::string& where() const override { return m_where; }

private:
    FakeFile& m_file;
    const std::string m_where = "fake.db";
};

ReservedCounter::Tuning quickTuning()
{
    ReservedCounter::Tuning tuning;
    tuning.firstBlock = tuning.minBlock = tuning.maxBlock = 64;
    tuning.lockedPause = tuning.failedPause = std::chrono::milliseconds(20);
    return tuning;
}

// Counts until the counter has no value at hand; every call must return
// at once. Returns the values given.
std::vector<int64_t> countUntilUnavailable(ReservedCounter& counter, std::string& why, int& retryAfter)
{
    std::vector<int64_t> values;
    for (int i = 0; i < 100000; ++i) {
        const auto start = Clock::now();
        try {
            values.push_back(counter.incrementSpeedTestCount());
        } catch (const CounterUnavailable& e) {
            why = e.what();
            retryAfter = e.retryAfter();
            EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
            return values;
        }
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    }
    ADD_FAILURE() << "the counter never ran out";
    return values;
}

// Counts one value at a time until the writer has met a store that refuses
// it. Once fewer than a block's values are left the writer is woken to
// reserve more, and counting waits for its try, so that the refusal comes
// while reserved values are still at hand however the threads are run.
std::vector<int64_t> countUntilTheWriterFails(ReservedCounter& counter, FakeFile& file, int64_t block)
{
    std::vector<int64_t> values;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (counter.problem().empty() && Clock::now() < deadline) {
        int64_t left;
        {
            std::lock_guard lock(file.mutex);
            left = file.value - counter.nextValue() + 1;
        }
        if (left >= block) {
            try {
                values.push_back(counter.incrementSpeedTestCount());
                continue;
            } catch (const CounterUnavailable&) {
                // A block on the file but not yet taken in by the writer.
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(counter.problem().empty()) << "the writer never tried the store";
    return values;
}

// Waits up to 10 s for the counter to give a value again.
int64_t nextWhenBack(ReservedCounter& counter)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        try {
            return counter.incrementSpeedTestCount();
        } catch (const CounterUnavailable&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ADD_FAILURE() << "the counter did not come back";
    return 0;
}

} // namespace

TEST(ReservedCounter, NeverWaitsForItsStoreAndNeverGivesAValueTwice)
{
    FakeFile file;
    std::string log;
    std::mutex logMutex;
    std::set<int64_t> given;
    int64_t highest = 0;
    const auto take = [&](const std::vector<int64_t>& values) {
        for (int64_t v : values) {
            EXPECT_GT(v, highest) << "values must rise";
            highest = v;
            EXPECT_TRUE(given.insert(v).second) << v << " given twice";
        }
    };
    {
        ReservedCounter counter(
            std::make_unique<FakeStore>(file), 0,
            [&](const std::string& line) {
                std::lock_guard lock(logMutex);
                log += line + "\n";
            },
            quickTuning());
        ASSERT_TRUE(counter.waitReady(std::chrono::seconds(10)));

        // Many counts, few writes.
        std::vector<int64_t> values;
        for (int i = 0; i < 1000; ++i)
            values.push_back(nextWhenBack(counter));
        take(values);
        {
            std::lock_guard lock(file.mutex);
            EXPECT_LE(file.reserves, 1000 / 64 + 3);
        }

        // A write that hangs: what was reserved is given, then a 503 at once.
        file.hold(true);
        std::string why;
        int retryAfter = 0;
        take(countUntilUnavailable(counter, why, retryAfter));
        EXPECT_EQ(why, "the speed-test counter is storing its next values; try again in a moment");
        file.hold(false);
        take({nextWhenBack(counter)});

        // A file locked by another process says so.
        {
            std::lock_guard lock(file.mutex);
            file.locked = true;
        }
        take(countUntilTheWriterFails(counter, file, quickTuning().minBlock));
        take(countUntilUnavailable(counter, why, retryAfter));
        EXPECT_EQ(why, "the speed-test counter's file is locked by another program; try again shortly");
        EXPECT_GE(retryAfter, 1);
        {
            std::lock_guard lock(file.mutex);
            file.locked = false;
        }
        take({nextWhenBack(counter)});
        take({nextWhenBack(counter)});
    }
    // Stopped: what was reserved and not given went back, to be given next.
    EXPECT_EQ(file.value, highest);
    EXPECT_NE(log.find("speed-test counter: fake.db is locked by another process (database is locked); the "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("speed-test counter: fake.db can be written again; counting on from"),
              std::string::npos)
        << log;
}

TEST(ReservedCounter, AFileSharedOrLeftBehindNeverRepeatsAValue)
{
    TestDir dir;
    const std::string path = dir.file("z-messages.db");
    const auto quiet = [](const std::string&) {};
    const auto next = [](ReservedCounter& c) {
        // A first try can meet the other counter's write in progress: the writer tries again shortly.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!c.waitReady(std::chrono::seconds(10)) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return c.incrementSpeedTestCount();
    };
    {
        // A count reached in the table's file by an older server is the floor.
        ReservedCounter counter(std::make_unique<CounterFile>(path), 500, quiet);
        EXPECT_EQ(next(counter), 501);
        EXPECT_EQ(next(counter), 502);
    }
    EXPECT_EQ(CounterFile::read(path), 502);
    int64_t first = 0;
    int64_t second = 0;
    {
        ReservedCounter a(std::make_unique<CounterFile>(path), 0, quiet);
        first = next(a);
        EXPECT_EQ(first, 503); // nothing skipped after a clean stop
        // Another process on the same file reserves after it: `a` cannot
        // give its values back then, and they are skipped.
        ReservedCounter b(std::make_unique<CounterFile>(path), 0, quiet);
        second = next(b);
        EXPECT_GT(second, first);
    }
    ReservedCounter c(std::make_unique<CounterFile>(path), 0, quiet);
    EXPECT_GT(next(c), second);
}

namespace {

// A server on a small table, in a folder the server's user owns. As root, the
// server runs as nobody, so that file modes hold for it as they do for the
// user a real server runs as.
class CounterServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(dir.file("").c_str(), kNobody, kNobody), 0);
        }
        writeFile(dir.file("a.ipdb"), ipdb(1776211200, "Aland"));
        writeFile(dir.file("b.ipdb"), ipdb(1789516800, "Borduria"));
        writeFile(dir.file("c.ipdb"), ipdb(1792195200, "Carpania"));
        importAs("a.ipdb", "z.db");
    }

    static std::vector<unsigned char> ipdb(int64_t build, const std::string& country)
    {
        IpdbBuilder builder;
        builder.build = build;
        builder.add("1.2.3.0/24", record(country, "R1"));
        builder.add("8.8.8.0/24", record(country, "R2"));
        return builder.bytes();
    }

    // Imports into a new file of the folder, owned by the server's user.
    void importAs(const std::string& ipdbName, const std::string& dbName)
    {
        importTable(dir.file(ipdbName), dir.file(dbName), [](const std::string&) {});
        giveToServer(dbName);
    }

    void giveToServer(const std::string& name)
    {
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(dir.file(name).c_str(), kNobody, kNobody), 0);
        }
    }

    void start(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args;
        if (::geteuid() == 0)
            args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        for (const std::string& a : {kServer, std::string("--db"), dir.file("z.db"), std::string("--listen"),
                                     std::string("127.0.0.1:0"), std::string("--threads"), std::string("2")})
            args.push_back(a);
        args.insert(args.end(), extra.begin(), extra.end());
        server = std::make_unique<Program>(args);
        port = portOf(server->waitForLine("listening on "));
    }

    void stop()
    {
        server->signal(SIGTERM);
        EXPECT_EQ(server->wait(), 0) << server->output();
    }

    HttpReply count() { return HttpConnection(port).get("/speedtest/SPDTSTCNT.ASP"); }

    // The counter's value, or 0 for a 503.
    int64_t value(const HttpReply& reply)
    {
        if (reply.status != 200) {
            EXPECT_EQ(reply.status, 503) << reply.body;
            return 0;
        }
        return std::stoll(reply.body.substr(1));
    }

    static constexpr uid_t kNobody = 65534;
    TestDir dir;
    std::unique_ptr<Program> server;
    int port = 0;
};

// One connection counting as fast as it can.
struct Hammer
{
    std::vector<int64_t> values;
    int unavailable = 0;
    Clock::duration slowest {};
    std::string unexpected;
};

} // namespace

TEST_F(CounterServerTest, HammeredOrLockedTheCounterHoldsUpNothingElse)
{
    start({"--speedtests-per-minute", "0"});
    ASSERT_EQ(count().body, "[1]\r\n");

    // Probes opened first, so that each of the server's workers likely holds
    // one: a worker stuck in a count would hold up its probes.
    std::vector<std::unique_ptr<HttpConnection>> probes;
    for (int i = 0; i < 4; ++i)
        probes.push_back(std::make_unique<HttpConnection>(port));
    const auto hammerFor = [&](std::chrono::milliseconds duration) {
        std::atomic<bool> done = false;
        std::vector<Hammer> hammers(32);
        std::vector<std::thread> threads;
        for (Hammer& h : hammers) {
            threads.emplace_back([&, port = port] {
                HttpConnection http(port);
                while (!done) {
                    const auto start = Clock::now();
                    const HttpReply reply = http.get("/speedtest/SPDTSTCNT.ASP");
                    h.slowest = std::max(h.slowest, Clock::now() - start);
                    if (reply.status == 200)
                        h.values.push_back(std::stoll(reply.body.substr(1)));
                    else if (reply.status == 503 && reply.headers.count("retry-after"))
                        ++h.unavailable;
                    else
                        h.unexpected = std::to_string(reply.status) + " " + reply.body;
                }
            });
        }
        Clock::duration slowestProbe {};
        int probed = 0;
        for (const auto end = Clock::now() + duration; Clock::now() < end; ++probed) {
            HttpConnection& probe = *probes[size_t(probed) % probes.size()];
            const auto start = Clock::now();
            EXPECT_EQ(probe.get(probed % 2 ? "/healthz" : "/cgi-bin/getclientip.asp?IP=8.8.8.8").status, 200);
            slowestProbe = std::max(slowestProbe, Clock::now() - start);
        }
        done = true;
        for (auto& thread : threads)
            thread.join();
        // Far above what a loaded machine takes, far below a wait for SQLite's lock.
        EXPECT_LT(slowestProbe, std::chrono::milliseconds(900)) << probed << " probes";
        return hammers;
    };

    std::set<int64_t> given {1};
    const auto check = [&](const std::vector<Hammer>& hammers) {
        int unavailable = 0;
        for (const Hammer& h : hammers) {
            EXPECT_EQ(h.unexpected, "");
            EXPECT_LT(h.slowest, std::chrono::milliseconds(900));
            EXPECT_TRUE(std::is_sorted(h.values.begin(), h.values.end()));
            for (int64_t v : h.values)
                EXPECT_TRUE(given.insert(v).second) << v << " given twice";
            unavailable += h.unavailable;
        }
        return unavailable;
    };
    // Another program holds the write lock of the counter's file (and of the
    // table's, where servers before counted): the values reserved are given,
    // then each count is answered 503 at once.
    sqlite::Connection board(dir.file("z-messages.db"), SQLITE_OPEN_READWRITE);
    sqlite::Connection table(dir.file("z.db"), SQLITE_OPEN_READWRITE);
    sqlite::exec(board.get(), "BEGIN EXCLUSIVE");
    sqlite::exec(table.get(), "BEGIN EXCLUSIVE");
    EXPECT_GT(check(hammerFor(std::chrono::milliseconds(1500))), 0) << "the counter did not run dry";
    const HttpReply locked = count();
    EXPECT_EQ(locked.status, 503);
    EXPECT_EQ(locked.body,
              "Service Unavailable: the speed-test counter's file is locked by another program; try again "
              "shortly\r\n");
    EXPECT_NE(locked.headers.count("retry-after"), 0u);

    sqlite::exec(board.get(), "ROLLBACK");
    sqlite::exec(table.get(), "ROLLBACK");
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    int64_t after = 0;
    while (!after && Clock::now() < deadline) {
        after = value(count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(after, *given.rbegin());
    given.insert(after);

    // Free to write, under the same load: counted without a value twice.
    check(hammerFor(std::chrono::milliseconds(1500)));
    stop();
    EXPECT_NE(server->output().find("z-messages.db is locked by another process"), std::string::npos)
        << server->output();
}

// A newer table swapped in read-only, then a writable one whose counter
// starts from nothing, then a restart: the count goes on.
TEST_F(CounterServerTest, TableFilesSwappedInNeverRestartTheCount)
{
    start();
    std::vector<int64_t> values = {value(count()), value(count())};

    importAs("b.ipdb", "b.db");
    ASSERT_EQ(::chmod(dir.file("b.db").c_str(), 0444), 0);
    std::filesystem::rename(dir.file("b.db"), dir.file("z.db"));
    server->signal(SIGHUP);
    server->waitForLine("reloaded ");
    values.push_back(value(count()));

    importAs("c.ipdb", "c.db");
    std::filesystem::rename(dir.file("c.db"), dir.file("z.db"));
    server->signal(SIGHUP);
    server->waitForLine("reloaded ");
    values.push_back(value(count()));

    stop();
    start();
    values.push_back(value(count()));
    EXPECT_EQ(values, (std::vector<int64_t> {1, 2, 3, 4, 5})) << server->output();
    EXPECT_EQ(server->output().find("warning"), std::string::npos) << server->output();
}

// Both files unwritable at the start (owned by another user, say), put right
// while the server runs, then SIGHUP: it counts on where it left off.
TEST_F(CounterServerTest, AnUnwritableCounterFileCountsAgainOncePutRightAndReloaded)
{
    start();
    ASSERT_EQ(value(count()), 1);
    stop();
    ASSERT_EQ(::chmod(dir.file("z.db").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.file("z-messages.db").c_str(), 0400), 0);

    start({"--speedtests-per-minute", "0"});
    const HttpReply refused = count();
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body,
              "Service Unavailable: the speed-test counter's file cannot be written; try again later\r\n");
    EXPECT_NE(refused.headers.count("retry-after"), 0u);
    EXPECT_EQ(HttpConnection(port).get("/healthz").status, 200);

    ASSERT_EQ(::chmod(dir.file("z.db").c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir.file("z-messages.db").c_str(), 0600), 0);
    server->signal(SIGHUP);
    server->waitForLine("nothing to do");
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    int64_t next = 0;
    while (!next && Clock::now() < deadline) {
        next = value(count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(next, 2) << server->output();
    stop();
    EXPECT_NE(server->output().find("z-messages.db can be written again; counting on from 2"),
              std::string::npos)
        << server->output();
}

TEST_F(CounterServerTest, ADamagedTableFailsTheStartWithTheReason)
{
    {
        sqlite::Connection table(dir.file("z.db"), SQLITE_OPEN_READWRITE);
        sqlite::exec(table.get(), "DELETE FROM ip_range WHERE id > 2");
    }
    // Without the import's lookup index, which would serve the table as imported.
    std::filesystem::remove(dir.file("z.db.index"));
    Program server({kServer, "--db", dir.file("z.db"), "--listen", "127.0.0.1:0"});
    EXPECT_EQ(server.wait(), 1);
    EXPECT_NE(server.output().find("z.db is damaged: it holds 2 IPv4 ranges where its import wrote 5"),
              std::string::npos)
        << server.output();
}
