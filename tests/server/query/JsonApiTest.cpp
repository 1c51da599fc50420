// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

#include "AllocationTable.h"
#include "Importer.h"
#include "IpdbBuilder.h"
#include "Routes.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>

using namespace zelvora::server;
using namespace zelvora::server::test;
using nlohmann::json;

namespace {

// The routes are called directly on Request values, with no sockets; every test starts from the
// same three-range table.
class JsonApiTest : public ::testing::Test
{
protected:
    static TableData sample()
    {
        IpdbBuilder builder;
        builder.add("8.8.8.0/24", "美国\t加利福尼亚州\t圣克拉拉\t山景城\t\t谷歌公司DNS服务器\tUS\tNA");
        builder.add("1.2.3.0/24", record("中国", "北京", "北京", "", "", "电信\"\\\x01"));
        builder.add6("2001:4860::/32", "美国\t\t\t\t谷歌\t谷歌\tUS\tNA");
        return composeTable(parseIpdb(builder.bytes()));
    }

    // A contentLength of UINT64_MAX means "use the body's size"; any other value declares a length
    // that differs from the body, as the 9 MiB too_large case does.
    Response call(const std::string& method, const std::string& target, const std::string& body = "",
                  const std::string& contentType = "", uint64_t contentLength = UINT64_MAX)
    {
        Request request;
        request.method = method;
        request.target = target;
        request.peer = *NetAddress::parse("127.0.0.1");
        request.body = body;
        request.contentLength = contentLength == UINT64_MAX ? body.size() : contentLength;
        request.contentType = contentType;
        Response response = service.handle(request);
        // A bulk reply is made as it is sent: make it whole here, while
        // the request's body lives.
        if (response.source) {
            // made starts at 1 only to enter the loop. Each pass measures how much next appended,
            // and the loop stops when the body reaches sourceSize or a pass adds nothing, so a
            // stalled source ends the loop and the EXPECT below reports the short body.
            for (size_t made = 1; made > 0 && response.body.size() < response.sourceSize;) {
                made = response.body.size();
                response.source->next(response.body);
                made = response.body.size() - made;
            }
            EXPECT_EQ(response.body.size(), response.sourceSize);
            // The source is dropped, so the returned Response carries only the finished body.
            response.source.reset();
        }
        return response;
    }

    // The reply's JSON, after checking that it is JSON of the right type.
    static json parsed(const Response& response)
    {
        // Error replies are checked for the same JSON content type as successful ones.
        EXPECT_EQ(response.contentType, "application/json; charset=utf-8");
        return json::parse(response.body);
    }

    // table is declared before service, so it is constructed first and exists when service is
    // given it.
    AllocationTable table {sample()};
    Routes service {table, nullptr, {}};
};

constexpr const char* kGoogleDns
    = R"({"address":"8.8.8.8","version":4,"first":"8.8.8.0","last":"8.8.8.255","zone1":"美国 加利福尼亚州",)"
      R"("zone2":"圣克拉拉 山景城 谷歌公司DNS服务器","country":"美国","region":"加利福尼亚州","city":"圣克拉拉",)"
      R"("district":"山景城","owner":"","isp":"谷歌公司DNS服务器","country_code":"US","continent_code":"NA",)"
      R"("data_version":1789565555,"data_date":"2026-09-16"})"
      "\n";

} // namespace

