// Zelvora2007 query server tests
// SPDX-License-Identifier: MIT

#include "ipdbbuilder.h"
#include "serverprocess.h"
#include "testdir.h"
#include "textcodec.h"

#include <gtest/gtest.h>

using namespace zelvora::server;
using namespace zelvora::server::test;

namespace {

// Path of the server executable, supplied at build time through ZELVORA_SERVER_EXE; the first
// element of every command line these tests run.
const std::string kServer = ZELVORA_SERVER_EXE;

// Each test gets a fresh TestDir holding an ipdb file with two /24 ranges and the z.db imported
// from it, so no test sees another's counter or log.
class HttpTest : public ::testing::Test
{
protected:
    // The import runs to completion before any test body starts; ASSERT_EQ inside SetUp stops the
    // test, with the import's output as the message, if the database could not be made.
    void SetUp() override
    {
        IpdbBuilder builder;
        builder.add("1.2.3.0/24", record("中国", "北京", "北京", "", "", "电信"));
        builder.add("8.8.8.0/24",
                    record("美国", "加利福尼亚州", "圣克拉拉", "山景城", "", "谷歌公司DNS服务器"));
        writeFile(dir.file("small.ipdb"), builder.bytes());
        Program import({kServer, "import", dir.file("small.ipdb"), "--db", dir.file("z.db")});
        ASSERT_EQ(import.wait(), 0) << import.output();
    }

    // Port 0 lets the system choose a free port, and waitForLine blocks until the server prints
    // it, so the server is accepting connections once start returns. The extra options are
    // appended after the defaults, and access.log is the Program's second argument; the first test
    // reads that file back for the access-log lines.
    std::unique_ptr<Program> start(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args
            = {kServer, "--db", dir.file("z.db"), "--listen", "127.0.0.1:0", "--threads", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto server = std::make_unique<Program>(args, dir.file("access.log"));
        port = portOf(server->waitForLine("listening on "));
        return server;
    }

    TestDir dir;
    // Stays 0 until start parses the printed port; HttpConnection uses it.
    int port = 0;
};

} // namespace

// Every request below up to the 414 checks uses the same HttpConnection, so the server must keep
// that one connection open across them.
TEST_F(HttpTest, ServesEveryEndpointOnOneKeptAliveConnection)
{
    // 5K is 5 × 1024 = 5120 bytes, the body size checked for speed.txt and the byte count expected
    // in the log.
    auto server = start({"--speedtest-bytes", "5K", "--access-log"});
    HttpConnection http(port);

    // qstr holds percent-encoded GBK bytes, and the reply is GBK too, so the body is converted to
    // UTF-8 before it is compared.
    const HttpReply page = http.get("/cgi-bin/getiplist.asp?PageNum=1&PageLine=50&qtype=1&qstr=%B1%B1%BE%A9");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers.at("content-type"), "text/plain; charset=GBK");
    EXPECT_EQ(gbkToUtf8(page.body), "[1-1-1-50]\r\n2*1.2.3.0*1.2.3.255*中国 北京*电信\r\n[1-1-1-50]\r\n");

    // Zero-padded octets are accepted, and the reply shows the address in its plain form.
    const HttpReply lookup = http.get("/cgi-bin/getclientip.asp?IP=008.008.008.008");
    EXPECT_EQ(gbkToUtf8(lookup.body),
              "[8.8.8.8]\r\n[美国 加利福尼亚州 圣克拉拉 山景城 谷歌公司DNS服务器]\r\n");
    EXPECT_EQ(gbkToUtf8(http.get("/cgi-bin/getclientip.asp").body), "[127.0.0.1]\r\n[]\r\n");

    const HttpReply speed = http.get("/speedtest/speed.txt");
    EXPECT_EQ(speed.body.size(), 5120u);
    EXPECT_NE(speed.headers.at("cache-control").find("no-store"), std::string::npos);
    // HEAD reports the full length while sending no body; the log line for it records 0 bytes.
    EXPECT_EQ(http.get("/speedtest/speed.txt", "HEAD").headers.at("content-length"), "5120");

