// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

// What the route table gives the HTTP server before any request is answered:
// how long a body each request may bring, and how a request is refused when
// there is no memory for its body.

#include "Routes.h"

#include "AllocationTable.h"
#include "HttpRequest.h"
#include "JsonApi.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zelvora::server;

namespace {

TableData oneRange()
{
    TableData table;
    table.dataVersion = 1789565555;
    table.zones = {"", "中国 福建", "电信"};
    table.rows = {{0x01000100, 0x010003FF, 1, 2}};
    return table;
}

// table is declared first so it is built before routes takes it, and routes is given no counter.
class RoutesTest : public ::testing::Test
{
protected:
    AllocationTable table {oneRange()};
    Routes routes {table, nullptr, {}};
};

// maxBody tells the server how many body bytes to accept before the request is handled. Only POST
// to the exact path /api/v1/lookup gets the bulk limit, and a query string does not change the
// path. Another method, a trailing slash or any other path gets kMaxKeptBody.
TEST_F(RoutesTest, OnlyTheBulkLookupTakesLongBodies)
{
    const struct
    {
        const char* method;
        const char* target;
        uint64_t maxBody;
    } cases[] = {
        {"POST", "/api/v1/lookup", JsonApi::kMaxBulkBody},
        {"POST", "/api/v1/lookup?format=json", JsonApi::kMaxBulkBody},
        {"GET", "/api/v1/lookup", kMaxKeptBody},
        {"HEAD", "/api/v1/lookup", kMaxKeptBody},
        {"POST", "/api/v1/lookup/", kMaxKeptBody},
        {"POST", "/api/v1/ip/1.0.1.5", kMaxKeptBody},
        {"POST", "/MessBoard.asp", kMaxKeptBody},
        {"POST", "/nothing", kMaxKeptBody},
        {"PUT", "/", kMaxKeptBody},
    };
    for (const auto& c : cases)
        EXPECT_EQ(routes.maxBody(c.method, c.target), c.maxBody) << c.method << " " << c.target;
}

// A path under "/api/" gets a JSON 503 with error "busy". Any other target gets plain UTF-8 text.
// The choice is made on the path alone: "/api" without the slash, and "/api/" appearing only in
// the query, both get text.
TEST_F(RoutesTest, ABusyReplyIsInTheFormOfItsRoute)
{
    for (const char* target : {"/api/v1/lookup", "/api/v1/lookup?x=1", "/api/v9/anything", "/api/"}) {
        const Response busy = routes.busy(target);
        EXPECT_EQ(busy.status, 503) << target;
        EXPECT_EQ(nlohmann::json::parse(busy.body).at("error"), "busy") << target;
    }
    for (const char* target : {"/MessBoard.asp", "/", "/api", "/nothing", "/cgi-bin/getiplist.asp?x=/api/"}) {
        const Response busy = routes.busy(target);
        EXPECT_EQ(busy.status, 503) << target;
        EXPECT_EQ(busy.contentType, "text/plain; charset=utf-8") << target;
        EXPECT_TRUE(busy.body.starts_with("Service Unavailable: ")) << target;
    }
}

// A known API endpoint called with the wrong method gets 405. The reply lists the allowed methods
// in allow and puts a Chinese message in the JSON "message" field.
TEST_F(RoutesTest, TheApiNamesTheMethodsItTakesInItsOwnWords)
{
    const struct
    {
        const char* method;
        const char* target;
        const char* allow;
        const char* message;
    } cases[] = {
        {"POST", "/api/v1/ip/1.0.1.5", "GET, HEAD", "只接受 GET 和 HEAD 请求"},
        {"GET", "/api/v1/lookup", "POST", "只接受 POST 请求"},
        {"HEAD", "/api/v1/lookup", "POST", "只接受 POST 请求"},
    };
    for (const auto& c : cases) {
        Request request;
        request.method = c.method;
        request.target = c.target;
        const Response response = routes.handle(request);
        EXPECT_EQ(response.status, 405) << c.method << " " << c.target;
        EXPECT_EQ(response.allow, c.allow) << c.method << " " << c.target;
        EXPECT_EQ(nlohmann::json::parse(response.body).at("message"), c.message)
            << c.method << " " << c.target;
    }
    // Anything else under /api/ is no endpoint, whatever the method.
    for (const char* method : {"GET", "POST", "DELETE"}) {
        Request request;
        request.method = method;
        request.target = "/api/v2/ip/1.0.1.5";
        const Response response = routes.handle(request);
        // An unknown API path gets a JSON 404 with error "not_found", whatever the method, so it
        // never gets 405.
        EXPECT_EQ(response.status, 404) << method;
        EXPECT_EQ(nlohmann::json::parse(response.body).at("error"), "not_found") << method;
    }
}

} // namespace
