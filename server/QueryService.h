// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include "NetAddress.h"
#include "PlaceCache.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelvora::server {

class AllocationTable;
class Database;

// A request as far as the answer depends on it.
struct Request
{
    std::string_view method;
    std::string_view target; // path and query, as sent
    NetAddress peer; // the other end of the TCP connection
    std::string_view forwardedFor; // X-Forwarded-For, empty when absent
};

struct Response
{
    int status = 200;
    std::string contentType;
    std::string body;
    // A body that outlives the response (the speed-test file); used instead of body.
    const std::string* staticBody = nullptr;
    bool noStore = false;

    size_t bodySize() const { return staticBody ? staticBody->size() : body.size(); }
};

struct ServiceOptions
{
    size_t speedTestBytes = 1 << 20;
    size_t cacheBytes = 64 << 20;
    std::vector<NetRange> trustedProxies;
};

constexpr size_t kMaxTargetLength = 8192;

// The day (UTC) the data was built, as YYYY-MM-DD.
std::string dataDate(int64_t dataVersion);

// Answers every endpoint of the query server; knows nothing of sockets.
class QueryService
{
public:
    // counter may be null: the speed-test counter then answers 503.
    QueryService(const AllocationTable& table, Database* counter, ServiceOptions options);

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
    Database* m_counter;
    ServiceOptions m_options;
    PlaceCache m_cache;
    std::string m_speedTestBody;
};

} // namespace zelvora::server
