// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

#include "AllocationTable.h"
#include "DataReloader.h"
#include "Database.h"
#include "Importer.h"
#include "IpdbBuilder.h"
#include "MessageBoard.h"
#include "ReservedCounter.h"
#include "Routes.h"
#include "Sqlite.h"
#include "TableCounter.h"
#include "TableIndex.h"
#include "TestDir.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

using namespace zelvora::server;
using zelvora::server::test::IpdbBuilder;
using zelvora::server::test::record;

namespace {

// These are the data versions the two builds carry; /healthz reports the one being served as
// data_version.
constexpr int64_t kBuildA = 1776211200; // 2026-04-15
constexpr int64_t kBuildB = 1789516800; // 2026-09-16

// Data of one build: `ranges` /16 ranges from 1.0.0.0 on, all in `country`.
std::vector<unsigned char> ipdb(int64_t build, int ranges, const std::string& country)
{
    IpdbBuilder builder;
    builder.build = build;
    for (int i = 0; i < ranges; ++i)
        builder.add(std::to_string(1 + i / 256) + "." + std::to_string(i % 256) + ".0.0/16",
                    record(country, "R" + std::to_string(i % 7)));
    return builder.bytes();
}

// Serves a GET through the routes directly, with no socket and with a fixed peer address.
Response get(Routes& service, const std::string& target)
{
    Request request;
    request.method = "GET";
    request.target = target;
    request.peer = NetAddress::parse("203.0.113.9").value();
    return service.handle(request);
}

int64_t servedVersion(Routes& service)
{
    // The served data_version is the build of whichever generation answered this request.
    return nlohmann::json::parse(get(service, "/healthz").body).at("data_version").get<int64_t>();
}

// A database of build A served the way the server serves it, and the
// files to put in its place.
class ReloadTest : public ::testing::Test
{
protected:
    // Writes both files and imports A. It then builds the counter, the routes and the reloader
    // over the data it loaded. The counter starts from the speed-test count the table holds and
    // reserves from the counter file beside the database. The reloader writes into log and is
    // given counter->recheck as its second callback. LockRetry {3, 100 ms} allows three tries 0.1
    // s apart, as the locked test's log lines show. waitReady blocks for up to ten seconds, before
    // any test asks for a speed test.
    ReloadTest()
    {
        zelvora::server::test::writeFile(dir.file("a.ipdb"), ipdb(kBuildA, 300, "Aland"));
        zelvora::server::test::writeFile(dir.file("b.ipdb"), ipdb(kBuildB, 500, "Borduria"));
        import("a.ipdb");
        LoadedData data = loadData(db);
        counter = std::make_unique<ReservedCounter>(
            std::make_unique<CounterFile>(MessageBoard::pathBeside(db)),
            tableSpeedTestCount(data.database->path()), [](const std::string&) {});
        ServiceOptions options;
        options.speedTestsPerMinute = 0;
        service = std::make_unique<Routes>(data.table, counter.get(), options);
        reloader = std::make_unique<DataReloader>(
            service->queries(), db, data.file, [this](const std::string& line) { log += line + "\n"; },
            [this] { counter->recheck(); }, LockRetry {3, std::chrono::milliseconds(100)});
        counter->waitReady(std::chrono::seconds(10));
    }

    void import(const std::string& ipdbName)
    {
        // Every import writes to the same z.db path, and the served data changes only when the
        // reloader is then asked to reload.
        importTable(dir.file(ipdbName), db, [](const std::string&) {});
    }

    // dir must be declared before db, because db's initialiser calls dir.file and members are
    // initialised in declaration order.
    zelvora::server::test::TestDir dir;
    const std::string db = dir.file("z.db");
    std::unique_ptr<ReservedCounter> counter;
    std::unique_ptr<Routes> service;
    std::unique_ptr<DataReloader> reloader;
    // log collects every line the reloader writes, one per line, for the tests to search.
    std::string log;
};

// Runs SQL on the file as another program would.
void runSql(const std::string& path, const std::string& sql)
{
    // Opens a read-write connection of its own, apart from the one the loaded data uses, and runs
    // the SQL on it.
    zelvora::server::sqlite::Connection c(path, SQLITE_OPEN_READWRITE);
    zelvora::server::sqlite::exec(c.get(), sql.c_str());
}

} // namespace