TEST_F(JsonApiTest, AnswersOneAddressOrSaysWhyNot)
{
    // Zero-padded and IPv4-mapped IPv6 forms give the same body, address and all.
    EXPECT_EQ(call("GET", "/api/v1/ip/8.8.8.8").body, kGoogleDns);
    EXPECT_EQ(call("GET", "/api/v1/ip/008.008.008.008").body, kGoogleDns);
    EXPECT_EQ(call("GET", "/api/v1/ip/::ffff:8.8.8.8").body, kGoogleDns);
    EXPECT_EQ(call("HEAD", "/api/v1/ip/8.8.8.8").body, kGoogleDns); // the server leaves the body out

    struct Case
    {
        const char* target;
        int status;
        const char* address; // or the error
        const char* zone2;
    };
    // Percent-encoded colons are decoded and IPv6 text is written compressed and in lower case. A
    // NUL after the address, an extra path segment or an invalid percent byte each give
    // bad_address, and unknown API paths still answer in JSON.
    const Case cases[] = {
        {"/api/v1/ip/2001%3A4860%3A%3A8888", 200, "2001:4860::8888", "谷歌"},
        {"/api/v1/ip/2001:4860:0:0:0:0:0:8888", 200, "2001:4860::8888", "谷歌"},
        {"/api/v1/ip/2001:4860:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF", 200, "2001:4860:ffff:ffff:ffff:ffff:ffff:ffff",
         "谷歌"},
        {"/api/v1/ip/1.2.3.4", 200, "1.2.3.4", "电信\"\\"}, // zone texts have no control characters
        {"/api/v1/ip/1.2.4.0", 404, "not_found", nullptr},
        {"/api/v1/ip/2001:4861::", 404, "not_found", nullptr},
        {"/api/v1/ip/", 400, "bad_address", nullptr},
        {"/api/v1/ip/abc", 400, "bad_address", nullptr},
        {"/api/v1/ip/1.2.3", 400, "bad_address", nullptr},
        {"/api/v1/ip/1.2.3.4%00", 400, "bad_address", nullptr},
        {"/api/v1/ip/8.8.8.8/x", 400, "bad_address", nullptr},
        {"/api/v1/ip/%FF", 400, "bad_address", nullptr},
        {"/api/v1/nothing", 404, "not_found", nullptr},
        {"/api/v2/ip/8.8.8.8", 404, "not_found", nullptr},
        {"/api/", 404, "not_found", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const Response response = call("GET", c.target);
        EXPECT_EQ(response.status, c.status);
        const json reply = parsed(response);
        // For error cases the address column holds the expected error code.
        if (c.status == 200) {
            EXPECT_EQ(reply.at("address"), c.address);
            EXPECT_EQ(reply.at("zone2"), c.zone2);
        } else {
            EXPECT_EQ(reply.at("error"), c.address);
            EXPECT_TRUE(reply.at("message").is_string());
        }
    }

    // The fields are as the data has them, escaped for JSON.
    EXPECT_NE(call("GET", "/api/v1/ip/1.2.3.4").body.find(R"("isp":"电信\"\\\u0001")"), std::string::npos);

    // The single-address route takes only GET and HEAD, and says so in Allow.
    for (const char* method : {"POST", "PUT", "DELETE"}) {
        const Response response = call(method, "/api/v1/ip/8.8.8.8");
        EXPECT_EQ(response.status, 405);
        EXPECT_EQ(response.allow, "GET, HEAD");
        EXPECT_EQ(parsed(response).at("error"), "method_not_allowed");
    }
    // The bulk route is the reverse: GET is refused and Allow names POST.
    const Response get = call("GET", "/api/v1/lookup");
    EXPECT_EQ(get.status, 405);
    EXPECT_EQ(get.allow, "POST");
    EXPECT_EQ(parsed(get).at("error"), "method_not_allowed");
}

TEST_F(JsonApiTest, LooksUpManyAddressesFromLinesOrAJsonArray)
{
    // Bulk entries carry no data_version or data_date, so the single-address reply is compared
    // without them.
    const json googleDns = [] {
        json object = json::parse(kGoogleDns);
        object.erase("data_version");
        object.erase("data_date");
        return object;
    }();
    struct Case
    {
        const char* name;
        std::string body;
        const char* contentType;
        std::vector<std::string> inputs;
        std::vector<std::string> outcomes; // address found, or the error
    };
    // Lines are trimmed of CR, spaces and tabs. A blank line in the middle is an entry of its own,
    // but a final line break adds none, while a lone "\n" is one empty entry. No type or
    // text/plain means lines even if they look like JSON. JSON strings lose outer spaces and tabs
    // but keep a newline, and the JSON type is matched ignoring case and parameters.
    const Case cases[] = {
        {"lines",
         "8.8.8.8\r\n  2001:4860::1\t\n\nabc\n1.2.4.0\n",
         "text/plain",
         {"8.8.8.8", "2001:4860::1", "", "abc", "1.2.4.0"},
         {"8.8.8.8", "2001:4860::1", "bad_address", "bad_address", "not_found"}},
        {"no final line break, no type",
         "008.008.008.008\n::ffff:8.8.8.8",
         "",
         {"008.008.008.008", "::ffff:8.8.8.8"},
         {"8.8.8.8", "8.8.8.8"}},
        {"only a line break", "\n", "", {""}, {"bad_address"}},
        {"empty", "", "", {}, {}},
        {"lines that look like JSON", R"(["8.8.8.8"])", "text/plain", {R"(["8.8.8.8"])"}, {"bad_address"}},
        {"JSON array",
         R"([" 8.8.8.8 ", "2001:4860::", "x\n", "", "1.2.3.4\t"])",
         "application/json",
         {"8.8.8.8", "2001:4860::", "x\n", "", "1.2.3.4"},
         {"8.8.8.8", "2001:4860::", "bad_address", "bad_address", "1.2.3.4"}},
        {"JSON with parameters",
         " [\"8.8.8.8\"] ",
         "Application/JSON ; charset=utf-8",
         {"8.8.8.8"},
         {"8.8.8.8"}},
        {"empty JSON array", "[]", "application/json", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Response response = call("POST", "/api/v1/lookup", c.body, c.contentType);
        EXPECT_EQ(response.status, 200);
        // The data version goes once in a header instead of in each entry.
        EXPECT_EQ(response.headers, "X-Data-Version: 1789565555\r\n");
        const json reply = parsed(response);
        ASSERT_TRUE(reply.is_array());
        ASSERT_EQ(reply.size(), c.inputs.size());
        for (size_t i = 0; i < reply.size(); ++i) {
            EXPECT_EQ(reply[i].at("input"), c.inputs[i]);
            if (reply[i].contains("error")) {
                EXPECT_EQ(reply[i].at("error"), c.outcomes[i]);
                // An error entry has exactly three members: input, error and message.
                EXPECT_EQ(reply[i].size(), 3u);
                if (c.outcomes[i] == "bad_address") {
                    EXPECT_EQ(reply[i].at("message"), "不是IP地址");
                }
            } else {
                EXPECT_EQ(reply[i].at("address"), c.outcomes[i]);
                EXPECT_FALSE(reply[i].contains("data_version"));
                if (c.outcomes[i] == "8.8.8.8") {
                    json withoutInput = reply[i];
                    withoutInput.erase("input");
                    EXPECT_EQ(withoutInput, googleDns);
                }
            }
        }
    }
    // Members in the documented order.
    EXPECT_TRUE(
        call("POST", "/api/v1/lookup", "8.8.8.8")
            .body.starts_with(
                R"([{"input":"8.8.8.8","address":"8.8.8.8","version":4,"first":"8.8.8.0","last":"8.8.8.255","zone1":)"));
    // The exact body for one bad entry, including the final newline after the array.
    EXPECT_EQ(call("POST", "/api/v1/lookup", "x").body,
              "[{\"input\":\"x\",\"error\":\"bad_address\",\"message\":\"不是IP地址\"}]\n");
}

TEST_F(JsonApiTest, RefusesBadBulkBodiesWithAJsonError)
{
    // 100001 entries each, one more than the 100000 taken at the end of this test.
    std::string lines;
    for (int i = 0; i < 100001; ++i)
        lines += "1.2.3.4\n";
    std::string array = "[";
    for (int i = 0; i < 100001; ++i)
        array += i ? ",\"1.2.3.4\"" : "\"1.2.3.4\"";
    array += "]";
    struct Case
    {
        const char* name;
        std::string body;
        const char* contentType;
        uint64_t contentLength;
        int status;
        const char* error;
    };
    // A declared length of 9 << 20 = 9437184 bytes with no body gives too_large. Bytes that are
    // not UTF-8 give bad_encoding in both formats, and every JSON that is not one flat array of
    // strings gives bad_json.
    const Case cases[] = {
        {"100,001 lines", lines, "", UINT64_MAX, 413, "too_large"},
        {"100,001 strings", array, "application/json", UINT64_MAX, 413, "too_large"},
        {"a body the server dropped", "", "", 9u << 20, 413, "too_large"},
        {"lines not UTF-8", "8.8.8.8\n\xB1\xB1\xBE\xA9\n", "", UINT64_MAX, 400, "bad_encoding"},
        {"JSON not UTF-8", "[\"\xB1\xB1\"]", "application/json", UINT64_MAX, 400, "bad_encoding"},
        {"an object", R"({"a":"8.8.8.8"})", "application/json", UINT64_MAX, 400, "bad_json"},
        {"a number in the array", R"(["8.8.8.8", 1])", "application/json", UINT64_MAX, 400, "bad_json"},
        {"a nested array", R"([["8.8.8.8"]])", "application/json", UINT64_MAX, 400, "bad_json"},
        {"deep nesting", std::string(100000, '['), "application/json", UINT64_MAX, 400, "bad_json"},
        {"a string", R"("8.8.8.8")", "application/json", UINT64_MAX, 400, "bad_json"},
        {"cut short", R"(["8.8.8.8")", "application/json", UINT64_MAX, 400, "bad_json"},
        {"two arrays", R"(["8.8.8.8"] ["1.2.3.4"])", "application/json", UINT64_MAX, 400, "bad_json"},
        {"an empty body", "", "application/json", UINT64_MAX, 400, "bad_json"},
        {"a bad escape", R"(["\x"])", "application/json", UINT64_MAX, 400, "bad_json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Response response = call("POST", "/api/v1/lookup", c.body, c.contentType, c.contentLength);
        EXPECT_EQ(response.status, c.status);
        const json reply = parsed(response);
        EXPECT_EQ(reply.at("error"), c.error);
        EXPECT_TRUE(reply.at("message").is_string());
    }
    // 100,000 entries are taken, with or without a final line break: one
    // reply line each.
    lines.resize(lines.size() - 8);
    // Counts newline bytes in the reply; with one reply line per entry this is the entry count.
    const auto count = [](const Response& r) { return std::count(r.body.begin(), r.body.end(), '\n'); };
    EXPECT_EQ(count(call("POST", "/api/v1/lookup", lines)), 100000);
    // Removing the final newline must not lose the last entry: still 100000.
    lines.pop_back();
    EXPECT_EQ(count(call("POST", "/api/v1/lookup", lines)), 100000);
}

TEST_F(JsonApiTest, WritesAddressesInTheirRfc5952Form)
{
    // Addresses with runs of zero groups of every length and place, against
    // what the C library writes.
    std::mt19937 random(5952);
    std::string lines;
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        // The first four bytes fix the /32 prefix 2001:4860, so every address falls in the
        // sample's IPv6 range and its first address is "2001:4860::".
        std::array<uint8_t, 16> bytes {0x20, 0x01, 0x48, 0x60};
        for (size_t g = 2; g < 8; ++g) {
            // Each of groups 2 to 7 is zero with probability 2/3, otherwise below 16 or below
            // 65536 with even odds, giving zero runs of many lengths and positions; 0x00ab is
            // stored as bytes 0x00 and 0xab.
            const uint16_t value = random() % 3 ? 0 : uint16_t(random() % (random() % 2 ? 16 : 65536));
            bytes[2 * g] = uint8_t(value >> 8);
            bytes[2 * g + 1] = uint8_t(value);
        }
        const NetAddress address = NetAddress::fromBytes(bytes);
        // The same text is both the input line and the expected address, so the server's output
        // must match text() for the same bytes.
        expected.push_back(address.text());
        lines += expected.back() + "\n";
    }
    const json reply = json::parse(call("POST", "/api/v1/lookup", lines).body);
    ASSERT_EQ(reply.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reply[i].at("address"), expected[i]);
        EXPECT_EQ(reply[i].at("first"), "2001:4860::");
    }
}

TEST_F(JsonApiTest, ReadsTheStringsOfAJsonArrayAsAJsonParserDoes)
{
    // Escapes of every kind, characters beyond the BMP written as surrogate
    // pairs, a byte order mark and blanks between the strings.
    const std::string arrays[] = {
        R"(["\u0038.8.8.8", "a\/b\"c\\d", "\b\f\n\r\t", "\u00e9\u4E2D", "\ud83d\ude00x", "\u0000"])",
        "\xEF\xBB\xBF [\"8.8.8.8\"\r\n,\t\" 1.2.3.4 \" ] ",
        R"(["\"]\",[", "é中😀", "\\\\"])",
        "[]",
        // The parser ends its input at a NUL byte: what follows is not read.
        std::string("[\"8.8.8.8\"]\0,\"x\\u0000y\"0\"]\"\\", 28),
    };
    // The expected inputs are what nlohmann's parser reads from the same array, trimmed as the
    // server trims.
    for (const std::string& array : arrays) {
        SCOPED_TRACE(array);
        std::vector<std::string> expected;
        for (const json& value : json::parse(array)) {
            std::string text = value.get<std::string>();
            text.erase(0, text.find_first_not_of(" \t"));
            // On an empty string find_last_not_of gives npos, and npos + 1 wraps to 0, so erase(0)
            // leaves it empty.
            text.erase(text.find_last_not_of(" \t") + 1);
            expected.push_back(text);
        }
        const Response response = call("POST", "/api/v1/lookup", array, "application/json");
        ASSERT_EQ(response.status, 200) << response.body;
        const json reply = parsed(response);
        ASSERT_EQ(reply.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(reply[i].at("input"), expected[i]) << i;
    }
}

