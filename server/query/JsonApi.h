// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "Locator.h"
#include "Message.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvora::server {

// The JSON API under /api/v1/: one address (GET /api/v1/ip/ADDRESS) or many
// (POST /api/v1/lookup, a JSON array of strings or one address a line).
class JsonApi
{
public:
    static constexpr size_t kMaxEntries = 100000;
    // The longest body of a bulk lookup; a longer one is answered from its head.
    static constexpr uint64_t kMaxBulkBody = 8 * 1024 * 1024;

    explicit JsonApi(const Locator& table);

    // One address, the path segment after ip/ as sent.
    Response one(std::string_view segment) const;
    // The reply's body is made as it is sent, from the request's body.
    Response bulk(const Request& request) const;

    // An error as the API answers it: {"error":code,"message":message}.
    static Response errorReply(int status, std::string_view code, std::string_view message);
    // For a path under /api/ that is no endpoint, so that an unknown version
    // or endpoint is answered in JSON too.
    static Response notFound();
    // For a method the endpoint does not take; allow: "GET, HEAD" or "POST".
    static Response wrongMethod(std::string_view allow);

private:
    class BulkReply;

    // One object of a bulk reply.
    void appendEntry(std::string& out, std::string_view entry) const;

    const Locator& m_table;
};

} // namespace zelvora::server
