// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

// The feedback board over HTTP, on a running server: posting through the
// form, what is refused and left unstored, and what a killed server, a new
// import and the moderation command leave of the messages.

#include "IpdbBuilder.h"
#include "ServerProcess.h"
#include "TestDir.h"

#include <gtest/gtest.h>
#include <regex>

using namespace zelvora::server::test;

namespace {

// The server binary comes from ZELVORA_SERVER_EXE, which must be defined when this file is
// compiled.
const std::string kServer = ZELVORA_SERVER_EXE;
const std::string kFormType = "Content-Type: application/x-www-form-urlencoded\r\n";

// Encodes text byte by byte as a form value. ASCII letters, digits and "-_.~" are kept, a space
// becomes '+', and every other byte becomes %XX in upper-case hex. For example, "a b/" gives
// "a+b%2F", and each byte of a multi-byte UTF-8 character gets its own escape.
std::string formEncode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Fields are joined with '&' in the order given, and both names and values are encoded.
std::string form(std::initializer_list<std::pair<std::string_view, std::string_view>> fields)
{
    std::string body;
    for (const auto& [name, value] : fields)
        body += (body.empty() ? "" : "&") + formEncode(name) + "=" + formEncode(value);
    return body;
}

// The head carries a Content-Length taken from the body, and the body is sent after it. The reply
// body is then read for exactly the length the reply declares. stoul throws when that header is
// missing.
HttpReply post(HttpConnection& http, const std::string& body, const std::string& headers = kFormType)
{
    http.send("POST", "/MessBoard.asp", headers + "Content-Length: " + std::to_string(body.size()) + "\r\n");
    http.sendRaw(body);
    HttpReply reply = http.readHead();
    reply.body = http.readBody(std::stoul(reply.headers["content-length"]));
    return reply;
}

// The token of the board's form, as a browser would find it in the page.
std::string tokenOf(const std::string& page)
{
    // The token is taken from the first hidden field named "token".
    std::smatch match;
    if (!std::regex_search(page, match, std::regex("name=\"token\" value=\"([^\"]+)\"")))
        throw std::runtime_error("no form token in the page:\n" + page);
    return match[1];
}

// The count the board's page gives, "留言（共 N 条".
int listedCount(const std::string& page)
{
    // The count is read from the first match of that text.
    std::smatch match;
    if (!std::regex_search(page, match, std::regex("留言（共 ([0-9]+) 条")))
        throw std::runtime_error("no message count in the page:\n" + page);
    return std::stoi(match[1]);
}

class BoardTest : public ::testing::Test
{
protected:
    // Each test imports a one-range table into a fresh directory, so every test starts with an
    // empty board.
    void SetUp() override
    {
        IpdbBuilder builder;
        builder.add("1.2.3.0/24", record("中国", "北京", "北京", "", "", "电信"));
        writeFile(dir.file("small.ipdb"), builder.bytes());
        Program import({kServer, "import", dir.file("small.ipdb"), "--db", dir.file("z.db")});
        ASSERT_EQ(import.wait(), 0) << import.output();
    }

    // Port 0 lets the system choose a port, and the port actually used is read from the server's
    // "listening on " line.
    std::unique_ptr<Program> start()
    {
        auto server = std::make_unique<Program>(
            std::vector<std::string> {kServer, "--db", dir.file("z.db"), "--listen", "127.0.0.1:0"});
        port = portOf(server->waitForLine("listening on "));
        return server;
    }

    // Runs `zelvora-server messages` with more arguments; its output goes to `out`.
    int messages(std::vector<std::string> args, std::string* out = nullptr)
    {
        // The command runs against the same database file as the server, and its output is written
        // to messages.out.
        args.insert(args.begin(), {kServer, "messages", "--db", dir.file("z.db")});
        Program command(args, dir.file("messages.out"));
        const int status = command.wait();
        if (out)
            *out = readFile(dir.file("messages.out"));
        return status;
    }

    TestDir dir;
    int port = 0;
};

} // namespace

