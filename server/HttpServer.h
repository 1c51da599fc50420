// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include "NetAddress.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zelvora::server {

class QueryService;

class HttpError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct HttpOptions
{
    std::string listen = "127.0.0.1:8480"; // ADDR:PORT or [IPv6]:PORT; port 0 picks a free one
    unsigned threads = 0; // 0: one per CPU
    bool accessLog = false; // one line per request on standard output
    // Connections one client address may hold at once; 0 for no limit. The
    // addresses of trusted proxies have none.
    unsigned maxPerAddress = 64;
    std::vector<NetRange> unlimitedAddresses;
    // A request must arrive whole (request line, header fields and any body)
    // within this time of its first byte.
    std::chrono::milliseconds requestTimeout {10000};
    // A connection that sends nothing, or takes no reply bytes, for this long
    // is closed.
    std::chrono::milliseconds idleTimeout {30000};
};

// The address part and port of a listen address: "127.0.0.1:8480",
// "[::]:80". Throws HttpError for anything else.
struct ListenAddress
{
    NetAddress address;
    bool ipv6 = false; // written in brackets: bind an IPv6 socket
    uint16_t port = 0;
};
ListenAddress parseListenAddress(const std::string& text);

// Serves a QueryService over HTTP/1.1 with keep-alive and pipelining, from a
// pool of threads that each wait on epoll. Requests are read by our own
// parser (httprequest.h), which answers malformed ones itself; per client
// address connection limits and the request deadline keep slow clients from
// crowding out the others.
class HttpServer
{
public:
    // Binds and starts serving; throws HttpError when it cannot.
    HttpServer(QueryService& service, const HttpOptions& options);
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
    // Counts a new connection of the address; false when it has its fill.
    bool admit(const NetAddress& peer);
    void release(const NetAddress& peer);

    QueryService& m_service;
    HttpOptions m_options;
    int m_listenFd = -1;
    std::string m_boundAddress;
    unsigned m_connectionLimit = 0;
    std::atomic<unsigned> m_connections = 0;
    std::atomic<int> m_inProgress = 0;
    std::atomic<bool> m_listening = true;
    std::atomic<bool> m_stopping = false;
    std::mutex m_addressMutex;
    std::unordered_map<std::string, unsigned> m_perAddress; // by NetAddress bytes
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<std::thread> m_threads;
};

} // namespace zelvora::server
