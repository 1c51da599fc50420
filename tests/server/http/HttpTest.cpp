// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

#include "IpdbBuilder.h"
#include "ServerProcess.h"
#include "TestDir.h"
#include "common/Gbk.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <thread>

using namespace zelvora::common;
using namespace zelvora::server;
using namespace zelvora::server::test;

namespace {

// Path of the server binary, fixed at build time; every Program in these tests runs it, either to
// serve or with a subcommand such as import.
const std::string kServer = ZELVORA_SERVER_EXE;

// Each test gets its own TestDir holding a database imported from a four-range ipdb (two IPv4
// ranges, two IPv6 ranges). start() then serves that database, so tests never share files or
// ports.
class HttpTest : public ::testing::Test
{
protected:
    // A fatal ASSERT failure here makes gtest skip the test body, and the import's output is
    // printed to show why.
    void SetUp() override
    {
        IpdbBuilder builder;
        // Fields are given in record order. The lookups below show the first two joined as zone1
        // ("中国 北京") and the last as zone2 and isp ("电信").
        builder.add("1.2.3.0/24", record("中国", "北京", "北京", "", "", "电信"));
        builder.add("8.8.8.0/24",
                    record("美国", "加利福尼亚州", "圣克拉拉", "山景城", "", "谷歌公司DNS服务器"));
        // A record with a single field. The bulk JSON test expects this text as both zone1 and
        // country, with every other field empty.
        builder.add6("::1/128", record("本机地址"));
        builder.add6("2001:4860::/32", record("美国", "", "", "", "", "谷歌公司"));
        writeFile(dir.file("small.ipdb"), builder.bytes());
        // Converts small.ipdb into z.db. The directory listings checked later show that an import
        // also leaves z.db.index beside it.
        Program import({kServer, "import", dir.file("small.ipdb"), "--db", dir.file("z.db")});
        ASSERT_EQ(import.wait(), 0) << import.output();
    }

    // Port 0 lets the system pick a free port, which is read back from the server's "listening on
    // " line. Extra arguments come after the defaults, and the dual-stack test relies on its own
    // --listen replacing the default one.
    std::unique_ptr<Program> start(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args
            = {kServer, "--db", dir.file("z.db"), "--listen", "127.0.0.1:0", "--threads", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        // access.log is handed to Program as a second argument; the first test reads the
        // access-log lines back from that file.
        auto server = std::make_unique<Program>(args, dir.file("access.log"));
        // waitForLine blocks until the server prints the line, so no request is sent before it
        // listens. port is reset on every call, which keeps it right after a restart.
        port = portOf(server->waitForLine("listening on "));
        return server;
    }

    TestDir dir;
    int port = 0;
};

} // namespace

// Every request goes over one HttpConnection, so each reply must leave the connection open and
// correctly framed for the next one.
TEST_F(HttpTest, ServesEveryEndpointOnOneKeptAliveConnection)
{
    // "5K" means 5 × 1024 = 5120 bytes, the size checked on the speed file below.
    auto server = start({"--speedtest-bytes", "5K", "--access-log"});
    HttpConnection http(port);

    const HttpReply page = http.get("/cgi-bin/getiplist.asp?PageNum=1&PageLine=50&qtype=1&qstr=%B1%B1%BE%A9");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers.at("content-type"), "text/plain; charset=GBK");
    // OnInvalid::Fail makes the conversion fail on any byte sequence that is not valid GBK, so a
    // wrongly encoded body cannot pass.
    EXPECT_EQ(gbkToUtf8(page.body, OnInvalid::Fail),
              "[1-1-1-50]\r\n2*1.2.3.0*1.2.3.255*中国 北京*电信\r\n[1-1-1-50]\r\n");