TEST_F(BoardTest, PostedMessagesAreListedNewestFirstAndOutliveAKilledServerAndANewImport)
{
    auto server = start();
    HttpConnection http(port);
    HttpReply page = http.get("/MessBoard.asp");
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(listedCount(page.body), 0);
    const std::string token = tokenOf(page.body);

    // A good post is answered with 303 back to the board page. The text carries CR LF, which the
    // page later shows as a single newline.
    const HttpReply first
        = post(http, form({{"token", token}, {"name", "小明"}, {"text", "第一条\r\n两行"}}));
    EXPECT_EQ(first.status, 303);
    EXPECT_EQ(first.headers.at("location"), "/MessBoard.asp");

    // A client that waits for leave to send its body gets it, then the answer.
    const std::string body
        = form({{"token", token}, {"name", "<b>mallory</b>"}, {"text", "<script>alert(1)</script>"}});
    // The body is held back until the server answers 100, and only then sent.
    http.send("POST", "/MessBoard.asp",
              kFormType + "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n");
    EXPECT_EQ(http.readHead().status, 100);
    http.sendRaw(body);
    const HttpReply second = http.readHead();
    // The body is read so that the connection does not fall out of step.
    http.readBody(std::stoul(second.headers.at("content-length")));
    EXPECT_EQ(second.status, 303);
    // The reply came after the commit: killing the server now loses nothing.
    server->signal(SIGKILL);
    server->wait();

    // A new import of the table leaves the board alone.
    Program import({kServer, "import", dir.file("small.ipdb"), "--db", dir.file("z.db")});
    ASSERT_EQ(import.wait(), 0) << import.output();

    server = start();
    HttpConnection again(port);
    page = again.get("/MessBoard.asp");
    EXPECT_EQ(listedCount(page.body), 2);
    // The newest message comes first in the page, and names and texts are HTML-escaped there, so
    // no raw "<script>" appears anywhere.
    const size_t newer = page.body.find("<div class=\"text\">&lt;script&gt;alert(1)&lt;/script&gt;</div>");
    const size_t older = page.body.find("<div class=\"text\">第一条\n两行</div>");
    EXPECT_NE(newer, std::string::npos) << page.body;
    EXPECT_NE(older, std::string::npos) << page.body;
    EXPECT_LT(newer, older);
    EXPECT_NE(page.body.find("<span class=\"name\">&lt;b&gt;mallory&lt;/b&gt;</span>"), std::string::npos);
    EXPECT_EQ(page.body.find("<script>"), std::string::npos);

    // Moderation, beside the running server: list, delete one, and a wrong id fails.
    std::string listed;
    // Each listed line is tab-separated: ID, UTC time, client address, name, an empty contact,
    // then the text. A newline is shown as the two characters \n, and HTML is left as sent.
    ASSERT_EQ(messages({}, &listed), 0);
    const std::regex line(
        "^([0-9]+)\t[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\t127\\.0\\.0\\.1\t([^\t]*)\t\t(.*)$");
    std::vector<std::string> lines;
    // The output is split on '\n'. A final fragment with no newline is dropped.
    for (size_t at = 0, end; (end = listed.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(listed.substr(at, end - at));
    ASSERT_EQ(lines.size(), 2u) << listed;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, line)) << lines[0];
    EXPECT_EQ(match[1], "1");
    EXPECT_EQ(match[2], "小明");
    EXPECT_EQ(match[3], "第一条\\n两行");
    ASSERT_TRUE(std::regex_match(lines[1], match, line)) << lines[1];
    EXPECT_EQ(match[3], "<script>alert(1)</script>");

    // The exit status is 0 when a message is deleted, 1 when the ID no longer exists, and 2 when
    // the ID is not a number. The running server shows the deletion on its next page with no
    // restart.
    EXPECT_EQ(messages({"--delete", "1"}), 0);
    EXPECT_EQ(messages({"--delete", "1"}), 1);
    EXPECT_EQ(messages({"--delete", "x"}), 2);
    page = again.get("/MessBoard.asp");
    EXPECT_EQ(listedCount(page.body), 1);
    EXPECT_EQ(page.body.find("第一条"), std::string::npos);
}

