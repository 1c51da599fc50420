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

private:
    Response one(const Request& request, std::string_view segment) const;
    Response bulk(const Request& request) const;
    // Appends the found object's members after `{` (and the input's member).
    void appendLocation(std::string& out, const NetAddress& address, const Location& location) const;

    const LookupTable& m_table;
};

} // namespace zelvora::server