    // Zero-padded octets are accepted, and the address is echoed back in normalised form as
    // 8.8.8.8.
    const HttpReply lookup = http.get("/cgi-bin/getclientip.asp?IP=008.008.008.008");
    EXPECT_EQ(gbkToUtf8(lookup.body, OnInvalid::Fail),
              "[8.8.8.8]\r\n[美国 加利福尼亚州 圣克拉拉 山景城 谷歌公司DNS服务器]\r\n");
    EXPECT_EQ(gbkToUtf8(http.get("/cgi-bin/getclientip.asp").body, OnInvalid::Fail), "[127.0.0.1]\r\n[]\r\n");

    const HttpReply speed = http.get("/speedtest/speed.txt");
    EXPECT_EQ(speed.body.size(), 5120u);
    EXPECT_NE(speed.headers.at("cache-control").find("no-store"), std::string::npos);
    // HEAD reports the same length as GET but sends no body; the access log below records it with
    // 0 bytes.
    EXPECT_EQ(http.get("/speedtest/speed.txt", "HEAD").headers.at("content-length"), "5120");

    // The counter rises by one on each request: 1, then 2. After a restart it continues at 3.
    EXPECT_EQ(http.get("/speedtest/SPDTSTCNT.ASP").body, "[1]\r\n");
    EXPECT_EQ(http.get("/speedtest/SPDTSTCNT.ASP").body, "[2]\r\n");
    EXPECT_EQ(http.get("/nothing/here").status, 404);
    // An address with only three octets is refused with 400 instead of being looked up.
    EXPECT_EQ(http.get("/cgi-bin/getclientip.asp?IP=1.2.3").status, 400);
    EXPECT_EQ(http.get("/healthz").status, 200);

    // Far over any sane length the library refuses the line itself.
    for (size_t length : {size_t(9000), size_t(100000)}) {
        // Each length gets a fresh connection, so one refusal cannot affect the next.
        HttpConnection other(port);
        other.send("GET", "/cgi-bin/getiplist.asp?qstr=" + std::string(length, 'a'));
        EXPECT_EQ(other.readHead().status, 414) << length;
    }

    // A clean stop on SIGTERM must exit with status 0.
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait(), 0) << server->output();
    // A line per request: time, peer, method, target, status, bytes, duration.
    const std::string log = readFile(dir.file("access.log"));
    // The leading space anchors the match after the time field. The byte count is the body
    // actually sent: 5120 for GET and 0 for HEAD.
    EXPECT_NE(log.find(" 127.0.0.1 GET /speedtest/speed.txt 200 5120 "), std::string::npos) << log;
    EXPECT_NE(log.find(" 127.0.0.1 HEAD /speedtest/speed.txt 200 0 "), std::string::npos) << log;

    // The counter lives in the database.
    server = start();
    // The restarted server is a new process on a new port, so the value 3 can only come from the
    // stored count.
    EXPECT_EQ(HttpConnection(port).get("/speedtest/SPDTSTCNT.ASP").body, "[3]\r\n");
}

TEST_F(HttpTest, LooksUpClientsOverIPv6AndIPv4OnADualStackListener)
{
    // [::]:0 accepts both protocols. Later the same server is reached over ::1 and over IPv4.
    auto server = start({"--listen", "[::]:0"});
    // Connecting from ::1 makes the peer match the ::1/128 record.
    HttpConnection overIPv6(port, "::1");
    EXPECT_EQ(gbkToUtf8(overIPv6.get("/cgi-bin/getclientip.asp").body, OnInvalid::Fail),
              "[::1]\r\n[本机地址]\r\n");
    // The full uncompressed IPv6 form is accepted and echoed in compressed form, with the zero run
    // written as "::".
    const HttpReply typed = overIPv6.get("/cgi-bin/getclientip.asp?IP=2001:4860:4860:0:0:0:0:8888");
    EXPECT_EQ(typed.headers.at("content-type"), "text/plain; charset=GBK");
    EXPECT_EQ(gbkToUtf8(typed.body, OnInvalid::Fail), "[2001:4860:4860::8888]\r\n[美国 谷歌公司]\r\n");
    // The client's own form of IPv4, over either protocol.
    EXPECT_EQ(gbkToUtf8(overIPv6.get("/cgi-bin/getclientip.asp?IP=008.008.008.008").body, OnInvalid::Fail),
              "[8.8.8.8]\r\n[美国 加利福尼亚州 圣克拉拉 山景城 谷歌公司DNS服务器]\r\n");
    HttpConnection overIPv4(port);
    EXPECT_EQ(gbkToUtf8(overIPv4.get("/cgi-bin/getclientip.asp").body, OnInvalid::Fail),
              "[127.0.0.1]\r\n[]\r\n");
}

