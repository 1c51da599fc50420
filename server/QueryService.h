// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include "JsonApi.h"
#include "NetAddress.h"
#include "PlaceCache.h"
#include "WebSite.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelvora::server {

class AllocationTable;

// A request as far as the answer depends on it.
struct Request
{
    std::string_view method;
    std::string_view target; // path and query, as sent
    NetAddress peer; // the other end of the TCP connection
    std::string_view forwardedFor; // X-Forwarded-For, empty when absent
    // The body the server kept, and its length as announced: larger than
    // body.size() when it was too long to keep (kMaxKeptBody) and dropped.
    std::string_view body;
    uint64_t contentLength = 0;
    // Header field values the web pages act on; empty when absent.
    std::string_view host;
    std::string_view contentType;
    std::string_view origin;
    std::string_view fetchSite; // Sec-Fetch-Site
};

struct Response
{
    int status = 200;
    std::string contentType;
    std::string body;
    // A body that outlives the response (the speed-test file); used instead of body.
    const std::string* staticBody = nullptr;
    bool noStore = false;
    // More header fields, each "Name: value\r\n".
    std::string headers;
    // The methods named in the Allow field of a 405 reply.
    std::string_view allow = "GET, HEAD";

    size_t bodySize() const { return staticBody ? staticBody->size() : body.size(); }
};

struct ServiceOptions
{
    size_t speedTestBytes = 1 << 20;
    size_t cacheBytes = 64 << 20;
    std::vector<NetRange> trustedProxies;
    SiteOptions site;
};

constexpr size_t kMaxTargetLength = 8192;

// The day (UTC) the data was built, as YYYY-MM-DD.
std::string dataDate(int64_t dataVersion);

// Answers every endpoint of the query server; knows nothing of sockets.
class QueryService
{
public:
    // counter may be null: the speed-test counter then answers 503; so may
    // board: the feedback board then does. postLimit null: board posts are
    // counted in this process.
    QueryService(const AllocationTable& table, SpeedTestCounter* counter, ServiceOptions options,
                 Board* board = nullptr, PostLimit* postLimit = nullptr);

    Response handle(const Request& request);

    // The address the request came from: the peer, or what the proxies that
    // we trust say in X-Forwarded-For.
    NetAddress clientAddress(const Request& request) const;

private:
    Response pageReply(std::string_view query);
    Response lookupReply(const Request& request, std::string_view query) const;
    Response speedTestCount();
    Response health() const;
    bool trusted(const NetAddress& address) const;

    const AllocationTable& m_table;
    SpeedTestCounter* m_counter;
    ServiceOptions m_options;
    PlaceCache m_cache;
    std::string m_speedTestBody;
    WebSite m_site;
    JsonApi m_api;
};

} // namespace zelvora::server
