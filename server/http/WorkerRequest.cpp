// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

// A worker reading requests: heads, bodies whole or in chunks, and handing
// each to the handler.

#include "Handler.h"
#include "Reply.h"
#include "Worker.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelvora::server {

void HttpServer::Worker::readFrom(Connection& c)
{
    thread_local char buffer[kReadChunk];
    // Reads no more than a request head's worth ahead of what is used: the
    // loop below refuses a head that has not ended by then.
    while (c.lingering || c.in.size() < kMaxUnread) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            if (!c.lingering)
                c.in.append(buffer, size_t(n));
            c.lastActivity = Clock::now();
            if (size_t(n) < sizeof buffer)
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0) {
            close(c);
            return;
        }
        c.peerDone = true;
        break;
    }
    process(c);
    if (!c.closed && c.peerDone && !c.sending) {
        // Nothing more can come; whatever is left is no whole request.
        close(c);
    }
}

void HttpServer::Worker::process(Connection& c)
{
    for (;;) {
        if (c.closed)
            return;
        if (c.sending) {
            if (!flush(c))
                return;
            finishReply(c);
            continue;
        }
        if (c.lingering)
            return;
        if (c.inBody()) {
            if (!readBody(c)) {
                if (c.sending)
                    continue; // refused
                return;
            }
            dispatch(c, c.held, c.heldBody);
            continue;
        }
        const std::optional<HeadReading> reading = readHead(c);
        if (!reading) {
            if (c.sending)
                continue;
            return;
        }
        startRequest(c, *reading);
    }
}

std::optional<HeadReading> HttpServer::Worker::readHead(Connection& c)
{
    if (c.in.empty()) {
        c.receiving = false;
        waitForInput(c);
        return std::nullopt;
    }
    if (!c.receiving) {
        c.receiving = true;
        c.requestStart = Clock::now();
    }
    // Views into c.in, which stays as it is until the request is taken.
    HeadReading reading = c.reader.read(c.in);
    if (reading.state == HeadReading::State::Incomplete && c.in.size() >= kMaxUnread) {
        // The socket holds more that will not be read: waiting would only
        // have the poller wake us for it again and again.
        const bool blank = c.in.find_first_not_of("\r\n") == std::string::npos;
        reading.state = HeadReading::State::Refused;
        reading.status = blank ? 400 : 431;
        reading.reason = blank ? "no request line" : "the request head is too long";
    }
    if (reading.state == HeadReading::State::Incomplete) {
        waitForInput(c);
        return std::nullopt;
    }
    c.reader.reset();
    if (reading.state == HeadReading::State::Refused) {
        c.in.clear();
        c.logMethod = "-";
        c.logTarget = "-";
        startReply(c, plainReply(reading.status, reading.reason), false, false, false);
        return std::nullopt;
    }
    return reading;
}

bool HttpServer::Worker::readBody(Connection& c)
{
    if (c.chunks)
        return readChunks(c);
    const size_t take = size_t(std::min<uint64_t>(c.bodyLeft, c.in.size()));
    if (c.keepBody)
        c.heldBody.append(c.in, 0, take);
    c.in.erase(0, take);
    c.bodyLeft -= take;
    c.bodyRead += take;
    if (c.bodyLeft > 0) {
        waitForInput(c);
        return false;
    }
    return true;
}

bool HttpServer::Worker::readChunks(Connection& c)
{
    const size_t before = c.heldBody.size();
    const ChunkedDecoder::Step step = c.chunks->feed(c.in, c.heldBody);
    c.in.erase(0, step.consumed);
    c.bodyRead += step.consumed;
    // The length is known only at the end: the budget is taken as it grows.
    const size_t grown = c.heldBody.size() - before;
    if (grown > 0 && !server.m_budget.tryTake(grown)) {
        refuseForMemory(c);
        return false;
    }
    c.bodyCharge += grown;
    switch (step.state) {
    case ChunkedDecoder::State::NeedMore:
        waitForInput(c);
        return false;
    case ChunkedDecoder::State::Refused:
        c.chunks.reset();
        c.in.clear();
        startReply(c, plainReply(step.status, step.reason), false, false, c.held.http10);
        return false;
    case ChunkedDecoder::State::Done:
        break;
    }
    c.chunks.reset();
    c.held.contentLength = c.heldBody.size();
    return true;
}

