// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "JsonApi.h"
#include "Message.h"
#include "NetAddress.h"
#include "PlaceCache.h"
#include "PostLimiter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelvora::server {

class AllocationTable;
class SpeedTestCounter;

struct ServiceOptions
{
    size_t speedTestBytes = 1 << 20;
    // Counts from one client address over a sliding minute; 0 for no limit.
    unsigned speedTestsPerMinute = 60;
    size_t cacheBytes = 64 << 20;
    std::vector<NetRange> trustedProxies;
    // Where the client's feedback mails go, shown by /healthz; empty: the
    // client's own address.
    std::string feedbackMail;
};

constexpr size_t kMaxTargetLength = 8192;

// A reply of the client's endpoints: plain text in GBK.
Response textReply(int status, std::string body);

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

// The endpoints of the desktop client: pages of the table, lookups, the
// speed test and its counter, and the server's health. Each answers from the
// data generation its request started with; which request reaches which is
// the routes' business.
class QueryService
{
public:
    // counter may be null: the speed-test counter then answers 503. The
    // table and the counter must outlive the service; the counter is never
    // replaced, and must be safe to call from many threads at once.
    QueryService(const AllocationTable& table, SpeedTestCounter* counter, ServiceOptions options);
    // Owning the table, so that a reload can replace it.
    QueryService(std::shared_ptr<const AllocationTable> table, SpeedTestCounter* counter,
                 ServiceOptions options);

    // GET /cgi-bin/getiplist.asp: a page of the table, or of a place's rows.
    Response page(const DataGeneration& data, std::string_view query) const;
    // GET /cgi-bin/getclientip.asp: the client's address, or the one asked.
    Response lookup(const DataGeneration& data, const Request& request, std::string_view query) const;
    // The speed-test file.
    Response speedTest() const;
    // The next value of the speed-test counter.
    Response count(const Request& request);
    Response health(const DataGeneration& data) const;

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
    bool trusted(const NetAddress& address) const;

    ServiceOptions m_options;
    std::atomic<std::shared_ptr<const DataGeneration>> m_generation;
    std::atomic<uint64_t> m_reload = 0; // reloads finished << 8 | ReloadState
    SpeedTestCounter* const m_counter;
    PostLimiter m_countLimit; // by client address, in this process
    std::string m_speedTestBody;
};

} // namespace zelvora::server
