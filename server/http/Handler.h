// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "Message.h"

#include <cstdint>
#include <string_view>

namespace zelvora::server {

// How long a body each request may bring. The reader of request heads asks
// before it takes a body, so that a route that takes long bodies gets them
// and every other request is refused early.
class BodyLimits
{
public:
    virtual ~BodyLimits() = default;
    // The longest body kept and handed on for a request of the method to the
    // target (path and query). Longer bodies up to kMaxRequestBody are read
    // and dropped; past that, a limit above kMaxRequestBody has the request
    // answered from its head, any other has the head refused 413.
    virtual uint64_t maxBody(std::string_view method, std::string_view target) const = 0;
};

// What the HTTP server serves: it reads requests and writes replies, and
// leaves every answer to its handler.
class Handler : public BodyLimits
{
public:
    // Called from many threads at once.
    virtual Response handle(const Request& request) = 0;
    // The reply to a request whose body the server has no memory for now.
    virtual Response busy(std::string_view target) const = 0;
};

} // namespace zelvora::server
