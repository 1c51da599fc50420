// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

#include "QueryService.h"

#include "AllocationTable.h"
#include "Database.h"
#include "Importer.h"
#include "IpdbBuilder.h"
#include "MessageBoard.h"
#include "Protocol.h"
#include "ReservedCounter.h"
#include "Routes.h"
#include "TableCounter.h"
#include "TestDir.h"
#include "common/Gbk.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

using namespace zelvora::common;
using namespace zelvora::server;

namespace {

// Shared by sampleTable and idsWithPlaces. At 50 rows per page it makes three pages, and the last
// holds 20 rows.
constexpr size_t kRows = 120;

// 120 ranges over the whole IPv4 space; row i (ID i + 1) has place i % 6.
TableData sampleTable()
{
    // Zone 0 is the empty string, and the places pairs hold indexes into zones. Place 4, {0,0},
    // gives rows whose two columns are both empty. Zone 9 carries a quote, '%', '_' and ';' so the
    // search tests can check that these are taken literally.
    TableData table;
    table.dataVersion = 1789565555;
    table.zones = {"",           "中国 北京",
                   "电信",       "中国 上海",
                   "联通",       "美国 加利福尼亚州",
                   "Google LLC", "a'b 公司",
                   "测试",       "' OR 1=1 -- 100% net_work;"};
    const std::pair<uint32_t, uint32_t> places[] = {{1, 2}, {3, 4}, {5, 6}, {1, 7}, {0, 0}, {8, 9}};
    for (size_t i = 0; i < kRows; ++i) {
        const uint32_t first = uint32_t((uint64_t(i) << 32) / kRows);
        const uint32_t last = uint32_t(((uint64_t(i + 1) << 32) / kRows) - 1);
        table.rows.push_back({first, last, places[i % 6].first, places[i % 6].second});
    }
    const auto v6 = [](const char* text) { return NetAddress::parse(text)->bytes(); };
    // The two IPv6 ranges reuse the zone pairs of places 0 and 5, which lets IPv6 lookups be
    // checked against the same texts as IPv4 ones.
    table.rows6.push_back({v6("2001:db8:1::"), v6("2001:db8:1:ffff:ffff:ffff:ffff:ffff"), 1, 2});
    table.rows6.push_back({v6("240e::"), v6("240e:fff:ffff:ffff:ffff:ffff:ffff:ffff"), 8, 9});
    return table;
}

// One page reply split into its parts: the first line, the data lines and the last line.
struct Reply
{
    std::string header;
    std::vector<std::string> lines; // data lines, UTF-8
    std::string closing;
};

// Splits a page reply, checking the framing the client relies on.
Reply splitPage(const Response& response)
{
    // The framing under test is a 200 status, a GBK content type, a body that decodes as strict
    // GBK, and CR LF ending every line, the last one included. The first line must also be
    // repeated as the last. Fewer than two lines is recorded as a failure, and an empty Reply is
    // returned.
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.contentType, "text/plain; charset=GBK");
    const auto utf8 = gbkToUtf8(response.body, OnInvalid::Fail);
    EXPECT_TRUE(utf8) << "reply is not GBK";
    std::vector<std::string> lines;
    const std::string text = utf8.value_or("");
    std::string_view rest = text;
    EXPECT_TRUE(rest.ends_with("\r\n")) << "last line lacks CR LF";
    while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        // A tail without CR LF is still kept as a line, so the checks below can report it.
        if (end == std::string_view::npos) {
            lines.emplace_back(rest);
            break;
        }
        lines.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + 2);
    }
    for (const auto& line : lines)
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line break in " << line;
    Reply reply;
    if (lines.size() < 2) {
        ADD_FAILURE() << "reply has fewer than two lines";
        return reply;
    }
    reply.header = lines.front();
    reply.closing = lines.back();
    reply.lines.assign(lines.begin() + 1, lines.end() - 1);
    EXPECT_EQ(reply.header, reply.closing);
    return reply;
}

// The ID is taken from the digits before the first '*'. stoi throws on a line that does not start
// with a number.
std::vector<int> idsOf(const Reply& reply)
{
    std::vector<int> ids;
    for (const std::string& line : reply.lines)
        ids.push_back(std::stoi(line.substr(0, line.find('*'))));
    return ids;
}

