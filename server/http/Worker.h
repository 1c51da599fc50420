// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

// The inside of HttpServer: its workers, each an epoll loop over the
// connections it accepted. Only the server's own files include this.

#pragma once

#include "Connection.h"
#include "HttpServer.h"
#include "common/SystemError.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvora::server {

constexpr size_t kReadChunk = 16 * 1024;
// Input read ahead of the request being read: a head's worth, and a read.
// A head not whole by then never will be, and the rest stays unread.
constexpr size_t kMaxUnread = kMaxRequestHead + kReadChunk;

using common::errnoText;

struct HttpServer::Worker
{
    Worker(HttpServer& server, bool choresToo);
    ~Worker();

    void run();
    void wake();

    void acceptAll();
    // Answers a connection that is not taken 503, and logs why.
    void refuse(int fd, const NetAddress& peer, std::string_view note, std::string_view why,
                std::string_view headers);
    void readFrom(Connection& c);
    // Goes on with the connection until it waits for the network.
    void process(Connection& c);
    // The head of the next request once it is whole; nothing while it is
    // not, or when it was refused and the refusal is on its way.
    std::optional<HeadReading> readHead(Connection& c);
    // Takes the body of the held request from the input; true once whole.
    bool readBody(Connection& c);
    bool readChunks(Connection& c);
    void startRequest(Connection& c, const HeadReading& reading);
    // Answers now a request whose body is not to be read, and closes after.
    void answerWithoutBody(Connection& c, const RequestHead& request);
    // Keeps the head of a request whose body is to be read next; false when
    // the body does not fit the memory budget and was refused.
    bool hold(Connection& c, size_t headLength);
    void refuseForMemory(Connection& c);
    // Answers the request; its texts must outlive the call.
    void dispatch(Connection& c, const RequestHead& request, std::string_view body = {});
    Response answer(Connection& c, const Request& request);
    void startReply(Connection& c, Response response, bool headOnly, bool keepAlive, bool http10);
    void startContinue(Connection& c);
    // True once the whole reply has gone.
    bool flush(Connection& c);
    void finishReply(Connection& c);
    void releaseMemory(Connection& c);
    void linger(Connection& c);
    void waitForInput(Connection& c);
    void want(Connection& c, uint32_t events);
    // Closes the connection; a reply that was still being sent is logged as
    // given up, for the reason in `note`.
    void close(Connection& c, std::string_view note = "abandoned:peer-gone");
    void timeOut(Connection& c, std::string_view note);
    void sweep(Clock::time_point now);
    void sweep(Connection& c, Clock::time_point now, bool stopping);

    HttpServer& server;
    const bool choresToo; // the one worker that does the server's chores
    int epollFd = -1;
    int wakeFd = -1;
    bool listening = false;
    Clock::time_point acceptPausedUntil {};
    std::atomic<bool> listenGone = false;
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<std::unique_ptr<Connection>> closing; // freed after the events in hand
};

} // namespace zelvora::server