    // The counter goes up by one per request, 1 then 2, and reaches 3 after the restart below.
    EXPECT_EQ(http.get("/speedtest/SPDTSTCNT.ASP").body, "[1]\r\n");
    EXPECT_EQ(http.get("/speedtest/SPDTSTCNT.ASP").body, "[2]\r\n");
    EXPECT_EQ(http.get("/nothing/here").status, 404);
    // Three octets are not an address, so the reply is 400 rather than a lookup.
    EXPECT_EQ(http.get("/cgi-bin/getclientip.asp?IP=1.2.3").status, 400);
    EXPECT_EQ(http.get("/healthz").status, 200);

    // Far over any sane length the library refuses the line itself.
    for (size_t length : {size_t(9000), size_t(100000)}) {
        // A new connection for each length; only the reply head is read from it.
        HttpConnection other(port);
        other.send("GET", "/cgi-bin/getiplist.asp?qstr=" + std::string(length, 'a'));
        EXPECT_EQ(other.readHead().status, 414) << length;
    }

    // SIGTERM must give a clean exit status of 0, and only then is the log read whole.
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait(), 0) << server->output();
    // A line per request: time, peer, method, target, status, bytes, duration.
    const std::string log = readFile(dir.file("access.log"));
    EXPECT_NE(log.find(" 127.0.0.1 GET /speedtest/speed.txt 200 5120 "), std::string::npos) << log;
    EXPECT_NE(log.find(" 127.0.0.1 HEAD /speedtest/speed.txt 200 0 "), std::string::npos) << log;

    // The counter lives in the database.
    server = start();
    // A second server on the same z.db continues from 2, which shows the count was stored in the
    // database and not in the process.
    EXPECT_EQ(HttpConnection(port).get("/speedtest/SPDTSTCNT.ASP").body, "[3]\r\n");
}

// 64M is 64 << 20 = 67108864 bytes; 1000 are read before SIGTERM and the other 67107864 after it.
TEST_F(HttpTest, FinishesRequestsInProgressWhenStopped)
{
    auto server = start({"--speedtest-bytes", "64M"});
    HttpConnection download(port);
    download.send("GET", "/speedtest/speed.txt");
    const HttpReply head = download.readHead();
    ASSERT_EQ(head.headers.at("content-length"), std::to_string(64 << 20));
    EXPECT_EQ(download.readBody(1000).size(), 1000u);

    server->signal(SIGTERM);
    // Once this line is printed, the listener is closed: a new HttpConnection throws, yet the
    // download already in progress must still arrive in full before the exit with status 0.
    server->waitForLine("stopping on SIGTERM");
    EXPECT_THROW(HttpConnection {port}, std::system_error); // no new connections
    EXPECT_EQ(download.readBody((64 << 20) - 1000).size(), size_t((64 << 20) - 1000));
    EXPECT_EQ(server->wait(), 0) << server->output();
}

TEST_F(HttpTest, ExplainsWhatIsWrong)
{
    // A 100-byte file that is neither a whole ipdb file nor a database, used both as an import
    // source and as a --db.
    std::vector<unsigned char> cut(100, 0);
    cut[3] = 200;
    writeFile(dir.file("cut.ipdb"), cut);
    // Exit status 0 is for help and version, 2 for a bad command line and 1 for a runtime failure;
    // each message is looked for anywhere in the combined output.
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
        {{"--db"}, 2, "--db needs a value"},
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
        EXPECT_EQ(program.wait(), c.status) << c.args[0];
        EXPECT_NE(program.output().find(c.message), std::string::npos) << program.output();
    }
    // None of the failed runs left a file behind: no new.db from the failed import and no
    // missing.db from opening it.
    EXPECT_EQ(dir.entries(), (std::vector<std::string> {"cut.ipdb", "small.ipdb", "z.db"}));
}
