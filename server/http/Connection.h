// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "AccessLog.h"
#include "HttpRequest.h"
#include "Message.h"
#include "NetAddress.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelvora::server {

using Clock = std::chrono::steady_clock;

// One connection, owned by the worker that accepted it.
struct Connection
{
    int fd = -1;
    NetAddress peer;
    bool counted = false; // against its client's connections
    uint32_t events = 0; // what the worker's epoll waits for
    bool closed = false;
    bool peerDone = false; // the client sends no more
    Clock::time_point lastActivity;

    std::string in; // read, not yet used
    bool receiving = false; // a request has begun to arrive
    Clock::time_point requestStart;
    HeadReader reader; // of the head arriving
    uint64_t bodyLeft = 0; // bytes of a request body still to come
    uint64_t bodyRead = 0; // and those come so far
    std::optional<ChunkedDecoder> chunks; // of a chunked body still to come
    std::string heldHead; // the head of a request whose body is coming...
    RequestHead held; // ...as read, viewing heldHead
    bool keepBody = false; // the body is kept for the handler, else dropped
    std::string heldBody; // kept until the reply to it is sent: the reply may read it
    size_t bodyCharge = 0; // what heldBody takes from the memory budget
    bool interim = false; // what is being sent is "100 Continue"

    bool sending = false;
    bool closeAfter = false;
    std::string head;
    size_t headSent = 0;
    std::string ownBody;
    std::string_view body; // the whole body, or the piece of a source's being sent
    size_t bodyOffset = 0; // sent of `body`
    std::shared_ptr<BodySource> source;
    uint64_t sourceLeft = 0; // bytes the source is still to make
    std::string piece;
    // The data the source reads, held until it is done with it.
    std::shared_ptr<const void> pinned;
    size_t replyCharge = 0; // what the reply takes from the memory budget
    uint64_t bodySent = 0;
    uint64_t bodyTotal = 0;
    Clock::time_point rateSince; // the send rate is measured from here...
    uint64_t rateSentAt = 0; // ...when this much of the reply had gone

    // Between a request's head and the end of its body.
    bool inBody() const { return bodyLeft > 0 || chunks.has_value(); }

    bool lingering = false; // the reply is sent; input is read and dropped
    Clock::time_point lingerUntil;

    // For the access log.
    std::string logMethod;
    std::string logTarget;
    std::string_view logNote;
    int logStatus = 0;
    Clock::time_point logStart;
};

// The access log's line for the request a connection answers, as far as sent.
inline AccessLog::Entry logEntry(const Connection& c)
{
    AccessLog::Entry entry;
    entry.peer = c.peer;
    entry.method = c.logMethod;
    entry.target = c.logTarget;
    entry.status = c.logStatus;
    entry.bytes = c.bodySent;
    entry.took = Clock::now() - c.logStart;
    return entry;
}

} // namespace zelvora::server