// IDs are listed in ascending order for rows whose place index, i % 6, is in the list. For
// example, {0, 3} gives 1, 4, 7, 10 and so on, 40 IDs in all.
std::vector<int> idsWithPlaces(std::initializer_list<size_t> places)
{
    std::vector<int> ids;
    for (size_t i = 0; i < kRows; ++i) {
        if (std::find(places.begin(), places.end(), i % 6) != places.end())
            ids.push_back(int(i + 1));
    }
    return ids;
}

class QueryServiceTest : public ::testing::Test
{
protected:
    // The members are built in declaration order, table before service. The service gets no
    // speed-test counter.
    QueryServiceTest()
        : table(sampleTable())
        , service(table, nullptr, options())
    {
    }

    static ServiceOptions options()
    {
        ServiceOptions o;
        o.speedTestBytes = 1000;
        o.trustedProxies = {NetRange::parse("10.0.0.0/8").value(), NetRange::parse("192.0.2.1").value()};
        o.feedbackMail = "ops@ip.example";
        return o;
    }

    // The default peer is in neither trusted range, so a forwarded header sent with it is ignored.
    Response get(const std::string& target, const char* peer = "203.0.113.9", const char* forwardedFor = "")
    {
        Request request;
        request.method = "GET";
        request.target = target;
        request.peer = NetAddress::parse(peer).value();
        request.forwardedFor = forwardedFor;
        return service.handle(request);
    }

    // Every getiplist page goes through the framing checks of splitPage.
    Reply page(const std::string& query) { return splitPage(get("/cgi-bin/getiplist.asp?" + query)); }

    AllocationTable table;
    Routes service;
};

} // namespace

// The header is [rows-pages-page-rows per page]. Row index 4 (ID 5) has place 4, whose zones are
// both empty, so its line ends in "**".
TEST_F(QueryServiceTest, PagesThroughTheWholeTable)
{
    const Reply first = page("PageNum=1&PageLine=50&qtype=0");
    EXPECT_EQ(first.header, "[120-3-1-50]");
    ASSERT_EQ(first.lines.size(), 50u);
    EXPECT_EQ(first.lines[0], "1*0.0.0.0*2.34.34.33*中国 北京*电信");
    EXPECT_EQ(first.lines[1], "2*2.34.34.34*4.68.68.67*中国 上海*联通");
    EXPECT_EQ(first.lines[4], "5*8.136.136.136*10.170.170.169**");

    const Reply last = page("PageNum=3&PageLine=50&qtype=0");
    EXPECT_EQ(last.header, "[120-3-3-50]");
    ASSERT_EQ(last.lines.size(), 20u);
    EXPECT_EQ(last.lines.back(), "120*253.221.221.221*255.255.255.255*测试*' OR 1=1 -- 100% net_work;");

    // The bytes themselves: GBK, CR LF after every line.
    const Response raw = get("/cgi-bin/getiplist.asp?PageNum=1&PageLine=1&qtype=0");
    // With one row per page the table has 120 pages. The expected bytes are the GBK form of the
    // first line's zones.
    EXPECT_EQ(raw.body,
              "[120-120-1-1]\r\n1*0.0.0.0*2.34.34.33*\xD6\xD0\xB9\xFA \xB1\xB1\xBE\xA9*\xB5\xE7\xD0\xC5\r\n"
              "[120-120-1-1]\r\n");
}