void HttpServer::Worker::startRequest(Connection& c, const HeadReading& reading)
{
    const RequestHead& head = reading.head;
    c.logMethod = head.method;
    c.logTarget = head.target;
    const bool hasBody = head.contentLength > 0 || head.chunked;
    if (hasBody && head.expectContinue) {
        if (head.method == "POST" && head.contentLength <= head.maxBody) {
            // A form the client waits for leave to send.
            if (hold(c, reading.length))
                startContinue(c);
            return;
        }
        // The client waits for leave to send a body that is not taken:
        // answer now, and close rather than read past it.
        answerWithoutBody(c, head);
        return;
    }
    if (head.contentLength > std::max(head.maxBody, kMaxRequestBody)) {
        // Only a route that takes long bodies gets here: refuse a body too
        // long even for it from the head, and close rather than read it.
        answerWithoutBody(c, head);
        return;
    }
    if (hasBody) {
        hold(c, reading.length);
        return;
    }
    dispatch(c, head);
    c.in.erase(0, reading.length);
}

void HttpServer::Worker::answerWithoutBody(Connection& c, const RequestHead& head)
{
    RequestHead request = head;
    request.keepAlive = false;
    dispatch(c, request);
    c.in.clear();
}

bool HttpServer::Worker::hold(Connection& c, size_t headLength)
{
    // The head is read again from a copy of its own, which outlives the
    // bytes of the input buffer that it views now.
    c.heldHead.assign(c.in, 0, headLength);
    c.in.erase(0, headLength);
    c.held = HeadReader(&server.m_handler).read(c.heldHead).head;
    c.bodyLeft = c.held.contentLength;
    c.bodyRead = 0;
    const uint64_t maxBody = c.held.maxBody;
    c.keepBody = c.held.contentLength <= maxBody;
    c.heldBody.clear();
    if (c.held.chunked) {
        // Kept as it is decoded, up to what the request may send.
        c.chunks.emplace(maxBody);
        return true;
    }
    if (!c.keepBody)
        return true;
    const size_t length = size_t(c.held.contentLength);
    if (!server.m_budget.tryTake(length)) {
        refuseForMemory(c);
        return false;
    }
    c.bodyCharge = length;
    // Pages of the room are only spent as the body arrives.
    c.heldBody.reserve(length);
    return true;
}

void HttpServer::Worker::refuseForMemory(Connection& c)
{
    Response response = server.m_handler.busy(c.held.target);
    response.headers += kRetryAfter;
    c.bodyLeft = 0;
    c.chunks.reset();
    c.in.clear();
    startReply(c, std::move(response), false, false, c.held.http10);
    c.logNote = "refused:memory-budget";
}

void HttpServer::Worker::dispatch(Connection& c, const RequestHead& request, std::string_view body)
{
    Request query;
    query.method = request.method;
    query.target = request.target;
    query.peer = c.peer;
    query.forwardedFor = request.forwardedFor;
    query.body = body;
    query.contentLength = request.contentLength;
    query.host = request.host;
    query.contentType = request.contentType;
    query.origin = request.origin;
    query.fetchSite = request.fetchSite;
    Response response = answer(c, query);
    c.logMethod = request.method;
    c.logTarget = request.target;
    startReply(c, std::move(response), request.method == "HEAD", request.keepAlive, request.http10);
}

Response HttpServer::Worker::answer(Connection& c, const Request& request)
{
    Response response = server.m_handler.handle(request);
    c.pinned = std::move(response.sourceData);
    return response;
}

void HttpServer::Worker::startContinue(Connection& c)
{
    c.head = "HTTP/1.1 100 Continue\r\n\r\n";
    c.headSent = 0;
    c.ownBody.clear();
    c.body = {};
    c.bodyOffset = 0;
    c.bodySent = 0;
    c.bodyTotal = 0;
    c.sending = true;
    c.interim = true;
    ++server.m_inProgress;
}

} // namespace zelvora::server