TEST_F(JsonApiTest, MakesALargeBulkReplyAPieceAtATime)
{
    std::string lines;
    for (int i = 0; i < 100000; ++i)
        lines += i % 2 ? "8.8.8.8\n" : "2001:4860::1\n";
    // Calls handle directly instead of call(), so the reply's source is left unread for the loop
    // below.
    Request request;
    request.method = "POST";
    request.target = "/api/v1/lookup";
    request.body = lines;
    request.contentLength = lines.size();
    const Response response = service.handle(request);
    ASSERT_EQ(response.status, 200);
    ASSERT_TRUE(response.source);
    EXPECT_TRUE(response.body.empty());
    // 30 << 20 is 31457280 bytes, more than 314 bytes per entry over 100000 entries, and none of
    // it has been made yet.
    EXPECT_GT(response.bodySize(), 30u << 20);
    // No piece is much more than its share, and together they are the body
    // the length promised, ending the JSON.
    size_t total = 0;
    size_t largest = 0;
    std::string piece;
    std::string tail;
    // next appends, so piece is cleared each time to measure one piece; a piece that added nothing
    // would make no progress, so it fails at once.
    while (total < response.sourceSize) {
        piece.clear();
        response.source->next(piece);
        ASSERT_FALSE(piece.empty());
        largest = std::max(largest, piece.size());
        total += piece.size();
        // Keeps the last two characters, so after the loop tail holds the end of the whole body.
        tail = piece.substr(piece.size() - std::min<size_t>(piece.size(), 2));
    }
    EXPECT_EQ(total, response.sourceSize);
    EXPECT_LE(largest, BodySource::kPiece + 1024);
    EXPECT_EQ(tail, "]\n");
}
