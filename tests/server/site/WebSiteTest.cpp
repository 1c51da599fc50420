// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

// The web site's pages, built in process: the home page, the lookup's answer
// and error pages, the methods each page takes, the form token and the post
// limit. The board's posts are tried over HTTP in BoardTest.cpp.

#include "WebSite.h"

#include "AllocationTable.h"
#include "Database.h"
#include "FormToken.h"
#include "MessageBoard.h"
#include "Protocol.h"
#include "Routes.h"
#include "StoreError.h"
#include "TestDir.h"

#include <ctime>
#include <gtest/gtest.h>

using namespace zelvora::server;

namespace {

// Three ranges, one of them in a place whose name is markup.
TableData smallTable()
{
    TableData table;
    table.dataVersion = 1789565555;
    table.zones = {"", "中国 福建", "电信", "<script>alert(1)</script>", "a & \"b\""};
    table.rows
        = {{0x01000100, 0x010003FF, 1, 2}, {0x02000000, 0x02FFFFFF, 3, 4}, {0x03000000, 0x03FFFFFF, 0, 0}};
    return table;
}

// Each test gets a fresh folder, table, board and Routes. Members are built in declaration order,
// so `dir` exists before `board` opens its file in it. `board` is built before `service` takes its
// address and is destroyed after it.
class WebSiteTest : public ::testing::Test
{
protected:
    WebSiteTest()
        : table(smallTable())
        , board(dir.file("m.db"))
        , service(table, nullptr, {}, &board)
    {
    }

    // Sends one request straight to the Routes, with no socket, from a fixed peer. The `host`
    // defaults to a value that the home page writes into its ServerRoot line.
    Response request(const std::string& method, const std::string& target,
                     const std::string& host = "ip.example:8480")
    {
        Request r;
        r.method = method;
        r.target = target;
        r.peer = NetAddress::parse("192.0.2.1").value();
        r.host = host;
        return service.handle(r);
    }

