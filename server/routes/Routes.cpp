// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "Routes.h"

#include "AllocationTable.h"
#include "HttpRequest.h"
#include "JsonApi.h"
#include "Reply.h"

#include <array>
#include <string>
#include <utility>

namespace zelvora::server {

struct Routes::Route
{
    // How a route's refusals are written: as the client's text replies, as a
    // page of the site or in JSON.
    enum class Family
    {
        Text,
        Page,
        Json,
    };

    // "GET" answers HEAD too; "*" every method.
    std::string_view method;
    // A path as sent, before any "?"; one that ends in "*" takes every path
    // that starts with what comes before it. Rows of one path stand together.
    std::string_view path;
    Family family;
    // The longest request body kept for it.
    uint64_t maxBody;
    Response (Routes::*answer)(const Call&);
};

namespace {

using Route = Routes::Route;
using Family = Route::Family;

// The first row of a path takes the request; a method no row of its path
// takes is refused 405, with the methods they take.
constexpr Route kRoutes[] = {
    {"GET", "/cgi-bin/getiplist.asp", Family::Text, kMaxKeptBody, &Routes::page},
    {"GET", "/cgi-bin/getclientip.asp", Family::Text, kMaxKeptBody, &Routes::lookup},
    {"GET", "/speedtest/speed.txt", Family::Text, kMaxKeptBody, &Routes::speedTest},
    {"GET", "/speedtest/SPDTSTCNT.ASP", Family::Text, kMaxKeptBody, &Routes::count},
    {"GET", "/healthz", Family::Text, kMaxKeptBody, &Routes::health},
    {"GET", "/api/v1/ip/*", Family::Json, kMaxKeptBody, &Routes::apiOne},
    {"POST", "/api/v1/lookup", Family::Json, JsonApi::kMaxBulkBody, &Routes::apiBulk},
    {"*", "/api/*", Family::Json, kMaxKeptBody, &Routes::apiNotFound},
    {"GET", "/", Family::Page, kMaxKeptBody, &Routes::home},
    {"GET", "/lookup", Family::Page, kMaxKeptBody, &Routes::siteLookup},
    {"GET", "/site.css", Family::Page, kMaxKeptBody, &Routes::styleSheet},
    {"GET", "/MessBoard.asp", Family::Page, kMaxKeptBody, &Routes::board},
    {"POST", "/MessBoard.asp", Family::Page, kMaxFormBody, &Routes::post},
};
constexpr size_t kRouteCount = std::size(kRoutes);

bool matches(std::string_view pattern, std::string_view path)
{
    if (pattern.ends_with('*'))
        return path.starts_with(pattern.substr(0, pattern.size() - 1));
    return path == pattern;
}

bool takes(const Route& route, std::string_view method)
{
    return route.method == "*" || route.method == method || (route.method == "GET" && method == "HEAD");
}

// The rows of the first path that matches, as [first, end); first == end: none.
std::pair<size_t, size_t> rowsOf(std::string_view path)
{
    for (size_t first = 0; first < kRouteCount; ++first) {
        if (!matches(kRoutes[first].path, path))
            continue;
        size_t end = first + 1;
        while (end < kRouteCount && kRoutes[end].path == kRoutes[first].path)
            ++end;
        return {first, end};
    }
    return {kRouteCount, kRouteCount};
}

// The Allow field of each row's path: "GET, HEAD, POST".
const std::array<std::string, kRouteCount>& allowLists()
{
    static const std::array<std::string, kRouteCount> lists = [] {
        std::array<std::string, kRouteCount> made;
        for (size_t i = 0; i < kRouteCount; ++i) {
            const auto [first, end] = rowsOf(kRoutes[i].path);
            for (size_t row = first; row < end; ++row) {
                if (!made[i].empty())
                    made[i] += ", ";
                made[i] += kRoutes[row].method == "GET" ? "GET, HEAD" : kRoutes[row].method;
            }
        }
        return made;
    }();
    return lists;
}

std::string_view pathOf(std::string_view target)
{
    return target.substr(0, target.find('?'));
}

// The row of a path's rows (rowsOf) that takes the method, or kRouteCount.
size_t find(std::string_view method, std::pair<size_t, size_t> rows)
{
    for (size_t row = rows.first; row < rows.second; ++row) {
        if (takes(kRoutes[row], method))
            return row;
    }
    return kRouteCount;
}

Response wrongMethod(Family family, std::string_view allow)
{
    switch (family) {
    case Family::Page:
        return WebSite::wrongMethod(allow);
    case Family::Json:
        return JsonApi::wrongMethod(allow);
    case Family::Text:
        break;
    }
    Response response = textReply(405, "Method Not Allowed\r\n");
    response.allow = allow;
    return response;
}

} // namespace

Routes::Routes(const AllocationTable& table, SpeedTestCounter* counter, ServiceOptions options, Board* board,
               PostLimit* postLimit, SiteOptions site)
    : m_queries(table, counter, std::move(options))
    , m_site(board, site, postLimit)
{
}

Routes::Routes(std::shared_ptr<const AllocationTable> table, SpeedTestCounter* counter,
               ServiceOptions options, Board* board, PostLimit* postLimit, SiteOptions site)
    : m_queries(std::move(table), counter, std::move(options))
    , m_site(board, site, postLimit)
{
}

Response Routes::handle(const Request& request)
{
    if (request.target.size() > kMaxTargetLength)
        return textReply(414, "URI Too Long\r\n");
    const size_t question = request.target.find('?');
    const std::string_view path = request.target.substr(0, question);
    const std::string_view query
        = question == std::string_view::npos ? std::string_view() : request.target.substr(question + 1);

    const auto rows = rowsOf(path);
    const auto [first, end] = rows;
    if (first == end)
        return textReply(404, "Not Found\r\n");
    const size_t row = find(request.method, rows);
    if (row == kRouteCount)
        return wrongMethod(kRoutes[first].family, allowLists()[first]);
    const Route& route = kRoutes[row];
    const std::string_view prefix
        = route.path.ends_with('*') ? route.path.substr(0, route.path.size() - 1) : route.path;
    // Held to the end of the request, however long it takes to send.
    const std::shared_ptr<const DataGeneration> data = m_queries.generation();
    Response response = (this->*route.answer)(Call {request, query, path.substr(prefix.size()), *data});
    if (response.source)
        response.sourceData = data;
    return response;
}

uint64_t Routes::maxBody(std::string_view method, std::string_view target) const
{
    const size_t row = find(method, rowsOf(pathOf(target)));
    return row == kRouteCount ? kMaxKeptBody : kRoutes[row].maxBody;
}

Response Routes::busy(std::string_view target) const
{
    const size_t first = rowsOf(pathOf(target)).first;
    if (first != kRouteCount && kRoutes[first].family == Family::Json)
        return JsonApi::errorReply(503, "busy", "服务器正忙，请稍后再试");
    return plainReply(503, "the server is too busy to take this request body now; try again shortly");
}

Response Routes::page(const Call& call)
{
    return m_queries.page(call.data, call.query);
}

Response Routes::lookup(const Call& call)
{
    return m_queries.lookup(call.data, call.request, call.query);
}

Response Routes::speedTest(const Call&)
{
    return m_queries.speedTest();
}

Response Routes::count(const Call& call)
{
    return m_queries.count(call.request);
}

Response Routes::health(const Call& call)
{
    return m_queries.health(call.data);
}

Response Routes::apiOne(const Call& call)
{
    return call.data.api.one(call.rest);
}

Response Routes::apiBulk(const Call& call)
{
    return call.data.api.bulk(call.request);
}

Response Routes::apiNotFound(const Call&)
{
    return JsonApi::notFound();
}

Response Routes::home(const Call& call)
{
    return m_site.home(*call.data.table, call.request);
}

Response Routes::siteLookup(const Call& call)
{
    return m_site.lookup(*call.data.table, call.query);
}

Response Routes::styleSheet(const Call&)
{
    return WebSite::styleSheet();
}

Response Routes::board(const Call& call)
{
    return m_site.board(call.query);
}

Response Routes::post(const Call& call)
{
    return m_site.post(call.request, m_queries.clientAddress(call.request));
}

} // namespace zelvora::server
