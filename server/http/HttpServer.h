// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "AccessLog.h"
#include "ListenAddress.h"
#include "NetAddress.h"
#include "ServerLimits.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sockaddr_storage;

namespace zelvora::server {

class Handler;

struct HttpOptions
{
    std::string listen = "127.0.0.1:8480"; // ADDR:PORT or [IPv6]:PORT; port 0 picks a free one
    unsigned threads = 0; // 0: one per CPU
    bool accessLog = false; // one line per request on standard output
    // Connections one client (an IPv4 address, an IPv6 /64) may hold at
    // once; 0 for no limit. The addresses of trusted proxies have none.
    unsigned maxPerAddress = 64;
    std::vector<NetRange> unlimitedAddresses;
    // A request's head must arrive whole within this time of its first byte;
    // its body may take longer as long as it keeps up minBodyRate.
    std::chrono::milliseconds requestTimeout {10000};
    // Bytes a second a body must average from its request's first byte on,
    // past the request timeout: the deadline grows with what has arrived.
    uint64_t minBodyRate = 8 * 1024;
    // A connection that sends nothing, or takes no reply bytes, for this long
    // is closed.
    std::chrono::milliseconds idleTimeout {30000};
    // Bytes a second a client must take a reply at, measured over each
    // idleTimeout while the reply lasts; a slower one is closed. 0: no floor.
    uint64_t minSendRate = 1024;
    // Request bodies held and replies waiting to be sent, over all
    // connections. A body that would pass it is refused 503 from its head.
    size_t memoryBudget = size_t(256) << 20;
};

// Serves a Handler over HTTP/1.1 with keep-alive and pipelining, from a
// pool of threads that each wait on epoll. Requests are read by our own
// parser (HttpRequest.h), which answers malformed ones itself. Per client
// connection limits, the request deadline, the floors on body and reply
// rates and one memory budget keep slow or greedy clients from crowding out
// the others; every refusal leaves a line in the access log.
class HttpServer
{
public:
    // Binds and starts serving; throws HttpError when it cannot.
    // The handler must outlive the server.
    HttpServer(Handler& handler, const HttpOptions& options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // The address actually bound, as ADDR:PORT.
    const std::string& boundAddress() const { return m_boundAddress; }

    // Stops taking connections; returns the number of requests in progress.
    int stopListening();
    // Waits up to `grace` for the requests in progress to be answered, then
    // closes every connection.
    void stop(std::chrono::milliseconds grace);

    struct Worker;

private:
    friend struct Worker;
    // Takes the next connection, or -1 with errno. Out of descriptors, it
    // answers the connection 503 through the descriptor kept spare for that,
    // and sets `refused`.
    int accept(sockaddr_storage& address, bool& refused);
    // Opens the spare descriptor again if it could not be.
    void keepSpare();

    Handler& m_handler;
    HttpOptions m_options;
    int m_listenFd = -1;
    std::string m_boundAddress;
    unsigned m_connectionLimit = 0;
    std::atomic<unsigned> m_connections = 0;
    std::atomic<int> m_inProgress = 0;
    std::atomic<bool> m_listening = true;
    std::atomic<bool> m_stopping = false;
    ClientConnections m_clients;
    MemoryBudget m_budget;
    AccessLog m_log;
    std::mutex m_acceptMutex;
    int m_spareFd = -1; // under m_acceptMutex
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::thread> m_threads;
};

} // namespace zelvora::server
