// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvora::server {

// Reading the head of an HTTP/1.x request: the request line and the header
// fields, up to the empty line. Only what the server acts on is kept.

constexpr size_t kMaxRequestLine = 8192 + 64; // the longest target the service answers, and room
constexpr size_t kMaxRequestHead = 64 * 1024;
// Bodies up to kMaxKeptBody are read and handed to the service; longer ones
// up to kMaxRequestBody are read and dropped, so that the connection can go
// on, and the service refuses them where it takes a body.
constexpr uint64_t kMaxKeptBody = 16 * 1024;
constexpr uint64_t kMaxRequestBody = 64 * 1024;
// The bulk lookup (POST kBulkLookupPath) takes bodies up to kMaxBulkBody; a
// longer one is answered from its head, and the connection closed.
constexpr std::string_view kBulkLookupPath = "/api/v1/lookup";
constexpr uint64_t kMaxBulkBody = 8 * 1024 * 1024;

struct RequestHead
{
    std::string_view method;
    std::string_view target;
    bool http10 = false; // an HTTP/1.0 request, which keeps its connection only when it asks to
    bool keepAlive = true; // after this request, as the version and Connection say
    uint64_t contentLength = 0;
    bool expectContinue = false;
    std::string forwardedFor; // every X-Forwarded-For value, joined by ","
    // The values of the fields the web pages act on; empty when absent.
    std::string_view host;
    std::string_view contentType;
    std::string_view origin;
    std::string_view fetchSite; // Sec-Fetch-Site
};

// ASCII letters compared in either case, as header names and tokens are.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Without spaces and tabs at either end, as header values are read.
std::string_view trimBlanks(std::string_view text);
// Whether a Content-Type value names the media type, in any case and with any
// parameters: "application/json; charset=utf-8" is "application/json".
bool isMediaType(std::string_view contentType, std::string_view type);

// Whether the request is a bulk lookup, whose body may be up to kMaxBulkBody.
inline bool isBulkLookup(const RequestHead& head)
{
    return head.method == "POST" && head.target.substr(0, head.target.find('?')) == kBulkLookupPath;
}

// The longest body kept for the service.
inline uint64_t maxKeptBody(const RequestHead& head)
{
    return isBulkLookup(head) ? kMaxBulkBody : kMaxKeptBody;
}

struct HeadReading
{
    enum class State
    {
        Incomplete, // the head has not ended yet
        Complete,
        Refused, // answer `status` with `reason` and close the connection
    };
    State state = State::Incomplete;
    size_t length = 0; // bytes of the head, with the empty line that ends it
    RequestHead head;
    int status = 0;
    std::string_view reason;
};

// Reads the head at the start of `input`. Lines may end in CR LF or LF alone.
// Refuses, among others: a malformed request line or header field (400), an
// HTTP version other than 1.0 and 1.1 (505), a request line longer than
// kMaxRequestLine (414) or a head longer than kMaxRequestHead (431), HTTP/1.1
// without Host (400), a Content-Length that is not one decimal number or
// that repeats with another value (400), a body longer than kMaxRequestBody
// (413) unless the request is a bulk lookup, and any Transfer-Encoding (501).
HeadReading readRequestHead(std::string_view input);

// "OK", "Not Found" and so on; "Unknown" for a status it does not know.
std::string_view reasonPhrase(int status);

} // namespace zelvora::server