// A page past the end gives the last page, and an invalid page number gives page 1. Rows per page
// that are invalid or out of range fall back to 50, and a missing PageLine does the same. At 7 per
// page, ceil(120 / 7) = 18 pages. Page 3 starts at ID 2 * 7 + 1 = 15, and page 18 holds ID 120
// alone, since 17 * 7 = 119.
TEST_F(QueryServiceTest, ClampsPageNumberAndRowsPerPage)
{
    const struct
    {
        const char* query;
        const char* header;
        int firstId;
        size_t rows;
    } cases[] = {
        {"PageNum=4&PageLine=50", "[120-3-3-50]", 101, 20},
        {"PageNum=999999999999999999999&PageLine=50", "[120-3-3-50]", 101, 20},
        {"PageNum=0&PageLine=50", "[120-3-1-50]", 1, 50},
        {"PageNum=-2&PageLine=50", "[120-3-1-50]", 1, 50},
        {"PageNum=x&PageLine=50", "[120-3-1-50]", 1, 50},
        {"PageNum=2&PageLine=0", "[120-3-2-50]", 51, 50},
        {"PageNum=2&PageLine=1001", "[120-3-2-50]", 51, 50},
        {"PageNum=2&PageLine=-50", "[120-3-2-50]", 51, 50},
        {"PageNum=2&PageLine=abc", "[120-3-2-50]", 51, 50},
        {"PageNum=2", "[120-3-2-50]", 51, 50},
        {"PageNum=2&PageLine=1000", "[120-1-1-1000]", 1, 120},
        {"PageNum=3&PageLine=7", "[120-18-3-7]", 15, 7},
        {"PageNum=18&PageLine=7", "[120-18-18-7]", 120, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const Reply reply = page(std::string(c.query) + "&qtype=0");
        EXPECT_EQ(reply.header, c.header);
        ASSERT_EQ(reply.lines.size(), c.rows);
        EXPECT_EQ(idsOf(reply).front(), c.firstId);
    }
}

// The same name sent as UTF-8 with charset=utf-8 or as bare GBK must give the same bytes. The name
// is zone 1, which is used by places 0 and 3, so it matches 40 rows: six pages of 7, the last
// holding 5. The pages together must give each matching ID once, in order.
TEST_F(QueryServiceTest, PagesThroughThePlaceNameResults)
{
    // A UTF-8 name is read as one only when the request says so.
    const std::string utf8
        = get("/cgi-bin/getiplist.asp?PageNum=1&PageLine=50&qtype=1&qstr=%E5%8C%97%E4%BA%AC&charset=utf-8")
              .body;
    const std::string gbk
        = get("/cgi-bin/getiplist.asp?PageNum=1&PageLine=50&qtype=1&qstr=%B1%B1%BE%A9").body;
    EXPECT_EQ(utf8, gbk);

    std::vector<int> seen;
    for (int pageNo = 1; pageNo <= 6; ++pageNo) {
        const Reply reply
            = page("PageNum=" + std::to_string(pageNo) + "&PageLine=7&qtype=1&qstr=%B1%B1%BE%A9");
        EXPECT_EQ(reply.header, "[40-6-" + std::to_string(pageNo) + "-7]");
        const auto ids = idsOf(reply);
        seen.insert(seen.end(), ids.begin(), ids.end());
    }
    EXPECT_EQ(seen, idsWithPlaces({0, 3}));
    // Past the last page: the last page.
    EXPECT_EQ(page("PageNum=60&PageLine=7&qtype=1&qstr=%B1%B1%BE%A9").header, "[40-6-6-7]");
    // The second match is ID 4, place 3, which pairs zone 1 with zone 7 and shows the apostrophe
    // unescaped.
    EXPECT_EQ(page("PageNum=1&PageLine=7&qtype=1&qstr=%B1%B1%BE%A9").lines[1],
              "4*6.102.102.102*8.136.136.135*中国 北京*a'b 公司");
}

// A name matches as a substring of a single zone, without regard to case. '%', '_' and ';' are
// literal, so each of them finds only zone 9. A text that spans zone1 and zone2 finds nothing. '*'
// and CR LF also find nothing, because they appear in no zone.
TEST_F(QueryServiceTest, PlaceNamesMatchOnlyThemselves)
{
    const struct
    {
        const char* qstr;
        std::vector<int> ids;
    } cases[] = {
        {"a''b", idsWithPlaces({3})},
        {"a%27%27b", idsWithPlaces({3})},
        {"%27%27%20OR%201=1%20--", idsWithPlaces({5})},
        {"%25", idsWithPlaces({5})},
        {"_", idsWithPlaces({5})},
        {"%3B", idsWithPlaces({5})},
        {"GOOGLE", idsWithPlaces({2})},
        {"gOoGlE%20llc", idsWithPlaces({2})},
        {"%B1%B1%BE%A9%20%B5%E7%D0%C5", {}}, // 北京 电信 spans two zones
        {"*", {}},
        {"%0D%0A", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qstr);
        const Reply reply = page(std::string("PageNum=1&PageLine=1000&qtype=1&qstr=") + c.qstr);
        EXPECT_EQ(idsOf(reply), c.ids);
    }
}

// An empty result gives 0 rows, 0 pages and page 0, but keeps the rows-per-page value. Every one
// of these cases gives it: no match, an empty or absent qstr, bytes that are not GBK, or a page
// number given with no match. PageLine=0 still falls back to 50. An unknown charset gives 400
// instead of an empty page.
TEST_F(QueryServiceTest, AnEmptyResultCarriesPageNumberZero)
{
    for (const char* query : {"qtype=1&qstr=%D5%D2%B2%BB%B5%BD", "qtype=1&qstr=", "qtype=1",
                              "qtype=1&qstr=%FF%FF", "PageNum=5&qtype=1&qstr=nothing"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(get(std::string("/cgi-bin/getiplist.asp?PageLine=100&") + query).body,
                  "[0-0-0-100]\r\n[0-0-0-100]\r\n");
    }
    EXPECT_EQ(get("/cgi-bin/getiplist.asp?PageLine=0&qtype=1&qstr=zzz").body, "[0-0-0-50]\r\n[0-0-0-50]\r\n");
    EXPECT_EQ(get("/cgi-bin/getiplist.asp?qtype=1&qstr=abc&charset=latin1").status, 400);
}

// getclientip answers two lines: the address in plain form, then zone1 and zone2 joined by a
// space. The brackets are empty when the zones are empty or no range holds the address. IPv6 is
// printed compressed and in lower case. Colons escaped as %3A are decoded. An IPv4-mapped address
// is looked up among the IPv4 rows.
TEST_F(QueryServiceTest, LooksUpTypedAddresses)
{
    const struct
    {
        const char* ip;
        const char* body;
    } cases[] = {
        {"0.0.0.0", "[0.0.0.0]\r\n[中国 北京 电信]\r\n"},
        {"2.34.34.33", "[2.34.34.33]\r\n[中国 北京 电信]\r\n"},
        {"2.34.34.34", "[2.34.34.34]\r\n[中国 上海 联通]\r\n"},
        {"002.034.034.034", "[2.34.34.34]\r\n[中国 上海 联通]\r\n"},
        {"006.102.102.102", "[6.102.102.102]\r\n[中国 北京 a'b 公司]\r\n"},
        {"010.001.043.055", "[10.1.43.55]\r\n[]\r\n"},
        {"8.136.136.136", "[8.136.136.136]\r\n[]\r\n"},
        {"255.255.255.255", "[255.255.255.255]\r\n[测试 ' OR 1=1 -- 100% net_work;]\r\n"},
        {"2001:db8:1::1", "[2001:db8:1::1]\r\n[中国 北京 电信]\r\n"},
        {"2001:0DB8:0001:0:0:0:0:0001", "[2001:db8:1::1]\r\n[中国 北京 电信]\r\n"},
        {"2001%3Adb8%3A1%3A%3Aff", "[2001:db8:1::ff]\r\n[中国 北京 电信]\r\n"},
        {"240e:fff:ffff:ffff:ffff:ffff:ffff:ffff",
         "[240e:fff:ffff:ffff:ffff:ffff:ffff:ffff]\r\n[测试 ' OR 1=1 -- 100% net_work;]\r\n"},
        {"240e:1000::", "[240e:1000::]\r\n[]\r\n"},
        {"2001:db8::1", "[2001:db8::1]\r\n[]\r\n"},
        {"::ffff:2.34.34.34", "[2.34.34.34]\r\n[中国 上海 联通]\r\n"},
    };
    for (const auto& c : cases) {
        const Response response = get(std::string("/cgi-bin/getclientip.asp?IP=") + c.ip);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(gbkToUtf8(response.body, OnInvalid::Fail), c.body) << c.ip;
    }
    // Each of these gets a 400 with no bracketed body. They include a zone suffix, brackets around
    // an IPv6 address, a trailing space, extra or missing parts, and a mapped address with a short
    // IPv4 part.
    for (const char* bad : {"", "1.2.3", "1.2.3.256", "1.2.3.4.5", "0001.2.3.4", "1.2.3.4a", "1.2.3.4%20",
                            "abc", "2001:db8::1::", "fe80::1%25eth0", "::ffff:1.2.3", "%5B2001:db8::1%5D"}) {
        const Response response = get(std::string("/cgi-bin/getclientip.asp?IP=") + bad);
        EXPECT_EQ(response.status, 400) << bad;
        EXPECT_FALSE(response.body.starts_with("[")) << bad;
    }
}

TEST_F(QueryServiceTest, BelievesForwardedForOnlyFromTrustedProxies)
{
    const struct
    {
        const char* peer;
        const char* forwardedFor;
        const char* address;
    } cases[] = {
        {"2.34.34.34", "", "2.34.34.34"},
        {"2.34.34.34", "8.136.136.136", "2.34.34.34"}, // not a proxy of ours
        {"10.0.0.5", "8.136.136.136", "8.136.136.136"}, // our proxy
        {"10.0.0.5", "1.1.1.1, 8.136.136.136, 192.0.2.1", "8.136.136.136"}, // two proxies of ours
        {"10.0.0.5", "1.1.1.1, 8.136.136.136", "8.136.136.136"}, // the client cannot add hops
        {"10.0.0.5", "garbage, 192.0.2.1", "192.0.2.1"},
        {"10.0.0.5", "", "10.0.0.5"},
        {"::ffff:10.0.0.5", "8.136.136.136", "8.136.136.136"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " / " + c.forwardedFor);
        const auto body
            = gbkToUtf8(get("/cgi-bin/getclientip.asp", c.peer, c.forwardedFor).body, OnInvalid::Fail)
                  .value_or("");
        EXPECT_TRUE(body.starts_with("[" + std::string(c.address) + "]\r\n[")) << body;
    }
    // IPv6 peers are looked up among rows6. 2001:db8::1 lies outside 2001:db8:1::/48, so its zones
    // are empty.
    EXPECT_EQ(gbkToUtf8(get("/cgi-bin/getclientip.asp", "2001:db8::1").body, OnInvalid::Fail),
              "[2001:db8::1]\r\n[]\r\n");
    EXPECT_EQ(gbkToUtf8(get("/cgi-bin/getclientip.asp", "2001:db8:1::7").body, OnInvalid::Fail),
              "[2001:db8:1::7]\r\n[中国 北京 电信]\r\n");
}

TEST_F(QueryServiceTest, AnswersTheOtherEndpointsAndRejectsTheRest)
{
    // The speed file comes back as a static body of speedTestBytes bytes, marked no-store.
    const Response speed = get("/speedtest/speed.txt");
    EXPECT_EQ(speed.status, 200);
    ASSERT_NE(speed.staticBody, nullptr);
    EXPECT_EQ(speed.staticBody->size(), 1000u);
    EXPECT_TRUE(speed.noStore);

    // Without a writable database the counter cannot count.
    EXPECT_EQ(get("/speedtest/SPDTSTCNT.ASP").status, 503);

    // The health reply reports the row count, data version and feedback address from the table and
    // the options.
    const Response health = get("/healthz");
    EXPECT_EQ(health.status, 200);
    const auto json = nlohmann::json::parse(health.body);
    EXPECT_EQ(json["rows"], 120);
    EXPECT_EQ(json["data_version"], 1789565555);
    EXPECT_EQ(json["data_date"], "2026-09-16");
    EXPECT_EQ(json["feedback_mail"], "ops@ip.example");

    // Paths are matched exactly and with case, so a different case, a trailing segment or a bare
    // directory all get 404.
    for (const char* target : {"/index.html", "/cgi-bin/", "/CGI-BIN/GETIPLIST.ASP",
                               "/speedtest/spdtstcnt.asp", "/cgi-bin/getiplist.asp/x", "/../etc/passwd"})
        EXPECT_EQ(get(target).status, 404) << target;
    // Adding the prefix makes this target longer than kMaxTargetLength, and that length gets 414.
    EXPECT_EQ(get("/cgi-bin/getiplist.asp?qstr=" + std::string(kMaxTargetLength, 'a')).status, 414);

    Request post;
    post.method = "POST";
    post.target = "/cgi-bin/getiplist.asp";
    // A method other than GET on a page endpoint is refused with 405.
    EXPECT_EQ(service.handle(post).status, 405);
}

// Two ReservedCounter objects on one counter file stand in for two servers that share a database.
// Four threads alternate between them: threads 1 and 3 use a, threads 0 and 2 use b. All 40 counts
// must be distinct, and each thread must see its own values rise.
TEST(SpeedTestCounter, CountsEveryRequestUnderConcurrency)
{
    zelvora::server::test::TestDir dir;
    zelvora::server::test::IpdbBuilder builder;
    builder.add("1.0.0.0/8", zelvora::server::test::record("X"));
    zelvora::server::test::writeFile(dir.file("a.ipdb"), builder.bytes());
    importTable(dir.file("a.ipdb"), dir.file("z.db"), [](const std::string&) {});

    // Two servers on one file, each with several threads.
    const std::string board = MessageBoard::pathBeside(dir.file("z.db"));
    const auto quiet = [](const std::string&) {};
    // The table is loaded from the database the import just wrote.
    AllocationTable table(Database(dir.file("z.db")).load());
    std::set<int64_t> values;
    {
        ReservedCounter first(std::make_unique<CounterFile>(board), 0, quiet);
        ReservedCounter second(std::make_unique<CounterFile>(board), 0, quiet);
        ServiceOptions options;
        // A limit of 0 means no per-address limit, as the next test shows with 100 of 100 counted.
        // The 40 counts here come from one default peer and are never refused.
        options.speedTestsPerMinute = 0;
        Routes a(table, &first, options);
        Routes b(table, &second, options);
        // Each one's first try can meet the other's first write: its writer tries again shortly.
        for (ReservedCounter* counter : {&first, &second}) {
            // Waiting is retried for up to ten seconds in all, so a counter that started late
            // still gets ready before the threads begin.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!counter->waitReady(std::chrono::seconds(10))
                   && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_NE(counter->nextValue(), 0);
        }
        std::mutex mutex;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                Request request;
                request.method = "GET";
                request.target = "/speedtest/SPDTSTCNT.ASP";
                int64_t previous = 0;
                for (int i = 0; i < 10; ++i) {
                    const Response response = (t % 2 ? a : b).handle(request);
                    ASSERT_EQ(response.status, 200) << response.body;
                    // The body is "[N]\r\n". Skipping the '[' lets stoll stop at the ']'.
                    const int64_t value = std::stoll(response.body.substr(1));
                    EXPECT_GT(value, previous);
                    previous = value;
                    // values is shared by every thread, so inserts are serialised.
                    std::lock_guard lock(mutex);
                    EXPECT_TRUE(values.insert(value).second) << value << " given twice";
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    // The inner scope has ended by here, so both counters are destroyed before the file is read.
    EXPECT_EQ(values.size(), 40u);
    // Stopped, the servers left the file at or above every value they gave.
    EXPECT_GE(CounterFile::read(board).value_or(0), *values.rbegin());
}

TEST(SpeedTestCounter, LimitsCountsPerClientAddress)
{
    // This stub counts with an atomic increment, so its value is exactly the number of counts it
    // answered.
    struct Counter : SpeedTestCounter
    {
        std::atomic<int64_t> value = 0;
        int64_t incrementSpeedTestCount() override { return ++value; }
    };
    const AllocationTable table(sampleTable());
    struct Case
    {
        unsigned perMinute;
        int allowed; // of 100 from one address
    };
    for (const Case c : {Case {60, 60}, Case {3, 3}, Case {0, 100}}) {
        Counter counter;
        ServiceOptions options;
        options.speedTestsPerMinute = c.perMinute;
        options.trustedProxies = {NetRange::parse("10.0.0.1").value()};
        Routes service(table, &counter, options);
        const auto count = [&](const char* peer, const char* forwardedFor = "") {
            Request request;
            request.method = "GET";
            request.target = "/speedtest/SPDTSTCNT.ASP";
            request.peer = NetAddress::parse(peer).value();
            request.forwardedFor = forwardedFor;
            return service.handle(request);
        };
        int answered = 0;
        for (int i = 0; i < 100; ++i) {
            // Through the trusted proxy, as the client it names.
            const Response response = i % 2 ? count("203.0.113.9") : count("10.0.0.1", "203.0.113.9");
            if (response.status == 200) {
                ++answered;
                continue;
            }
            EXPECT_EQ(response.status, 429);
            // A refused count gets 429, a 60-second Retry-After and a body that names the limit.
            EXPECT_NE(response.headers.find("Retry-After: 60\r\n"), std::string::npos);
            EXPECT_EQ(response.body,
                      "Too Many Requests: an address may count " + std::to_string(c.perMinute)
                          + " speed tests a minute\r\n");
        }
        EXPECT_EQ(answered, c.allowed) << c.perMinute;
        // No value is used up by a refused count, and other addresses count on.
        EXPECT_EQ(count("198.51.100.7").body, "[" + std::to_string(c.allowed + 1) + "]\r\n") << c.perMinute;
    }
}
