// Zelvora2007 query server tests
// SPDX-License-Identifier: MIT

#include "AllocationTable.h"
#include "DataReloader.h"
#include "Database.h"
#include "Importer.h"
#include "IpdbBuilder.h"
#include "QueryService.h"
#include "Sqlite.h"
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

Response get(QueryService& service, const std::string& target)
{
    Request request;
    request.method = "GET";
    request.target = target;
    request.peer = NetAddress::parse("203.0.113.9").value();
    return service.handle(request);
}

int64_t servedVersion(QueryService& service)
{
    return nlohmann::json::parse(get(service, "/healthz").body).at("data_version").get<int64_t>();
}

// A database of build A served the way the server serves it, and the
// files to put in its place.
class ReloadTest : public ::testing::Test
{
protected:
    ReloadTest()
    {
        zelvora::server::test::writeFile(dir.file("a.ipdb"), ipdb(kBuildA, 300, "Aland"));
        zelvora::server::test::writeFile(dir.file("b.ipdb"), ipdb(kBuildB, 500, "Borduria"));
        import("a.ipdb");
        LoadedData data = loadData(db);
        service = std::make_unique<QueryService>(data.table, data.database, ServiceOptions {});
        reloader = std::make_unique<DataReloader>(*service, db, data.file,
                                                  [this](const std::string& line) { log += line + "\n"; });
    }

    void import(const std::string& ipdbName)
    {
        importIpdb(dir.file(ipdbName), db, [](const std::string&) {});
    }

    zelvora::server::test::TestDir dir;
    const std::string db = dir.file("z.db");
    std::unique_ptr<QueryService> service;
    std::unique_ptr<DataReloader> reloader;
    std::string log;
};

} // namespace

TEST_F(ReloadTest, RequestsInFlightFinishOnTheirDataWhichIsFreedAfterTheLast)
{
    // Fills A's place cache, which must not answer for B.
    EXPECT_NE(get(*service, "/cgi-bin/getiplist.asp?qtype=1&qstr=Aland&charset=utf-8").body.find("[300-"),
              std::string::npos);
    std::shared_ptr<const DataGeneration> inFlight = service->generation();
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

TEST_F(ReloadTest, RequestsDuringReloadsSeeOneWholeTable)
{
    // Pages, lookups and place names from several threads while the data
    // flips between A and B; every reply must come from one of them.
    std::atomic<bool> done = false;
    std::atomic<int> bad = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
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
    done = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(servedVersion(*service), kBuildA);
}

TEST_F(ReloadTest, AFileThatCannotBeLoadedLeavesTheOldDataServed)
{
    const auto writeText = [](const std::string& path, const std::string& text) {
        zelvora::server::test::writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
    };
    const auto setMeta = [](const std::string& path, const std::string& sql) {
        zelvora::server::sqlite::Connection c(path, SQLITE_OPEN_READWRITE);
        zelvora::server::sqlite::exec(c.get(), sql.c_str());
    };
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
             setMeta(db,
                     "UPDATE meta SET value = 1 WHERE key = 'data_version'; UPDATE ip_range SET id = 1000000 "
                     "WHERE id = 2");
         },
         "damaged"},
    };
    for (const Case& c : cases) {
        import("b.ipdb");
        c.spoil(db);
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

TEST_F(ReloadTest, TheSameDataIsNotLoadedAgainButCountsGoIntoTheNewFile)
{
    const auto generation = service->generation();
    EXPECT_EQ(reloader->reload(), DataReloader::Outcome::Unchanged);
    EXPECT_NE(log.find("nothing to do"), std::string::npos) << log;

    // Imported again: another file of the same data, while the server
    // counted in the old one after the import had copied its count.
    EXPECT_EQ(get(*service, "/speedtest/SPDTSTCNT.ASP").body, "[1]\r\n");
    import("a.ipdb");
    EXPECT_EQ(get(*service, "/speedtest/SPDTSTCNT.ASP").body, "[2]\r\n");
    EXPECT_EQ(reloader->reload(), DataReloader::Outcome::Unchanged);
    EXPECT_EQ(service->generation(), generation);
    EXPECT_EQ(get(*service, "/speedtest/SPDTSTCNT.ASP").body, "[3]\r\n");
    EXPECT_EQ(Database(db).speedTestCount(), 3);
}

TEST_F(ReloadTest, TheCounterKeepsCountingInTheLiveFile)
{
    for (int i = 0; i < 3; ++i)
        get(*service, "/speedtest/SPDTSTCNT.ASP");
    import("b.ipdb"); // copies 3
    for (int i = 0; i < 2; ++i)
        get(*service, "/speedtest/SPDTSTCNT.ASP"); // into the replaced file until the reload
    ASSERT_EQ(reloader->reload(), DataReloader::Outcome::Reloaded) << log;
    EXPECT_EQ(get(*service, "/speedtest/SPDTSTCNT.ASP").body, "[6]\r\n");
    EXPECT_EQ(Database(db).speedTestCount(), 6);
}

TEST_F(ReloadTest, ACounterSharedWithOtherServersIsNeverReplacedByAReload)
{
    struct SharedCounter : SpeedTestCounter
    {
        int64_t value = 100;
        int64_t incrementSpeedTestCount() override { return ++value; }
    } shared;
    LoadedData data = loadData(db);
    QueryService copy(data.table, data.database, ServiceOptions {}, nullptr, nullptr, &shared);
    DataReloader copyReloader(copy, db, data.file, [this](const std::string& line) { log += line + "\n"; });
    data = {};

    EXPECT_EQ(get(copy, "/speedtest/SPDTSTCNT.ASP").body, "[101]\r\n");
    import("a.ipdb"); // the same data in a new file
    EXPECT_EQ(copyReloader.reload(), DataReloader::Outcome::Unchanged) << log;
    EXPECT_EQ(get(copy, "/speedtest/SPDTSTCNT.ASP").body, "[102]\r\n");
    import("b.ipdb");
    ASSERT_EQ(copyReloader.reload(), DataReloader::Outcome::Reloaded) << log;
    EXPECT_EQ(servedVersion(copy), kBuildB);
    EXPECT_EQ(get(copy, "/speedtest/SPDTSTCNT.ASP").body, "[103]\r\n");
    EXPECT_EQ(Database(db).speedTestCount(), 0);
    EXPECT_EQ(log.find("speed tests"), std::string::npos) << log;
}

TEST_F(ReloadTest, AReloadAskedForDuringOneServesTheLastFile)
{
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