TEST_F(HttpTest, LooksUpBulkBodiesOfUpTo8MiBOnlyAtTheApi)
{
    auto server = start();
    HttpConnection http(port);
    // Sends the head and body separately, then reads the reply body by its content-length. An
    // empty type leaves out the Content-Type header.
    const auto post = [&](const std::string& target, const std::string& body, const std::string& type) {
        http.send("POST", target,
                  "Content-Length: " + std::to_string(body.size()) + "\r\n"
                      + (type.empty() ? "" : "Content-Type: " + type + "\r\n"));
        http.sendRaw(body);
        HttpReply reply = http.readHead();
        reply.body = http.readBody(std::stoul(reply.headers.at("content-length")));
        return reply;
    };

    // 100,000 lines, padded to take the body past the 64 KiB the server
    // reads for any other request.
    std::string lines;
    for (int i = 0; i < 100000; ++i)
        lines += (i % 2 ? "8.8.8." + std::to_string(i % 256) : "2001:4860::" + std::to_string(i % 10000))
            + "\r\n";
    const HttpReply bulk = post("/api/v1/lookup", lines, "text/plain; charset=utf-8");
    ASSERT_EQ(bulk.status, 200) << bulk.body.substr(0, 200);
    EXPECT_EQ(bulk.headers.at("content-type"), "application/json; charset=utf-8");
    // This is the same number that --version prints next to the database's data in a later test.
    EXPECT_EQ(bulk.headers.at("x-data-version"), "1789565555");
    // One entry a line: read a few of them.
    std::vector<std::string_view> entries;
    // Each reply line holds one JSON entry. The first line opens with '[', and each line ends with
    // ',' or, on the last line, ']'; the loop strips these so every entry parses alone.
    for (std::string_view rest(bulk.body); !rest.empty();) {
        const size_t end = rest.find('\n');
        std::string_view entry = rest.substr(0, end);
        entry.remove_prefix(entry.front() == '[' ? 1 : 0);
        entry.remove_suffix(entry.back() == ',' || entry.back() == ']' ? 1 : 0);
        entries.push_back(entry);
        rest.remove_prefix(end + 1);
    }
    // One entry per input line, in input order. This includes the lines that are in no range.
    ASSERT_EQ(entries.size(), 100000u);
    EXPECT_EQ(nlohmann::json::parse(entries[1]).at("zone2"), "圣克拉拉 山景城 谷歌公司DNS服务器");
    EXPECT_EQ(nlohmann::json::parse(entries[99998]).at("input"), "2001:4860::9998");
    EXPECT_EQ(nlohmann::json::parse(entries[99998]).at("country"), "美国");

    const HttpReply array = post("/api/v1/lookup", R"(["::1", "8.8.4.4", "1.2.3.4"])", "application/json");
    EXPECT_EQ(nlohmann::json::parse(array.body),
              nlohmann::json::parse(
                  R"([{"input":"::1","address":"::1","version":6,"first":"::1","last":"::1",)"
                  R"("zone1":"本机地址","zone2":"","country":"本机地址","region":"","city":"",)"
                  R"("district":"","owner":"","isp":"","country_code":"CN","continent_code":"AS"},)"
                  R"({"input":"8.8.4.4","error":"not_found","message":"数据中没有包含这个地址的IP段"},)"
                  R"({"input":"1.2.3.4","address":"1.2.3.4","version":4,"first":"1.2.3.0",)"
                  R"("last":"1.2.3.255","zone1":"中国 北京","zone2":"电信","country":"中国",)"
                  R"("region":"北京","city":"北京","district":"","owner":"","isp":"电信",)"
                  R"("country_code":"CN","continent_code":"AS"}])"));
    // A JSON object is not an array of addresses, so the whole request is refused with bad_json.
    const HttpReply bad = post("/api/v1/lookup", R"({"ip":"::1"})", "application/json");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(nlohmann::json::parse(bad.body).at("error"), "bad_json");
    const HttpReply one = http.get("/api/v1/ip/2001:4860::1");
    EXPECT_EQ(one.status, 200);
    EXPECT_EQ(nlohmann::json::parse(one.body).at("data_date"), "2026-09-16");

    // Other paths keep their limits: 64 KiB refused from the head.
    {
        HttpConnection other(port);
        // The head alone claims 100000 bytes, over the 64 KiB limit for this path. The refusal
        // comes before any body is sent.
        other.send("POST", "/api/v1/ip/1.2.3.4", "Content-Length: 100000\r\n");
        EXPECT_EQ(other.readHead().status, 413);
    }
    // Over 8 MiB: refused from the head, as JSON, and the connection closed.
    http.send("POST", "/api/v1/lookup", "Content-Length: " + std::to_string((8 << 20) + 1) + "\r\n");
    const HttpReply tooLarge = http.readHead();
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.headers.at("connection"), "close");
    EXPECT_EQ(nlohmann::json::parse(http.readToEnd()).at("error"), "too_large");
    // 8 MiB exactly is taken, here as one long line that is no address.
    HttpConnection again(port);
    again.send("POST", "/api/v1/lookup", "Content-Length: " + std::to_string(8 << 20) + "\r\n");
    // 8 MiB of 'a' with no line break is a single input line. It is accepted at exactly the limit
    // and answered with bad_address, not refused for its size.
    again.sendRaw(std::string(8 << 20, 'a'));
    const HttpReply longLine = again.readHead();
    EXPECT_EQ(longLine.status, 200);
    EXPECT_EQ(nlohmann::json::parse(again.readBody(std::stoul(longLine.headers.at("content-length"))))[0].at(
                  "error"),
              "bad_address");
}