// A query for "Aland" fills generation A's place cache, and the test then holds A's generation the
// way a request in flight would. After B is imported and reloaded, "Aland" finds no rows and
// "Borduria" finds 500. The held generation still answers from A in full, including its cached
// match. Dropping the last reference frees it, which the expired weak_ptr shows.
TEST_F(ReloadTest, RequestsInFlightFinishOnTheirDataWhichIsFreedAfterTheLast)
{
    // Fills A's place cache, which must not answer for B.
    EXPECT_NE(get(*service, "/cgi-bin/getiplist.asp?qtype=1&qstr=Aland&charset=utf-8").body.find("[300-"),
              std::string::npos);
    std::shared_ptr<const DataGeneration> inFlight = service->queries().generation();
    import("b.ipdb");

    ASSERT_EQ(reloader->reload(), DataReloader::Outcome::Reloaded) << log;
    EXPECT_EQ(servedVersion(*service), kBuildB);
    EXPECT_EQ(get(*service, "/cgi-bin/getiplist.asp?qtype=1&qstr=Aland&charset=utf-8").body,
              "[0-0-0-50]\r\n[0-0-0-50]\r\n");
    EXPECT_NE(get(*service, "/cgi-bin/getiplist.asp?qtype=1&qstr=Borduria&charset=utf-8").body.find("[500-"),
              std::string::npos);
    EXPECT_NE(log.find("reloaded 502 ranges (data of 2026-09-16)"), std::string::npos) << log;

    // The request that started on A still reads A, whole.
    EXPECT_EQ(inFlight->table->dataVersion(), kBuildA);
    EXPECT_EQ(inFlight->table->rowCount(), 302u); // with the gaps before and after
    EXPECT_EQ(inFlight->cache.find("Aland")->rowCount(), 300u);
    const std::weak_ptr<const DataGeneration> old = inFlight;
    inFlight.reset();
    EXPECT_TRUE(old.expired());
}

// Three threads query without pause while the main thread imports and reloads four times: B, A, B,
// then A. Each page reply must carry the header of A or of B, never a mix of the two. 302 and 502
// are the row counts, and 4 and 6 equal the row count divided by 100, rounded up.
TEST_F(ReloadTest, RequestsDuringReloadsSeeOneWholeTable)
{
    // Pages, lookups and place names from several threads while the data
    // flips between A and B; every reply must come from one of them.
    std::atomic<bool> done = false;
    std::atomic<int> bad = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // t is captured by value so each thread keeps its own. Odd threads ask for Aland, even
        // ones for Borduria.
        threads.emplace_back([&, t] {
            while (!done) {
                const std::string page
                    = get(*service, "/cgi-bin/getiplist.asp?PageNum=99999&PageLine=100").body;
                const std::string place = get(*service,
                                              "/cgi-bin/getiplist.asp?qtype=1&charset=utf-8&qstr="
                                                  + std::string(t % 2 ? "Aland" : "Borduria"))
                                              .body;
                const std::string lookup = get(*service, "/api/v1/ip/1.200.3.4").body;
                if (!page.starts_with("[302-4-4-100]") && !page.starts_with("[502-6-6-100]"))
                    ADD_FAILURE() << page.substr(0, 40);
                // "[0-0-0-" is accepted because a name can be missing from the generation that
                // answers, such as Aland while B is served.
                if (!place.starts_with("[0-0-0-") && !place.starts_with("[300-")
                    && !place.starts_with("[500-"))
                    ADD_FAILURE() << place.substr(0, 40);
                if (lookup.find("Aland") == std::string::npos && lookup.find("Borduria") == std::string::npos)
                    ADD_FAILURE() << lookup;
            }
        });
    }
    for (int i = 0; i < 4; ++i) {
        import(i % 2 ? "a.ipdb" : "b.ipdb");
        EXPECT_EQ(reloader->reload(), DataReloader::Outcome::Reloaded) << log;
    }
    // Every thread is joined before the served version is checked, so no query is still running
    // then.
    done = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(bad, 0);
    // The fourth reload, at i = 3, imported a.ipdb, so A is served at the end.
    EXPECT_EQ(servedVersion(*service), kBuildA);
}

