// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "Handler.h"
#include "QueryService.h"
#include "WebSite.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace zelvora::server {

class AllocationTable;

// The server's answers, each request to its endpoint: the desktop client's
// endpoints, the JSON API and the web site. The one table of the routes in
// Routes.cpp is the only place that names a path.
class Routes : public Handler
{
public:
    // counter may be null: the speed-test counter then answers 503; so may
    // board: the feedback board then does. postLimit null: board posts are
    // counted in this process. The table, the counter, board and postLimit
    // must outlive the routes.
    Routes(const AllocationTable& table, SpeedTestCounter* counter, ServiceOptions options,
           Board* board = nullptr, PostLimit* postLimit = nullptr, SiteOptions site = {});
    // Owning the table, so that a reload can replace it.
    Routes(std::shared_ptr<const AllocationTable> table, SpeedTestCounter* counter, ServiceOptions options,
           Board* board = nullptr, PostLimit* postLimit = nullptr, SiteOptions site = {});

    Response handle(const Request& request) override;
    uint64_t maxBody(std::string_view method, std::string_view target) const override;
    Response busy(std::string_view target) const override;

    // The client's endpoints, and the data they answer from.
    QueryService& queries() { return m_queries; }
    const QueryService& queries() const { return m_queries; }

    // What a route's handler is given.
    struct Call
    {
        const Request& request;
        std::string_view query; // after "?"; empty without one
        std::string_view rest; // of the path, past a route that takes every path under it
        const DataGeneration& data;
    };
    struct Route;

    // The handlers the table names.
    Response page(const Call& call);
    Response lookup(const Call& call);
    Response speedTest(const Call& call);
    Response count(const Call& call);
    Response health(const Call& call);
    Response apiOne(const Call& call);
    Response apiBulk(const Call& call);
    Response apiNotFound(const Call& call);
    Response home(const Call& call);
    Response siteLookup(const Call& call);
    Response styleSheet(const Call& call);
    Response board(const Call& call);
    Response post(const Call& call);

private:
    QueryService m_queries;
    WebSite m_site;
};

} // namespace zelvora::server