TEST_F(HttpTest, DecodesChunkedBulkBodiesAsClientsOfUnknownLengthSendThem)
{
    auto server = start();
    // The lines end in a bare "\n", unlike the CRLF lines of the previous test, and every IPv6
    // line is distinct.
    std::string lines;
    for (int i = 0; i < 3000; ++i)
        lines += (i % 2 ? "8.8.8." + std::to_string(i % 256) : "2001:4860::" + std::to_string(i)) + "\n";
    // The reply to the same lines sent with Content-Length is the reference the chunked reply must
    // equal byte for byte.
    HttpConnection byLength(port);
    byLength.send("POST", "/api/v1/lookup", "Content-Length: " + std::to_string(lines.size()) + "\r\n");
    byLength.sendRaw(lines);
    const HttpReply expected = byLength.readHead();
    const std::string expectedBody = byLength.readBody(std::stoul(expected.headers.at("content-length")));
    ASSERT_EQ(expected.status, 200);

    // Chunks of odd sizes with an extension and a trailer, each sent apart,
    // then a request after it on the same connection.
    HttpConnection http(port);
    http.send("POST", "/api/v1/lookup", "Transfer-Encoding: chunked\r\nContent-Type: text/plain\r\n");
    // Sizes run 1, 10, 37, 118, 361, 1090, …, each three times the last plus 7. The last substr is
    // clipped to what remains, so the hex header uses chunk.size(), not size.
    for (size_t at = 0, size = 1; at < lines.size(); at += size, size = size * 3 + 7) {
        const std::string chunk = lines.substr(at, size);
        char hex[32];
        std::snprintf(hex, sizeof hex, "%zx", chunk.size());
        // Only the first chunk carries an extension after ';', which the decoder must skip.
        http.sendRaw(std::string(hex) + (at == 0 ? ";note=\"first\"" : "") + "\r\n" + chunk + "\r\n");
    }
    // The zero-size last chunk is followed by one trailer field and the blank line that ends the
    // body.
    http.sendRaw("0\r\nX-Checksum: none\r\n\r\n");
    const HttpReply reply = http.readHead();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(http.readBody(std::stoul(reply.headers.at("content-length"))), expectedBody);
    // Succeeds only if decoding consumed exactly the trailer, leaving the connection in step for
    // another request.
    EXPECT_EQ(http.get("/healthz").status, 200);

    // Each refused case pairs its head and body with the expected status; every one must also
    // close its connection.
    const struct
    {
        const char* what;
        std::string headers;
        std::string body;
        int status;
    } refused[] = {
        {"chunked with a length", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "0\r\n\r\n", 400},
        {"another coding", "Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n", 501},
        {"a size that overflows", "Transfer-Encoding: chunked\r\n", "10000000000000000\r\n", 413},
        {"more than the bulk lookup takes", "Transfer-Encoding: chunked\r\n", "800001\r\n", 413},
        {"data longer than its size", "Transfer-Encoding: chunked\r\n", "2\r\nabc\r\n0\r\n\r\n", 400},
    };
    for (const auto& c : refused) {
        HttpConnection bad(port);
        bad.send("POST", "/api/v1/lookup", c.headers);
        bad.sendRaw(c.body);
        const HttpReply answer = bad.readHead();
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.headers.at("connection"), "close") << c.what;
    }
}

