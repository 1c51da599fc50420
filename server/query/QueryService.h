// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include "JsonApi.h"
#include "NetAddress.h"
#include "PlaceCache.h"
#include "WebSite.h"

#include <atomic>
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

// A reply body made as it is sent, a piece at a time, for replies too large to
// hold whole in memory while a slow client takes them.
class BodySource
{
public:
    // About this much is made a call.
    static constexpr size_t kPiece = 64 * 1024;

    virtual ~BodySource() = default;
    // Appends the next piece of the body to `out`: at least one byte while
    // any is left, and no more than is left.
    virtual void next(std::string& out) = 0;
};

struct Response
{
    int status = 200;
    std::string contentType;
    std::string body;
    // A body that outlives the response (the speed-test file); used instead of body.
    const std::string* staticBody = nullptr;
    // A body of sourceSize bytes made as it is sent; used instead of body. It
    // may read the request's body, which the caller keeps until it is done.
    std::shared_ptr<BodySource> source;
    size_t sourceSize = 0;
    // What the source reads (the data generation it answers from), held
    // until the body is sent whatever reload comes in between.
    std::shared_ptr<const void> sourceData;
    bool noStore = false;
    // More header fields, each "Name: value\r\n".
    std::string headers;
    // The methods named in the Allow field of a 405 reply.
    std::string_view allow = "GET, HEAD";

    size_t bodySize() const { return source ? sourceSize : staticBody ? staticBody->size() : body.size(); }
};

struct ServiceOptions
{
    size_t speedTestBytes = 1 << 20;
    // Counts from one client address over a sliding minute; 0 for no limit.
    unsigned speedTestsPerMinute = 60;
    size_t cacheBytes = 64 << 20;
    std::vector<NetRange> trustedProxies;
    SiteOptions site;
    // Where the client's feedback mails go, shown by /healthz; empty: the
    // client's own address.
    std::string feedbackMail;
};

constexpr size_t kMaxTargetLength = 8192;

// The table and what is built on it: replaced whole when the data is
// reloaded. A request holds the generation it started with to the end.
struct DataGeneration
{
    DataGeneration(std::shared_ptr<const AllocationTable> table, size_t cacheBytes);

    std::shared_ptr<const AllocationTable> table;
    mutable PlaceCache cache; // safe from many threads
    JsonApi api;
};

// How the last reload of the data went, as /healthz tells it.
enum class ReloadState
{
    None, // none asked for since the start
    Loading,
    Loaded,
    Unchanged, // the database held the data served
    Failed // the old data is still served
};

// Answers every endpoint of the query server; knows nothing of sockets.
class QueryService
{
public:
    // counter may be null: the speed-test counter then answers 503; so may
    // board: the feedback board then does. postLimit null: board posts are
    // counted in this process. The table, the counter, board and postLimit
    // must outlive the service; the counter is never replaced, and must be
    // safe to call from many threads at once.
    QueryService(const AllocationTable& table, SpeedTestCounter* counter, ServiceOptions options,
                 Board* board = nullptr, PostLimit* postLimit = nullptr);
    // Owning the table, so that a reload can replace it.
    QueryService(std::shared_ptr<const AllocationTable> table, SpeedTestCounter* counter,
                 ServiceOptions options, Board* board = nullptr, PostLimit* postLimit = nullptr);

    Response handle(const Request& request);

    // The address the request came from: the peer, or what the proxies that
    // we trust say in X-Forwarded-For.
    NetAddress clientAddress(const Request& request) const;

    // The generation new requests get.
    std::shared_ptr<const DataGeneration> generation() const { return m_generation.load(); }
    // Serves the table to every request from now on; requests in progress
    // finish on the one they started with, which is freed after the last.
    void replaceTable(std::shared_ptr<const AllocationTable> table);
    // Shown on /healthz with the number of reloads finished, which a state
    // other than Loading adds one to.
    void setReloadState(ReloadState state);

private:
    Response pageReply(const DataGeneration& data, std::string_view query);
    Response lookupReply(const DataGeneration& data, const Request& request, std::string_view query) const;
    Response speedTestCount(const Request& request);
    Response health(const DataGeneration& data) const;
    bool trusted(const NetAddress& address) const;

    ServiceOptions m_options;
    std::atomic<std::shared_ptr<const DataGeneration>> m_generation;
    std::atomic<uint64_t> m_reload = 0; // reloads finished << 8 | ReloadState
    SpeedTestCounter* const m_counter;
    PostLimiter m_countLimit; // by client address, in this process
    std::string m_speedTestBody;
    WebSite m_site;
};

} // namespace zelvora::server