    zelvora::server::test::TestDir dir;
    AllocationTable table;
    MessageBoard board;
    Routes service;
};

// What every page of the site must carry.
void expectPageHeaders(const Response& response, const std::string& what)
{
    // `what` labels each failure with the page that broke the rule.
    EXPECT_EQ(response.contentType, "text/html; charset=utf-8") << what;
    EXPECT_NE(
        response.headers.find("Content-Security-Policy: default-src 'none'; style-src 'self'; img-src "
                              "'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'\r\n"),
        std::string::npos)
        << what;
    EXPECT_NE(response.headers.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << what;
    EXPECT_TRUE(
        response.body.starts_with("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">"))
        << what;
    // The policy allows only scripts and styles served from the site itself, so the body must
    // carry no inline script tag and no style attribute.
    EXPECT_EQ(response.body.find("<script"), std::string::npos) << what;
    EXPECT_EQ(response.body.find("style="), std::string::npos) << what;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(WebSiteTest, HomePageTellsWhatTheServiceIsAndHowToUseIt)
{
    const Response home = request("GET", "/");
    EXPECT_EQ(home.status, 200);
    expectPageHeaders(home, "/");
    // "3 段" is the row count of smallTable, and the ServerRoot line is built from the default
    // Host.
    for (const char* part :
         {"<title>Varnolt IP查询服务器</title>", "IPv4 地址分配查询", "<dd>2026-09-16</dd>", "<dd>3 段</dd>",
          "<form class=\"lookup\" method=\"get\" action=\"/lookup\">", "name=\"ip\"",
          "href=\"/MessBoard.asp\"", "ServerRoot=http://ip.example:8480",
          "<link rel=\"stylesheet\" href=\"/site.css\">"})
        EXPECT_TRUE(contains(home.body, part)) << part;

    // A Host that is no host name is not put on the page.
    const Response odd = request("GET", "/", "<b>evil</b>");
    // This Host is not a host name, so it is left off the page entirely rather than escaped. The
    // page shows fixed text in its place.
    EXPECT_FALSE(contains(odd.body, "evil"));
    EXPECT_TRUE(contains(odd.body, "ServerRoot=http://本服务器的地址"));

    // The stylesheet named by the home page's link tag. It is not HTML, so only its type and the
    // nosniff header are checked.
    const Response css = request("GET", "/site.css");
    EXPECT_EQ(css.status, 200);
    EXPECT_EQ(css.contentType, "text/css; charset=utf-8");
    EXPECT_TRUE(contains(css.headers, "X-Content-Type-Options: nosniff\r\n"));
}

TEST_F(WebSiteTest, LookupAnswersOnAPageOfItsOwnAndExplainsBadInput)
{
    const struct
    {
        const char* query;
        int status;
        std::vector<std::string> parts;
    } cases[] = {
        {"ip=1.0.1.5", 200, {"<h1>1.0.1.5 的查询结果</h1>", "1.0.1.0 - 1.0.3.255", ">中国 福建<", ">电信<"}},
        {"ip=+001.000.001.005%20", 200, {"<h1>1.0.1.5 的查询结果</h1>", "value=\"1.0.1.5\""}},
        {"ip=2.3.4.5", 200, {"&lt;script&gt;alert(1)&lt;/script&gt;", "a &amp; &quot;b&quot;"}},
        {"ip=3.0.0.1", 200, {"<dd class=\"zone1\">（无）</dd>"}},
        {"ip=9.9.9.9", 200, {"这个地址不在地址分配表的任何一段中"}},
        {"", 400, {"请输入要查询的 IPv4 地址"}},
        {"ip=", 400, {"请输入要查询的 IPv4 地址"}},
        {"ip=1.2.3", 400, {"“1.2.3” 不是 IPv4 地址", "value=\"1.2.3\""}},
        {"ip=1.2.3.256", 400, {"不是 IPv4 地址"}},
        {"ip=%3Cscript%3Ealert(1)%3C/script%3E",
         400,
         {"“&lt;script&gt;alert(1)&lt;/script&gt;” 不是 IPv4 地址",
          "value=\"&lt;script&gt;alert(1)&lt;/script&gt;\""}},
        {"ip=%22%20onfocus=%22x", 400, {"value=\"&quot; onfocus=&quot;x\""}},
        {"ip=%FF%FE", 400, {"输入的内容不是有效的文字"}},
        {"ip=2001:db8::1", 400, {"不是 IPv4 地址"}},
    };
    for (const auto& c : cases) {
        const Response page = request("GET", std::string("/lookup?") + c.query);
        EXPECT_EQ(page.status, c.status) << c.query;
        expectPageHeaders(page, c.query);
        // Both answers and error pages must be marked not to be stored.
        EXPECT_TRUE(page.noStore) << c.query;
        for (const std::string& part : c.parts)
            EXPECT_TRUE(contains(page.body, part)) << c.query << ": no " << part << " in\n" << page.body;
    }
}

// A 405 must list the methods the path accepts. Only the board also takes POST. Paths match
// case-sensitively, so "/messboard.asp" is a 404. HEAD is answered like GET.
TEST_F(WebSiteTest, EachPageTakesItsOwnMethodsAndTheClientsEndpointsStayAsTheyWere)
{
    const struct
    {
        const char* method;
        const char* target;
        int status;
        const char* allow;
    } cases[] = {
        {"POST", "/", 405, "GET, HEAD"},
        {"PUT", "/lookup?ip=1.0.1.5", 405, "GET, HEAD"},
        {"DELETE", "/site.css", 405, "GET, HEAD"},
        {"PUT", "/MessBoard.asp", 405, "GET, HEAD, POST"},
        {"OPTIONS", "/MessBoard.asp", 405, "GET, HEAD, POST"},
        {"HEAD", "/", 200, ""},
        {"HEAD", "/MessBoard.asp", 200, ""},
        {"GET", "/index.html", 404, ""},
        {"GET", "/messboard.asp", 404, ""},
        {"POST", "/cgi-bin/getiplist.asp", 405, "GET, HEAD"},
    };
    for (const auto& c : cases) {
        const Response response = request(c.method, c.target);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
        // The other cases leave `allow` empty, so it is compared only on a 405.
        if (c.status == 405) {
            EXPECT_EQ(response.allow, c.allow) << c.method << " " << c.target;
        }
    }
    // The client's replies keep their exact form.
    const Response notFound = request("GET", "/nothing");
    // Unknown paths keep the client's bare plain-text reply, with none of the site pages' extra
    // headers. The client's list endpoint likewise gets no extra headers.
    EXPECT_EQ(notFound.contentType, "text/plain; charset=GBK");
    EXPECT_EQ(notFound.body, "Not Found\r\n");
    EXPECT_TRUE(notFound.headers.empty());
    EXPECT_TRUE(request("GET", "/cgi-bin/getiplist.asp?PageNum=1&PageLine=50").headers.empty());
}

TEST_F(WebSiteTest, BoardPagesAreNumberedFromOne)
{
    // Each query must be refused with a 400 page: a page number of zero or below, an empty value,
    // non-digits, trailing junk or a leading plus sign.
    for (const char* query : {"page=0", "page=-1", "page=abc", "page=", "page=1x", "page=%2B1"}) {
        const Response page = request("GET", std::string("/MessBoard.asp?") + query);
        EXPECT_EQ(page.status, 400) << query;
        expectPageHeaders(page, query);
    }
    // Past the last page, and far past any number, is the last page.
    for (const char* query : {"", "page=1", "page=7", "page=99999999999999999999999"}) {
        // An empty board has exactly one page. A number past it, even one too large for any
        // integer, is shown as that last page rather than refused.
        const Response page = request("GET", std::string("/MessBoard.asp?") + query);
        EXPECT_EQ(page.status, 200) << query;
        EXPECT_TRUE(contains(page.body, "第 1/1 页")) << query;
        EXPECT_TRUE(contains(page.body, "还没有留言")) << query;
    }
}

TEST(WebText, EscapesEveryCharacterThatMeansSomethingInHtml)
{
    // All five characters are escaped, and an existing entity is escaped again, since its `&` is
    // escaped like any other. Text outside ASCII passes through as it is.
    EXPECT_EQ(escapeHtml("<a href=\"x\" title='y'>&amp;</a>"),
              "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
    EXPECT_EQ(escapeHtml("中文 plain"), "中文 plain");

    // `+` decodes to a space and `%2B` to a literal plus. Names are percent-decoded too, as
    // `%74oken` shows. For a repeated name the first value wins, so "text" gives "a+b c\r\n", not
    // "second". A name without `=` reads as empty, and an absent name gives nullopt.
    const FormFields form("name=%E5%BC%A0+%E4%B8%89&text=a%2Bb+c%0D%0A&text=second&empty=&bare&%74oken=t");
    EXPECT_EQ(form.value("name"), "张 三");
    EXPECT_EQ(form.value("text"), "a+b c\r\n");
    EXPECT_EQ(form.value("empty"), "");
    EXPECT_EQ(form.value("bare"), "");
    EXPECT_EQ(form.value("token"), "t");
    EXPECT_EQ(form.value("contact"), std::nullopt);
}

TEST(FormToken, HoldsOnlyForTheSecretAndTheTimeItWasMadeFor)
{
    const std::string secret(64, 'k');
    const int64_t now = 1789565555;
    const int64_t hour = 3600;
    // A token made an hour before `now`, well inside the six-hour limit used below.
    const std::string good = makeFormToken(secret, now - hour);
    std::string flipped = good;
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    std::string otherTime = good;
    otherTime[0] = otherTime[0] == '1' ? '2' : '1';
    // Altering a token in any way must give Forged rather than Missing or Expired. The cases
    // change its first or last character, cut one off, prefix '0' or '-', give the bare time, or
    // drop everything before the '.'. A token signed with another secret is also Forged. Age alone
    // decides Expired: seven hours old is past the six-hour limit, and an hour ahead is too far in
    // the future. Sixty seconds ahead is still Good.
    const struct
    {
        std::string token;
        FormTokenCheck result;
    } cases[] = {
        {good, FormTokenCheck::Good},
        {makeFormToken(secret, now + 60), FormTokenCheck::Good}, // a clock a little ahead
        {"", FormTokenCheck::Missing},
        {flipped, FormTokenCheck::Forged},
        {otherTime, FormTokenCheck::Forged},
        {makeFormToken(std::string(64, 'x'), now), FormTokenCheck::Forged},
        {good.substr(0, good.size() - 1), FormTokenCheck::Forged},
        {"0" + good, FormTokenCheck::Forged},
        {"-" + good, FormTokenCheck::Forged},
        {std::to_string(now), FormTokenCheck::Forged},
        {"." + good.substr(good.find('.') + 1), FormTokenCheck::Forged},
        {"garbage", FormTokenCheck::Forged},
        {makeFormToken(secret, now - 7 * hour), FormTokenCheck::Expired},
        {makeFormToken(secret, now + hour), FormTokenCheck::Expired},
    };
    // The arguments are the secret, the token, the current time and the longest age accepted.
    for (const auto& c : cases)
        EXPECT_EQ(checkFormToken(secret, c.token, now, 6 * hour), c.result) << c.token;
}

TEST(PostLimiter, CountsEachAddressOverASlidingMinute)
{
    // Three posts per address within any 60 s. At 60 s the post from 0 s drops out, leaving 10, 20
    // and 60, so 61 s is refused again. The refusals at 30 s and 59 s are not counted, or 60 s
    // would be refused too. By 200 s every earlier post has aged out.
    PostLimiter limiter(3);
    const auto start = PostLimiter::Clock::now();
    const NetAddress a = NetAddress::parse("198.51.100.7").value();
    const NetAddress b = NetAddress::parse("2001:db8::7").value();
    const auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
    EXPECT_TRUE(limiter.admit(a, at(0)));
    EXPECT_TRUE(limiter.admit(a, at(10)));
    EXPECT_TRUE(limiter.admit(a, at(20)));
    EXPECT_FALSE(limiter.admit(a, at(30)));
    EXPECT_FALSE(limiter.admit(a, at(59)));
    EXPECT_TRUE(limiter.admit(b, at(59))); // another address has its own count
    EXPECT_TRUE(limiter.admit(a, at(60))); // the first post is a minute old
    EXPECT_FALSE(limiter.admit(a, at(61)));
    EXPECT_TRUE(limiter.admit(a, at(200)));
}

namespace {

// A board and a post limit kept elsewhere (as in PostgreSQL), which can be
// made unreachable.
struct RemoteStore : Board, PostLimit
{
    // `down` makes every board call throw StoreError. `limitDown` makes only `admit` throw.
    // `secret()` never throws, so tokens can still be made and checked while the store is down.
    bool down = false; // the board
    bool limitDown = false;
    std::vector<Message> messages;
    std::string key = std::string(64, 'k');

    void check() const
    {
        if (down)
            throw StoreError("the shared store cannot be reached");
    }
    const std::string& secret() const override { return key; }
    int64_t add(const Message& m) override
    {
        check();
        messages.push_back(m);
        // Ids are 1-based and equal the message count right after the add.
        return messages.back().id = int64_t(messages.size());
    }
    int64_t count() override { return check(), int64_t(messages.size()); }
    // The paging arguments are ignored: every message is returned.
    std::vector<Message> newest(int64_t, int64_t) override { return check(), messages; }
    std::vector<Message> all() override { return check(), messages; }
    bool remove(int64_t) override { return check(), false; }
    bool admit(const NetAddress&) override
    {
        if (limitDown)
            throw StoreError("the shared store cannot be reached");
        return true;
    }
};

} // namespace

TEST(WebSiteStore, APostRefusedWhileTheStoreIsDownKeepsItsDraft)
{
    RemoteStore store;
    // The same object serves as both the board and the post limit.
    WebSite site(&store, {}, &store);
    // The token is made from the real clock, because the site checks it against the current time.
    const std::string body = "token=" + makeFormToken(store.key, int64_t(std::time(nullptr)))
        + "&name=%E5%BC%A0&text=%E8%8D%89%E7%A8%BF%E4%B8%80";
    Request post;
    post.method = "POST";
    post.target = "/MessBoard.asp";
    post.peer = NetAddress::parse("192.0.2.1").value();
    post.host = "ip.example";
    post.contentType = "application/x-www-form-urlencoded";
    post.body = body;
    post.contentLength = body.size();
    const NetAddress client = post.peer;

    // The limit is asked first, then the board is written.
    for (const bool limitDown : {true, false}) {
        store.down = true;
        store.limitDown = limitDown;
        const Response refused = site.post(post, client);
        EXPECT_EQ(refused.status, 503);
        EXPECT_TRUE(contains(refused.body, "留言暂时无法保存")) << refused.body;
        EXPECT_TRUE(contains(refused.body, "草稿一</textarea>")) << "the draft is lost";
        EXPECT_TRUE(contains(refused.body, "留言暂时无法读取"));
        EXPECT_TRUE(store.messages.empty());
    }
    store.limitDown = false;

    // Merely showing the board also answers 503 while its store is down.
    EXPECT_EQ(site.board("").status, 503);

    store.down = false;
    // The unchanged request now succeeds with a 303. Its token is still within age, and the text
    // is stored decoded.
    EXPECT_EQ(site.post(post, client).status, 303);
    ASSERT_EQ(store.messages.size(), 1u);
    EXPECT_EQ(store.messages[0].text, "草稿一");
}

// What a server moving its board to PostgreSQL takes along: ids of deleted
// messages are not to be given again there.
TEST(MessageBoardFile, TellsTheHighestIdEvenOnceItsMessageIsDeleted)
{
    // After two adds and removal of the second, highestId still reports the removed id, while
    // all() holds only the remaining message.
    zelvora::server::test::TestDir dir;
    MessageBoard board(dir.file("m.db"));
    EXPECT_EQ(board.highestId(), 0);
    Message m;
    m.name = "甲";
    m.text = "一";
    board.add(m);
    const int64_t second = board.add(m);
    EXPECT_TRUE(board.remove(second));
    EXPECT_EQ(board.highestId(), second);
    EXPECT_EQ(board.all().size(), 1u);
}