// For each case, B is imported, spoiled and stripped of its lookup index, then reloaded. The
// reload must fail, leave A served, and log both the general failure line and the case's own
// reason. Removing the file after each case lets the next import start fresh. A clean import of B
// must then load.
TEST_F(ReloadTest, AFileThatCannotBeLoadedLeavesTheOldDataServed)
{
    const auto writeText = [](const std::string& path, const std::string& text) {
        zelvora::server::test::writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
    };
    // setMeta is runSql under another name; several cases change tables other than meta.
    const auto setMeta = runSql;
    struct Case
    {
        const char* what;
        std::function<void(const std::string& db)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", [](const std::string& db) { std::filesystem::remove(db); }, "does not exist"},
        {"not SQLite", [&](const std::string& db) { writeText(db, std::string(8192, 'x')); },
         "not a zelvora-server database"},
        {"older schema",
         [&](const std::string& db) {
             setMeta(db, "UPDATE meta SET value = 1 WHERE key = 'schema_version'");
         },
         "older zelvora-server"},
        {"damaged",
         [&](const std::string& db) {
             // Sets data_version to 1 and moves range 2 to id 1000000 in the same case.
             setMeta(db,
                     "UPDATE meta SET value = 1 WHERE key = 'data_version'; UPDATE ip_range SET id = 1000000 "
                     "WHERE id = 2");
         },
         "damaged"},
        // Files that lost rows, or had some changed, still read as smaller
        // well-formed tables: what the import wrote tells.
        {"every range deleted", [&](const std::string& db) { setMeta(db, "DELETE FROM ip_range"); },
         "z.db is damaged: it holds 0 IPv4 ranges where its import wrote 502"},
        {"ranges above 300 deleted",
         [&](const std::string& db) { setMeta(db, "DELETE FROM ip_range WHERE id > 300"); },
         "it holds 300 IPv4 ranges where its import wrote 502"},
        {"IPv6 ranges deleted", [&](const std::string& db) { setMeta(db, "DELETE FROM ip6_range"); },
         "it holds 0 IPv6 ranges where its import wrote"},
        {"records deleted",
         [&](const std::string& db) {
             setMeta(
                 db,
                 "UPDATE ip_range SET record = NULL; UPDATE ip6_range SET record = NULL; DELETE FROM record");
         },
         "it holds 0 records where its import wrote"},
        {"a range moved to another place",
         [&](const std::string& db) { setMeta(db, "UPDATE ip_range SET zone2 = zone1 WHERE id = 7"); },
         "differ from what its import wrote (checksum)"},
        {"another data version",
         [&](const std::string& db) {
             setMeta(db, "UPDATE meta SET value = value + 86400 WHERE key = 'data_version'");
         },
         "differ from what its import wrote (checksum)"},
        {"no row count",
         [&](const std::string& db) { setMeta(db, "DELETE FROM meta WHERE key = 'row_count'"); },
         "its meta table has no row_count"},
    };
    for (const Case& c : cases) {
        import("b.ipdb");
        c.spoil(db);
        // The database's own checks, which serve when its lookup index is
        // missing or refused. (With the index of the same import beside it,
        // that index serves the table as imported.)
        std::filesystem::remove(indexPathFor(db));
        // The log is cleared so that the reason found belongs to this case.
        log.clear();
        EXPECT_EQ(reloader->reload(), DataReloader::Outcome::Failed) << c.what;
        EXPECT_EQ(servedVersion(*service), kBuildA) << c.what;
        EXPECT_NE(log.find("reload failed; still serving the data of 2026-04-15"), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.what << ": " << log;
        std::filesystem::remove(db);
    }
    import("b.ipdb");
    EXPECT_EQ(reloader->reload(), DataReloader::Outcome::Reloaded) << log;
    EXPECT_EQ(servedVersion(*service), kBuildB);
}

// Reloading the file already served gives Unchanged. A fresh import of the same data makes a new
// file, yet the reload still gives Unchanged and keeps the same generation object. The speed-test
// count goes on from 1 to 2 to 3 across the import.
TEST_F(ReloadTest, TheSameDataIsNotLoadedAgainAndCountingGoesOn)
{
    const auto generation = service->queries().generation();
    EXPECT_EQ(reloader->reload(), DataReloader::Outcome::Unchanged);
    EXPECT_NE(log.find("nothing to do"), std::string::npos) << log;

    // Imported again: another file of the same data.
    EXPECT_EQ(get(*service, "/speedtest/SPDTSTCNT.ASP").body, "[1]\r\n");
    import("a.ipdb");
    EXPECT_EQ(get(*service, "/speedtest/SPDTSTCNT.ASP").body, "[2]\r\n");
    EXPECT_EQ(reloader->reload(), DataReloader::Outcome::Unchanged);
    // The shared_ptrs are compared, so equality means no new generation was built.
    EXPECT_EQ(service->queries().generation(), generation);
    EXPECT_EQ(get(*service, "/speedtest/SPDTSTCNT.ASP").body, "[3]\r\n");
    // The import wrote the count beside it into the new file, for a server
    // of the version before, which counts there.
    EXPECT_GE(tableSpeedTestCount(db), 2);
}

// Three speed tests, an import of B, two more, then a reload. The next reply is [6], so counts
// made before the import, after it and across the switch all form one series. The counter file
// beside the database must hold at least 6.
TEST_F(ReloadTest, TheCounterKeepsCountingInTheLiveFile)
{
    for (int i = 0; i < 3; ++i)
        get(*service, "/speedtest/SPDTSTCNT.ASP");
    import("b.ipdb");
    for (int i = 0; i < 2; ++i)
        get(*service, "/speedtest/SPDTSTCNT.ASP");
    ASSERT_EQ(reloader->reload(), DataReloader::Outcome::Reloaded) << log;
    EXPECT_EQ(get(*service, "/speedtest/SPDTSTCNT.ASP").body, "[6]\r\n");
    EXPECT_GE(CounterFile::read(MessageBoard::pathBeside(db)), 6);
}

// Routes over a SharedCounter that starts at 100 count 101, 102 and 103 across an unchanged reload
// and a real one. The fixture's counter file and the table's count must stay at the value read
// before, and the reloader must log nothing about speed tests.
TEST_F(ReloadTest, ACounterSharedWithOtherServersIsNeverReplacedByAReload)
{
    struct SharedCounter : SpeedTestCounter
    {
        int64_t value = 100;
        // Each call adds one to value and returns the new value; no file is involved.
        int64_t incrementSpeedTestCount() override { return ++value; }
    } shared;
    // What this file's own counter (the fixture's) reserved; the shared
    // counter's values go nowhere near it.
    const auto local = CounterFile::read(MessageBoard::pathBeside(db));
    LoadedData data = loadData(db);
    Routes copy(data.table, &shared, ServiceOptions {});
    // This reloader gets no recheck callback and no LockRetry, unlike the fixture's.
    DataReloader copyReloader(copy.queries(), db, data.file,
                              [this](const std::string& line) { log += line + "\n"; });
    data = {};

    EXPECT_EQ(get(copy, "/speedtest/SPDTSTCNT.ASP").body, "[101]\r\n");
    import("a.ipdb"); // the same data in a new file
    EXPECT_EQ(copyReloader.reload(), DataReloader::Outcome::Unchanged) << log;
    EXPECT_EQ(get(copy, "/speedtest/SPDTSTCNT.ASP").body, "[102]\r\n");
    import("b.ipdb");
    ASSERT_EQ(copyReloader.reload(), DataReloader::Outcome::Reloaded) << log;
    EXPECT_EQ(servedVersion(copy), kBuildB);
    EXPECT_EQ(get(copy, "/speedtest/SPDTSTCNT.ASP").body, "[103]\r\n");
    EXPECT_EQ(CounterFile::read(MessageBoard::pathBeside(db)), local);
    EXPECT_EQ(tableSpeedTestCount(db), local);
    EXPECT_EQ(log.find("speed tests"), std::string::npos) << log;
}

// Two reloads are requested without waiting between them, with C imported in between, and waitIdle
// waits for them to finish. C must then be served, and the state must not be "loading". Next the
// file is removed and one more reload is requested. /healthz must report "failed", count one more
// reload, and still serve C.
TEST_F(ReloadTest, AReloadAskedForDuringOneServesTheLastFile)
{
    // C's build is 86400 seconds, one day, after B's, and it has only 20 ranges.
    zelvora::server::test::writeFile(dir.file("c.ipdb"), ipdb(kBuildB + 86400, 20, "Carpania"));
    import("b.ipdb");
    reloader->request();
    import("c.ipdb");
    reloader->request();
    reloader->waitIdle();
    const auto health = nlohmann::json::parse(get(*service, "/healthz").body);
    EXPECT_EQ(health.at("data_version"), kBuildB + 86400) << log;
    // "unchanged" when the first reload already read C.
    EXPECT_NE(health.at("reload"), "loading");

    // What a script that waits for the end of its reload sees of a failure.
    std::filesystem::remove(db);
    reloader->request();
    reloader->waitIdle();
    const auto failed = nlohmann::json::parse(get(*service, "/healthz").body);
    EXPECT_EQ(failed.at("reload"), "failed");
    EXPECT_EQ(failed.at("reloads"), health.at("reloads").get<int>() + 1);
    EXPECT_EQ(failed.at("data_version"), kBuildB + 86400);
}

// Once the checksum key is deleted, only the row counts are checked. B loads with a log line
// saying so. A with every range above id 10 deleted fails, because 10 ranges do not match the 302
// its import wrote, and B stays served.
TEST_F(ReloadTest, AFileOfAnImportWithoutAChecksumIsHeldToItsRowCounts)
{
    import("b.ipdb");
    runSql(db, "DELETE FROM meta WHERE key = 'checksum'");
    ASSERT_EQ(reloader->reload(), DataReloader::Outcome::Reloaded) << log;
    EXPECT_NE(log.find("its row counts were checked, not each row"), std::string::npos) << log;
    EXPECT_EQ(servedVersion(*service), kBuildB);

    import("a.ipdb");
    runSql(db, "DELETE FROM meta WHERE key = 'checksum'; DELETE FROM ip_range WHERE id > 10");
    EXPECT_EQ(reloader->reload(), DataReloader::Outcome::Failed) << log;
    EXPECT_NE(log.find("it holds 10 IPv4 ranges where its import wrote 302"), std::string::npos) << log;
    EXPECT_EQ(servedVersion(*service), kBuildB);
}

// A second connection holds an exclusive transaction, so every try fails. The log names the next
// try and the total, and must never call the file something other than a zelvora-server database.
// A thread then rolls back after 1.5 s while the reload is still trying; a later try loads B, and
// the log shows the wait.
TEST_F(ReloadTest, ALockedFileIsSaidToBeLockedAndTriedAgain)
{
    import("b.ipdb");
    zelvora::server::sqlite::Connection other(db, SQLITE_OPEN_READWRITE);
    zelvora::server::sqlite::exec(other.get(), "BEGIN EXCLUSIVE");

    // Locked throughout: every try fails, and the log says why.
    EXPECT_EQ(reloader->reload(), DataReloader::Outcome::Failed);
    EXPECT_EQ(servedVersion(*service), kBuildA);
    EXPECT_NE(log.find("z.db is locked by another process; the reload is tried again in 0.1 s (try 2 of 3)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("is locked by another process, 3 tries; send SIGHUP to try again"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("not a zelvora-server database"), std::string::npos) << log;

    // Let go during the reload: a later try loads the file.
    log.clear();
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        zelvora::server::sqlite::exec(other.get(), "ROLLBACK");
    });
    EXPECT_EQ(reloader->reload(), DataReloader::Outcome::Reloaded) << log;
    release.join();
    EXPECT_NE(log.find("is locked by another process; the reload is tried again"), std::string::npos) << log;
    EXPECT_EQ(servedVersion(*service), kBuildB);

    // At the start, the same.
    zelvora::server::sqlite::exec(other.get(), "BEGIN EXCLUSIVE");
    // loadData at start takes its own LockRetry of two tries 50 ms apart. It throws DatabaseLocked
    // naming the file and the count of tries, and logs the wait before the last try. If it returns
    // instead, the test fails.
    std::string startLog;
    try {
        loadData(db, LockRetry {2, std::chrono::milliseconds(50)},
                 [&](const std::string& line) { startLog += line + "\n"; });
        ADD_FAILURE() << "loaded a locked file";
    } catch (const DatabaseLocked& e) {
        EXPECT_NE(std::string(e.what()).find("z.db is locked by another process"), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("tried 2 times"), std::string::npos) << e.what();
    }
    EXPECT_NE(startLog.find("trying again in 0.05 s (try 2 of 2)"), std::string::npos) << startLog;
    // Ends the exclusive transaction before the other connection goes out of scope.
    zelvora::server::sqlite::exec(other.get(), "ROLLBACK");
}
