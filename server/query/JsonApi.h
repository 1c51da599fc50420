// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include "LookupTable.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvora::server {

struct Request;
struct Response;

// The JSON API under /api/v1/: one address (GET /api/v1/ip/ADDRESS) or many
// (POST /api/v1/lookup, a JSON array of strings or one address a line).
class JsonApi
{
public:
    static constexpr std::string_view kPrefix = "/api/v1/";
    static constexpr size_t kMaxEntries = 100000;

    explicit JsonApi(const LookupTable& table);

    // Everything under /api/, so that an unknown version or endpoint is
    // answered in JSON too.
    static bool serves(std::string_view path) { return path.starts_with("/api/"); }
    Response handle(const Request& request, std::string_view path) const;

    // An error as the API answers it: {"error":code,"message":message}.
    static Response errorReply(int status, std::string_view code, std::string_view message);

private:
    class BulkReply;

    Response one(const Request& request, std::string_view segment) const;
    // The reply's body is made as it is sent, from the request's body.
    Response bulk(const Request& request) const;
    // One object of a bulk reply.
    void appendEntry(std::string& out, std::string_view entry) const;
    // Appends the found object's members after `{` (and the input's member).
    void appendLocation(std::string& out, const NetAddress& address, const Location& location) const;

    const LookupTable& m_table;
};

} // namespace zelvora::server
