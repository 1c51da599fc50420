// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "NetAddress.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zelvora::server {

// A request as far as the answer depends on it.
struct Request
{
    std::string_view method;
    std::string_view target; // path and query, as sent
    NetAddress peer; // the other end of the TCP connection
    std::string_view forwardedFor; // X-Forwarded-For, empty when absent
    // The body the server kept, and its length as announced: larger than
    // body.size() when it was too long to keep (Handler::maxBody) and dropped.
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

} // namespace zelvora::server
