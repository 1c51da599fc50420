// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

struct MHD_Daemon;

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
};

// Serves a QueryService over HTTP/1.1 with keep-alive, from a pool of threads
// that each wait on epoll.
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

    // Callbacks of the HTTP library; public only for the C trampolines.
    struct Exchange;
    void* beginRequest(const char* uri, void* connection);
    int answer(void* connection, const char* method, size_t* uploadSize, void** context);
    void endRequest(void* connection, void* context);

private:
    QueryService& m_service;
    bool m_accessLog;
    MHD_Daemon* m_daemon = nullptr;
    int m_listenFd = -1;
    std::string m_boundAddress;
    std::atomic<int> m_inProgress = 0;
};

} // namespace zelvora::server