// Each refusal is sent on a fresh connection. Limits tested: over 16 KB gives 413, a 33-byte name,
// 65-byte contact or 1501-byte text gives 400, and so do control characters, direction marks,
// invisible-only names and tag characters. A missing or forged token, or a cross-site Origin or
// Sec-Fetch-Site, gives 403, and a body that is not a form gives 415. Every refusal is an HTML
// page carrying an error alert.
TEST_F(BoardTest, BadPostsAreRefusedClearlyAndNothingIsStored)
{
    auto server = start();
    const std::string token = tokenOf(HttpConnection(port).get("/MessBoard.asp").body);
    const std::string good = form({{"token", token}, {"name", "n"}, {"text", "t"}});
    const struct
    {
        const char* what;
        std::string body;
        std::string headers;
        int status;
    } cases[] = {
        {"a body over 16 KB", good + "&text=" + std::string(17 * 1024, 'a'), kFormType, 413},
        {"not UTF-8", form({{"token", token}, {"name", "\xFF\xFE"}, {"text", "t"}}), kFormType, 400},
        {"no name", form({{"token", token}, {"name", "  "}, {"text", "t"}}), kFormType, 400},
        {"a name too long", form({{"token", token}, {"name", std::string(33, 'n')}, {"text", "t"}}),
         kFormType, 400},
        {"a contact too long",
         form({{"token", token}, {"name", "n"}, {"contact", std::string(65, 'c')}, {"text", "t"}}), kFormType,
         400},
        {"a text too long", form({{"token", token}, {"name", "n"}, {"text", std::string(1501, 't')}}),
         kFormType, 400},
        {"a control character", form({{"token", token}, {"name", "n\x01"}, {"text", "t"}}), kFormType, 400},
        // U+202E turns "evil\u202Egnp.exe" into what reads as "evilexe.png".
        {"a direction override", form({{"token", token}, {"name", "a\u202Eb"}, {"text", "t"}}), kFormType,
         400},
        {"an isolate in the text", form({{"token", token}, {"name", "n"}, {"text", "t\u2067"}}), kFormType,
         400},
        {"a name of zero-width spaces",
         form({{"token", token}, {"name", "\u200B\u200D\uFEFF"}, {"text", "t"}}), kFormType, 400},
        {"a name of fillers and blanks",
         form({{"token", token}, {"name", "\u3164\u2800\u00A0"}, {"text", "t"}}), kFormType, 400},
        {"a contact of tags",
         form({{"token", token}, {"name", "n"}, {"contact", "\U000E0041"}, {"text", "t"}}), kFormType, 400},
        {"no token", form({{"name", "n"}, {"text", "t"}}), kFormType, 403},
        {"a forged token", form({{"token", "1.00"}, {"name", "n"}, {"text", "t"}}), kFormType, 403},
        {"from another site", good, kFormType + "Origin: http://evil.example\r\n", 403},
        {"a cross-site fetch", good, kFormType + "Sec-Fetch-Site: cross-site\r\n", 403},
        {"not a form", good, "Content-Type: text/plain\r\n", 415},
    };
    for (const auto& c : cases) {
        HttpConnection http(port);
        const HttpReply reply = post(http, c.body, c.headers);
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(reply.headers.at("content-type"), "text/html; charset=utf-8") << c.what;
        EXPECT_NE(reply.body.find("<div class=\"error\" role=\"alert\">"), std::string::npos) << c.what;
        // The connection goes on after a refusal.
        EXPECT_EQ(http.get("/healthz").status, 200) << c.what;
    }
    // Far over the limit the head alone is refused.
    HttpConnection huge(port);
    // A declared length far over the limit is refused on the head alone, before any body is sent.
    huge.send("POST", "/MessBoard.asp", kFormType + "Content-Length: 10000000\r\n");
    EXPECT_EQ(huge.readHead().status, 413);
    // None of the refused posts was stored.
    EXPECT_EQ(listedCount(HttpConnection(port).get("/MessBoard.asp").body), 0);

    // Same-site posts go through, a few a minute from one address.
    HttpConnection http(port, "127.0.0.2");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(post(http, good, kFormType + "Origin: http://localhost\r\n").status, 303) << i;
    // The fourth post from the same address within the minute gets 429, with a 60-second retry.
    const HttpReply tooMany = post(http, good);
    EXPECT_EQ(tooMany.status, 429);
    EXPECT_EQ(tooMany.headers.at("retry-after"), "60");
    HttpConnection other(port, "127.0.0.3");
    EXPECT_EQ(post(other, good).status, 303) << "another address";
    // The three posts from the first address and the one from the other make four stored messages.
    EXPECT_EQ(listedCount(http.get("/MessBoard.asp").body), 4);
}