TEST_F(HttpTest, FinishesRequestsInProgressWhenStopped)
{
    // "64M" is 64 << 20 bytes, far more than one read, so the download is still in progress when
    // the signal arrives.
    auto server = start({"--speedtest-bytes", "64M"});
    HttpConnection download(port);
    download.send("GET", "/speedtest/speed.txt");
    const HttpReply head = download.readHead();
    ASSERT_EQ(head.headers.at("content-length"), std::to_string(64 << 20));
    // Reading part of the body first ensures the response has begun before SIGTERM is sent.
    EXPECT_EQ(download.readBody(1000).size(), 1000u);

    server->signal(SIGTERM);
    // Waiting for this line ensures the connection attempt below comes after the server has
    // reacted to the signal.
    server->waitForLine("stopping on SIGTERM");
    // Connecting fails with std::system_error once the listener is closed.
    EXPECT_THROW(HttpConnection {port}, std::system_error); // no new connections
    // The remaining 64 MiB minus 1000 bytes must still arrive in full after the stop began.
    EXPECT_EQ(download.readBody((64 << 20) - 1000).size(), size_t((64 << 20) - 1000));
    EXPECT_EQ(server->wait(), 0) << server->output();
}

TEST_F(HttpTest, ExplainsWhatIsWrong)
{
    // A 100-byte file that import must reject as truncated, as its case below expects.
    std::vector<unsigned char> cut(100, 0);
    cut[3] = 200;
    writeFile(dir.file("cut.ipdb"), cut);
    // Each case gives the arguments after the binary, the expected exit status and a piece of text
    // the output must contain.
    const struct
    {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--help"}, 0, "SYNOPSIS"},
        {{"--version"}, 0, "zelvora-server 1."},
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--threads", "0"}, 2, "--threads needs a whole number from 1"},
        {{"--memory-budget", "8"}, 2, "--memory-budget needs a whole number from 16"},
        {{"--db"}, 2, "--db needs a value"},
        {{"--db="}, 2, "--db needs a path"},
        {{"--access-log=yes"}, 2, "--access-log takes no value"},
        {{"messages", "7"}, 2, "unexpected argument \"7\"; to delete messages"},
        {{"import", "a.ipdb", "--pid-file", "p"}, 2, "--pid-file is for serving"},
        {{"--feedback-mail", "ops@ip.example?subject=x"},
         2,
         "--feedback-mail needs a plain address, name@example.org, not \"ops@ip.example?subject=x\""},
        {{"import"}, 2, "import needs exactly one ipdb file"},
        {{"import", dir.file("cut.ipdb"), "--db", dir.file("new.db")}, 1, "truncated or not an ipdb file"},
        {{"--db", dir.file("missing.db")}, 1, "does not exist; create it with: zelvora-server import"},
        {{"--db", dir.file("cut.ipdb")}, 1, "is not a zelvora-server database"},
        {{"--db", dir.file("z.db"), "--listen", "localhost"}, 1, "bad listen address"},
        {{"--db", dir.file("z.db"), "--trusted-proxy", "proxy.example"},
         2,
         "--trusted-proxy needs an IP address"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {kServer};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Program program(args);
        // c.args[0] names the failing case in the report.
        EXPECT_EQ(program.wait(), c.status) << c.args[0];
        EXPECT_NE(program.output().find(c.message), std::string::npos) << program.output();
    }
    // After every case the directory holds only what it held before: the failed import left no
    // new.db, and missing.db was not created.
    EXPECT_EQ(dir.entries(), (std::vector<std::string> {"cut.ipdb", "small.ipdb", "z.db", "z.db.index"}));
}

TEST_F(HttpTest, VersionTellsTheDataOfTheDatabaseWithoutMakingOne)
{
    Program withData({kServer, "--version", "--db", dir.file("z.db")});
    EXPECT_EQ(withData.wait(), 0);
    const std::string out = withData.output();
    EXPECT_TRUE(out.starts_with("zelvora-server 1.")) << out;
    // The line after the version names the database's data and its path. It ends with exactly one
    // newline.
    EXPECT_EQ(out.substr(out.find('\n') + 1), "data 2026-09-16 (1789565555) in " + dir.file("z.db") + "\n");

    // A path that does not exist and a file that is not a database both still print the version
    // and exit 0, just without a data line.
    for (const std::string& db : {dir.file("none.db"), dir.file("small.ipdb")}) {
        Program without({kServer, "--db", db, "--version"});
        EXPECT_EQ(without.wait(), 0);
        EXPECT_EQ(without.output().find("data"), std::string::npos) << without.output();
    }
    // Asking for the version against none.db did not create it.
    EXPECT_EQ(dir.entries(), (std::vector<std::string> {"small.ipdb", "z.db", "z.db.index"}));
}

namespace {

// The reply to one raw request on a new connection, read until the server
// closes it.
std::string rawExchange(int port, const std::string& request)
{
    // readToEnd returns only once the server closes, so every case below must end with a close.
    HttpConnection connection(port);
    connection.sendRaw(request);
    return connection.readToEnd();
}

} // namespace

TEST_F(HttpTest, AnswersEveryMalformedRequestOnceAndCloses)
{
    auto server = start();
    // No blank line here: each case adds its own header lines and the blank line that ends the
    // head.
    const std::string get = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
    // 50000 CRLF pairs make 100000 bytes with no request line ever arriving.
    std::string emptyLines;
    while (emptyLines.size() < 100000)
        emptyLines += "\r\n";
    // The cases cover lengths that are negative, overflow, exceed the limit, are not numbers, are
    // a list or are repeated. They also cover an unknown coding, a bad chunk size, a missing Host,
    // a line with no version, HTTP/2.0, bare LF, an unknown method, blank lines only, a folded
    // header, a long target and a long header field.
    const struct
    {
        std::string request;
        int status;
    } cases[] = {
        {get + "Content-Length: -1\r\n\r\n", 400},
        {get + "Content-Length: 99999999999999999999\r\n\r\n", 413},
        {get + "Content-Length: 18446744073709551615\r\n\r\n", 413},
        {get + "Content-Length: 100000000\r\n\r\n", 413},
        {get + "Content-Length: abc\r\n\r\n", 400},
        {get + "Content-Length: 1, 2\r\n\r\n", 400},
        {get + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {get + "Transfer-Encoding: gzip\r\n\r\n", 501},
        {get + "Transfer-Encoding: chunked\r\n\r\nZ\r\n", 400},
        {"GET /healthz HTTP/1.1\r\n\r\n", 400},
        {"GET /healthz\r\n\r\n", 400},
        {"GET /healthz HTTP/2.0\r\nHost: x\r\n\r\n", 505},
        {"GET /healthz HTTP/1.1\nHost: x\n\n", 400},
        {"BREW /healthz HTTP/1.1\r\nHost: x\r\n\r\n", 501},
        {emptyLines, 400},
        {get + " folded\r\n\r\n", 400},
        {"GET /" + std::string(100000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {get + "X: " + std::string(100000, 'a') + "\r\n\r\n", 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        const std::string reply = rawExchange(port, c.request);
        // One status line, one head, a body as long as it says, then the end.
        ASSERT_TRUE(reply.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << reply.substr(0, 200);
        const size_t headEnd = reply.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos);
        const std::string head = reply.substr(0, headEnd);
        // A second status line anywhere would mean the request was answered more than once.
        EXPECT_EQ(reply.find("\nHTTP/1.1 "), std::string::npos) << reply;
        EXPECT_NE(head.find("\r\nConnection: close"), std::string::npos) << head;
        const size_t length = head.find("\r\nContent-Length: ");
        ASSERT_NE(length, std::string::npos) << head;
        // 18 is the length of "\r\nContent-Length: ", and 4 skips the blank line, so the stated
        // length must equal the bytes that followed the head.
        EXPECT_EQ(std::stoul(head.substr(length + 18)), reply.size() - headEnd - 4) << reply;
    }
}

TEST_F(HttpTest, ReadsPipelinedRequestsAndDropsTheirBodies)
{
    auto server = start();
    HttpConnection connection(port);
    // All four requests arrive in a single write. The 5-byte "hello" body must be skipped,
    // otherwise it would be read as the start of the next request line.
    connection.sendRaw("GET /healthz HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
                       "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n"
                       "HEAD /healthz HTTP/1.1\r\nHost: x\r\n\r\n"
                       "GET /healthz HTTP/1.0\r\n\r\n");
    EXPECT_EQ(connection.readHead().status, 200);
    // 82 is the length of this health reply's body; reading exactly that keeps the next readHead
    // aligned.
    EXPECT_EQ(connection.readBody(82).substr(0, 9), "{\"data_da");
    EXPECT_EQ(connection.readHead().status, 404);
    // The 404 body is 11 bytes, with its CRLF included.
    EXPECT_EQ(connection.readBody(11), "Not Found\r\n");
    // HEAD carries no body, so the next head follows immediately.
    const HttpReply head = connection.readHead();
    EXPECT_EQ(head.status, 200);
    const HttpReply last = connection.readHead();
    EXPECT_EQ(last.status, 200);
    EXPECT_EQ(last.headers.at("connection"), "close"); // HTTP/1.0 did not ask to keep it
    // The whole rest of the stream is the body, which shows the server closed right after it.
    EXPECT_EQ(connection.readToEnd().size(), std::stoul(last.headers.at("content-length")));
}

TEST_F(HttpTest, ClosesARequestThatTakesTooLongButNotAnIdleConnection)
{
    // One second for a request. The slow client below passes 1.5 s before it reads.
    auto server = start({"--request-timeout", "1"});
    // Opened first and never written to, so a timeout that counted from connecting would close it
    // too.
    HttpConnection idle(port);
    HttpConnection slow(port);
    slow.sendRaw("GET /healthz HTTP/1.1\r\n");
    const auto begun = std::chrono::steady_clock::now();
    std::string reply;
    // A header line now and then, never the end of the head.
    for (int i = 0; i < 40 && reply.empty(); ++i) {
        try {
            slow.sendRaw("X-Slow: " + std::to_string(i) + "\r\n");
        } catch (const std::exception&) {
            break; // closed already
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (std::chrono::steady_clock::now() - begun > std::chrono::milliseconds(1500))
            reply = slow.readToEnd();
    }
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 408 ")) << reply;
    // The idle connection sent nothing: no request of its own ran late.
    EXPECT_EQ(idle.get("/healthz").status, 200);
}

TEST_F(HttpTest, ServesOthersWhileOneAddressHoldsThousandsOfSlowConnections)
{
    // Thousands of connections from 127.0.0.1 that each send a header line
    // every half second and never finish their request; a client from
    // 127.0.0.2 must still be answered throughout.
    rlimit files {};
    // Raises the soft limit on open files to 8192, or to the hard maximum if that is lower, before
    // the server starts.
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &files);
    constexpr int kSlow = 2000;
    // The 200 descriptors spare leave room for the test's other connections and files.
    ASSERT_GT(files.rlim_cur, rlim_t(kSlow + 200)) << "too few file descriptors for the test";

    // With 64 allowed per address, at most 64 of the 2000 slow connections are kept. The rest get
    // 503 at once, and the kept ones get 408 after 2 s.
    auto server = start({"--request-timeout", "2", "--max-per-address", "64"});
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<pollfd> slow;
    for (int i = 0; i < kSlow; ++i) {
        // Non-blocking connects are left to finish in the background, so their return values are
        // not checked.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        slow.push_back({fd, POLLIN, 0});
    }
    std::vector<std::string> replies(kSlow);
    std::vector<bool> ended(kSlow, false);
    // MSG_NOSIGNAL keeps a socket the server has closed from raising SIGPIPE. MSG_DONTWAIT keeps a
    // full buffer from blocking the loop.
    const auto trickle = [&](const std::string& bytes) {
        for (int i = 0; i < kSlow; ++i) {
            if (!ended[size_t(i)])
                ::send(slow[size_t(i)].fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    };
    // A zero timeout only samples readiness. A read of 0 bytes, or any error other than EAGAIN or
    // EWOULDBLOCK, marks that connection ended.
    const auto collect = [&] {
        poll(slow.data(), slow.size(), 0);
        for (int i = 0; i < kSlow; ++i) {
            if (ended[size_t(i)] || !(slow[size_t(i)].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = recv(slow[size_t(i)].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                replies[size_t(i)].append(buffer, size_t(n));
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                ended[size_t(i)] = true;
        }
    };
    // The request line and Host go out with no blank line, so no slow request is ever complete.
    trickle("GET /healthz HTTP/1.1\r\nHost: x\r\n");

    double slowest = 0;
    int answered = 0;
    const auto begun = std::chrono::steady_clock::now();
    // 8 rounds of 10 requests, with a 500 ms pause after each round, run while the slow
    // connections keep trickling.
    for (int round = 0; round < 8; ++round) {
        for (int request = 0; request < 10; ++request) {
            const auto asked = std::chrono::steady_clock::now();
            HttpConnection other(port, "127.0.0.2");
            const HttpReply reply = other.get("/cgi-bin/getiplist.asp?PageNum=1&PageLine=50");
            slowest = std::max(
                slowest,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
            answered += reply.status == 200;
        }
        // A fresh header line each round keeps every slow connection inside an unfinished request,
        // which is the case the request timeout covers.
        trickle("X-Slow: " + std::to_string(round) + "\r\n");
        collect();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // Every slow connection is told off: at once for being one too many, or
    // when its request runs out of time.
    while (std::count(ended.begin(), ended.end(), false) > 0
           && std::chrono::steady_clock::now() - begun < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        collect();
    }
    EXPECT_EQ(answered, 80);
    int refused = 0;
    int late = 0;
    for (const std::string& reply : replies) {
        refused += reply.starts_with("HTTP/1.1 503 ");
        late += reply.starts_with("HTTP/1.1 408 ");
    }
    EXPECT_EQ(std::count(ended.begin(), ended.end(), false), 0);
    // Each slow connection got exactly one of the two refusals, with nothing else first.
    EXPECT_EQ(refused + late, kSlow);
    EXPECT_LE(late, 64);
    std::printf(
        "slowest of 80 requests from another address: %.1f ms; %d slow connections refused at once, %d "
        "closed when their time ran out\n",
        slowest, refused, late);
    // The descriptors were opened with raw socket() calls, so they must be closed by hand.
    for (const pollfd& p : slow)
        close(p.fd);
}
