// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#include "HttpServer.h"

#include "HttpRequest.h"
#include "QueryService.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zelvora::server {
namespace {

using Clock = std::chrono::steady_clock;

// Size of each recv into the per-thread buffer; readFrom also stops reading once a connection
// holds kMaxRequestHead + kReadChunk unused bytes (64 KiB + 16 KiB), and level-triggered epoll
// reports the rest later.
constexpr size_t kReadChunk = 16 * 1024;
// Both the epoll_wait timeout and the period of sweep, so request and idle timeouts are checked in
// steps of about this much.
constexpr auto kSweepEvery = std::chrono::milliseconds(100);
// After accept fails for lack of descriptors or memory, sweep adds the listening socket back to
// the epoll no sooner than this.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// Reads errno when called, so it must come before any other call that may change errno.
std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Gives "[addr]:port" for IPv6 and "addr:port" otherwise; any family but AF_INET6 is read as IPv4.
std::string formatSockaddr(const sockaddr_storage& storage)
{
    char host[INET6_ADDRSTRLEN] = "";
    if (storage.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
    }
    const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in->sin_port));
}

// As many connections as file descriptors allow, leaving some for the rest.
unsigned connectionLimit()
{
    // Raises the soft descriptor limit to the hard one where it can, then reads back what the
    // system actually allowed.
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    // Example: a soft limit of 1024 gives 960 connections; 64 or fewer gives 16; an unlimited one
    // counts as 65536, which gives 65472.
    const rlim_t files = limit.rlim_cur == RLIM_INFINITY ? 65536 : limit.rlim_cur;
    return unsigned(std::clamp<rlim_t>(files > 64 ? files - 64 : 16, 16, 65536));
}

// Keeps the log one line per request whatever the client sent.
std::string escapeForLog(std::string_view text)
{
    // Each byte up to 0x20 (space and controls) or from 0x7F up becomes %XX in upper-case hex: a
    // space gives "%20", a tab "%09", a byte 0xC3 "%C3".
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// UTC time with milliseconds in the form YYYY-MM-DDTHH:MM:SS.mmmZ, for the access log.
std::string utcTimestamp()
{
    const auto now = std::chrono::system_clock::now();
    const time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis
        = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm {};
    gmtime_r(&seconds, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(millis));
    return buffer;
}

// The Date header's value, made once a second per thread.
std::string_view httpDate()
{
    // Thread-local, so workers need no lock. The returned view points into this thread's buffer,
    // which is rewritten at its next call in a later second; startReply copies it at once.
    thread_local time_t made = 0;
    thread_local char text[40] = "";
    const time_t now = time(nullptr);
    if (now != made) {
        std::tm tm {};
        gmtime_r(&now, &tm);
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        made = now;
    }
    return text;
}

// Loops over partial writes; gives up silently on an error other than EINTR, or on a zero write.
void writeLine(int fd, const std::string& line)
{
    // One write per line: lines of concurrent requests never interleave.
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= size_t(n);
    }
}

// 24 bytes hold the 20 digits of the largest uint64_t; to_chars returns the end of the digits it
// wrote.
void appendNumber(std::string& out, uint64_t value)
{
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// A short reply the server makes itself, for a request it refuses.
Response plainReply(int status, std::string_view why)
{
    // The body is the reason phrase, then ": why" when a reason is given, then CR LF. noStore
    // marks refusals as not to be cached.
    Response response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = std::string(reasonPhrase(status));
    if (!why.empty())
        response.body += std::string(": ") + std::string(why);
    response.body += "\r\n";
    response.noStore = true;
    return response;
}

// Sends what fits now and closes: for clients that get nothing more.
void replyAndClose(int fd, int status, std::string_view why)
{
    // Built by hand, not through startReply, because the descriptor is not, or no longer, a
    // Connection of any worker. It has no Date header.
    const Response response = plainReply(status, why);
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonPhrase(status))
        + "\r\nContent-Type: " + response.contentType + "\r\nContent-Length: "
        + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n" + response.body;
    // One non-blocking send whose result is ignored: whatever does not fit in the socket buffer is
    // lost.
    [[maybe_unused]] ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(fd);
}

// Tags for the two descriptors of a worker's epoll that are no connections.
char g_listenTag;
// Only the addresses of these two chars matter, as epoll data pointers that no Connection can
// have; their values are never read.
char g_wakeTag;

} // namespace

// Splits at the last colon, so the colons of an IPv6 address stay in the host. Example:
// "[::]:8480" gives host "[::]", port 8480 and ipv6, then host "::". "::1:80" is refused, because
// its host has colons but no brackets; an empty port, "80x" and "70000" are refused too.
ListenAddress parseListenAddress(const std::string& text)
{
    const auto bad = [&] {
        return HttpError("bad listen address \"" + text + "\": expected ADDR:PORT with a numeric address, "
                         + "for example 127.0.0.1:8480, 0.0.0.0:8480 or [::]:8480");
    };
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        throw bad();
    std::string_view host = std::string_view(text).substr(0, colon);
    const std::string_view portText = std::string_view(text).substr(colon + 1);
    unsigned port = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || port > 65535)
        throw bad();
    ListenAddress address;
    address.port = uint16_t(port);
    address.ipv6 = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (address.ipv6)
        host = host.substr(1, host.size() - 2);
    const auto parsed = NetAddress::parse(host);
    // An IPv6 address wants its brackets, and an IPv4 address none.
    if (!parsed || host.empty() || (host.find(':') != std::string_view::npos) != address.ipv6)
        throw bad();
    address.address = *parsed;
    return address;
}

// One connection, owned by the worker that accepted it.
struct Connection
{
    // Non-blocking, registered in the owning worker's epoll from acceptAll until close().
    int fd = -1;
    NetAddress peer;
    // Cached so that want() can skip an epoll_ctl that would change nothing.
    uint32_t events = 0; // what the worker's epoll waits for
    // Set by close(); the object itself lives on in `closing` until the end of the event batch,
    // and later events of that batch check this flag.
    bool closed = false;
    bool peerDone = false; // the client sends no more
    // Updated by every read and every sendmsg that moves bytes; the idle timeout in sweep counts
    // from here.
    Clock::time_point lastActivity;

    std::string in; // read, not yet used
    bool receiving = false; // a request has begun to arrive
    // Set when process first sees a byte of a request; the request timeout counts from here and
    // also covers the body.
    Clock::time_point requestStart;
    uint64_t bodyLeft = 0; // bytes of a request body still to come
    std::string heldHead; // the head of a request whose body is coming...
    RequestHead held; // ...as read, viewing heldHead
    bool keepBody = false; // the body is kept for the service, else dropped
    std::string heldBody;
    bool interim = false; // what is being sent is "100 Continue"

    // A reply or "100 Continue" is in head/body; while it is set, process parses none of the
    // input, so pipelined requests wait in `in`.
    bool sending = false;
    bool closeAfter = false;
    std::string head;
    std::string ownBody;
    // Views ownBody or a static body of the Response, or is empty for HEAD.
    std::string_view body;
    // Bytes gone so far, counting the head first and then the body.
    size_t sent = 0;

    // For the access log.
    std::string logMethod;
    std::string logTarget;
    int logStatus = 0;
    size_t logBytes = 0;
    Clock::time_point logStart;
};

// One per thread, each with its own epoll and connections. Only listenGone, the tags and the
// server's atomics and mutex-guarded maps are shared with other threads.
struct HttpServer::Worker
{
    explicit Worker(HttpServer& server);
    ~Worker();

    void run();
    void wake();

    void acceptAll();
    void readFrom(Connection& c);
    // Goes on with the connection until it waits for the network.
    void process(Connection& c);
    // Answers the request; its texts must outlive the call.
    void dispatch(Connection& c, const RequestHead& request, std::string_view body = {});
    // Keeps the head of a request whose body is to be read next.
    void hold(Connection& c, std::string_view headText);
    void startReply(Connection& c, Response response, bool headOnly, bool keepAlive, bool http10);
    void startContinue(Connection& c);
    // True once the whole reply has gone.
    bool flush(Connection& c);
    void finishReply(Connection& c);
    void want(Connection& c, uint32_t events);
    void close(Connection& c);
    void sweep(Clock::time_point now);

    HttpServer& server;
    int epollFd = -1;
    int wakeFd = -1;
    // Whether the listening socket is in this worker's epoll now; false during an accept pause and
    // after stopListening.
    bool listening = false;
    Clock::time_point acceptPausedUntil {};
    // Written by the worker thread and polled by stopListening from another thread, hence atomic.
    std::atomic<bool> listenGone = false;
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<std::unique_ptr<Connection>> closing; // freed after the events in hand
};

HttpServer::Worker::Worker(HttpServer& owner)
    : server(owner)
{
    // The eventfd is non-blocking, so reading it in run never waits when it is already empty.
    epollFd = epoll_create1(EPOLL_CLOEXEC);
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epollFd < 0 || wakeFd < 0)
        throw HttpError(errnoText("cannot set up a worker"));
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.ptr = &g_wakeTag;
    epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &event);
    // Every worker waits on the one listening socket; the kernel wakes one.
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.ptr = &g_listenTag;
    if (epoll_ctl(epollFd, EPOLL_CTL_ADD, server.m_listenFd, &event) != 0)
        throw HttpError(errnoText("cannot wait on the listening socket"));
    // The wake descriptor is registered before the listening socket, so wake() works as soon as
    // the worker accepts.
    listening = true;
}

// Each close() moves the last connection into `closing`, so the loop ends once `connections` is
// empty; every close also releases the per-address count and lowers the server's connection count.
HttpServer::Worker::~Worker()
{
    while (!connections.empty())
        close(*connections.back());
    closing.clear();
    ::close(epollFd);
    ::close(wakeFd);
}

// Any write makes the eventfd readable and epoll_wait returns at once; the read in run resets its
// counter to zero.
void HttpServer::Worker::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
}

// Runs on the worker's own thread until m_stopping; the 100 ms wait timeout lets the stop flag,
// the sweep and the listen hand-off be checked even without events.
void HttpServer::Worker::run()
{
    epoll_event events[128];
    Clock::time_point nextSweep = Clock::now() + kSweepEvery;
    while (!server.m_stopping.load()) {
        // On failure, such as EINTR, n is negative and the batch loop does nothing.
        const int n = epoll_wait(epollFd, events, std::size(events), int(kSweepEvery.count()));
        for (int i = 0; i < n; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &g_wakeTag) {
                uint64_t count = 0;
                [[maybe_unused]] ssize_t r = ::read(wakeFd, &count, sizeof count);
            } else if (tag == &g_listenTag) {
                acceptAll();
            } else {
                // Valid even if closed earlier in this batch, since `closing` keeps the object
                // until the batch is done.
                auto& c = *static_cast<Connection*>(tag);
                if (c.closed)
                    continue;
                // While sending, process tries to flush, and a failing sendmsg closes it; when not
                // sending, an error or hang-up without EPOLLIN means nothing is left to read. With
                // EPOLLIN, readFrom sees the end or the error through recv.
                if (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) {
                    if (c.sending)
                        process(c);
                    else if (!(events[i].events & EPOLLIN))
                        close(c);
                }
                if (!c.closed && (events[i].events & EPOLLIN))
                    readFrom(c);
            }
        }
        // Connections closed in the batch are freed only now, after every event that may point at
        // them has been seen.
        closing.clear();

        const Clock::time_point now = Clock::now();
        if (now >= nextSweep) {
            sweep(now);
            closing.clear();
            nextSweep = now + kSweepEvery;
        }
        // Hands the listening socket back once stopListening clears m_listening; when an accept
        // pause has already removed it, there is nothing to delete.
        if (!server.m_listening.load() && !listenGone.load()) {
            if (listening)
                epoll_ctl(epollFd, EPOLL_CTL_DEL, server.m_listenFd, nullptr);
            listening = false;
            listenGone = true;
        }
    }
}

// Accepts until accept4 fails; any errno other than EINTR or ECONNABORTED, EAGAIN included, ends
// the loop.
void HttpServer::Worker::acceptAll()
{
    if (!server.m_listening.load())
        return;
    for (;;) {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        const int fd = accept4(server.m_listenFd, reinterpret_cast<sockaddr*>(&address), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Without the pause, level-triggered epoll would report the pending connection again
            // at once.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors: stop taking connections for a moment
                // rather than spin on the one we cannot take.
                epoll_ctl(epollFd, EPOLL_CTL_DEL, server.m_listenFd, nullptr);
                listening = false;
                acceptPausedUntil = Clock::now() + kAcceptPause;
            }
            return;
        }
        // Left default-constructed when fromSockaddr gives nothing.
        NetAddress peer;
        if (auto known = NetAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&address)))
            peer = *known;
        // The limit counts the connections of all workers; one beyond it is closed without a
        // reply.
        if (server.m_connections.load() >= server.m_connectionLimit) {
            ::close(fd);
            continue;
        }
        // admit raises the count for this address, so every path from here that drops the
        // connection must release it, as the epoll failure below does.
        if (!server.admit(peer)) {
            replyAndClose(fd, 503, "too many connections from your address");
            continue;
        }
        const int one = 1;
        // Replies go out in one sendmsg each, so Nagle's delay would only hold back their last
        // segment.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->peer = peer;
        connection->lastActivity = Clock::now();
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.ptr = connection.get();
        if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(fd);
            server.release(peer);
            continue;
        }
        connection->events = EPOLLIN;
        // Counted only once registered; close() undoes both the count and the per-address admit.
        ++server.m_connections;
        connections.push_back(std::move(connection));
    }
}

// Reads until a short read, EAGAIN, end of stream, an error, or the cap below, then lets process
// use what arrived.
void HttpServer::Worker::readFrom(Connection& c)
{
    thread_local char buffer[kReadChunk];
    // Reads no more than a request head's worth ahead of what is used.
    while (c.in.size() < kMaxRequestHead + kReadChunk) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            c.in.append(buffer, size_t(n));
            c.lastActivity = Clock::now();
            // A short read most likely drained the socket; if more arrives, level-triggered epoll
            // reports it again.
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
        // recv returned 0: the client has shut down its side.
        c.peerDone = true;
        break;
    }
    process(c);
    // While a reply is still going out, closing is left for later, after the reply has been sent.
    if (!c.closed && c.peerDone && !c.sending) {
        // Nothing more can come; whatever is left is no whole request.
        close(c);
    }
}

// Each turn first finishes a reply in flight, then takes body bytes of a held request, then reads
// a new head; every branch either continues or returns to wait for the socket.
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
        if (c.bodyLeft > 0) {
            // Example: Content-Length 1000 with 300 bytes in hand takes 300, leaves bodyLeft 700
            // and waits for more.
            const size_t take = size_t(std::min<uint64_t>(c.bodyLeft, c.in.size()));
            if (c.keepBody)
                c.heldBody.append(c.in, 0, take);
            c.in.erase(0, take);
            c.bodyLeft -= take;
            if (c.bodyLeft > 0) {
                // flush may have left only EPOLLOUT in the mask; reading must resume for the rest
                // of the body.
                if (!(c.events & EPOLLIN) && !c.peerDone)
                    want(c, EPOLLIN);
                return;
            }
            // For a dropped body heldBody is empty, but the request still carries its
            // Content-Length.
            dispatch(c, c.held, c.heldBody);
            continue;
        }
        if (c.in.empty()) {
            // The next request's time then starts at its own first byte.
            c.receiving = false;
            if (!(c.events & EPOLLIN) && !c.peerDone)
                want(c, EPOLLIN);
            return;
        }
        if (!c.receiving) {
            c.receiving = true;
            c.requestStart = Clock::now();
        }
        // The head is read again from the start on each arrival; a head past the limits is
        // refused, which bounds `in` together with readFrom's cap.
        const HeadReading reading = readRequestHead(c.in);
        if (reading.state == HeadReading::State::Incomplete) {
            if (!(c.events & EPOLLIN) && !c.peerDone)
                want(c, EPOLLIN);
            return;
        }
        if (reading.state == HeadReading::State::Refused) {
            // The rest of the input is thrown away, and keepAlive false closes the connection
            // after the reply.
            c.in.clear();
            c.logMethod = "-";
            c.logTarget = "-";
            startReply(c, plainReply(reading.status, reading.reason), false, false, false);
            continue;
        }
        c.logMethod = reading.head.method;
        c.logTarget = reading.head.target;
        if (reading.head.contentLength > 0 && reading.head.expectContinue) {
            // Only a POST within its kept size gets 100 Continue: up to 8 MiB for a bulk lookup,
            // 16 KiB otherwise. A 20 KiB POST elsewhere is answered from its head and the
            // connection then closed.
            if (reading.head.method == "POST" && reading.head.contentLength <= maxKeptBody(reading.head)) {
                // A form the client waits for leave to send.
                hold(c, std::string_view(c.in).substr(0, reading.length));
                c.in.erase(0, reading.length);
                startContinue(c);
                continue;
            }
            // The client waits for leave to send a body that is not taken:
            // answer now, and close rather than read past it.
            RequestHead request = reading.head;
            // The client would send the body after the reply, where it would be read as a new
            // request.
            request.keepAlive = false;
            dispatch(c, request);
            c.in.clear();
            continue;
        }
        // readRequestHead lets bulk lookups of any length through, so their own limit is checked
        // here.
        if (isBulkLookup(reading.head) && reading.head.contentLength > kMaxBulkBody) {
            // Only a bulk lookup gets here: refuse a body too long even for
            // it from the head, and close rather than read it.
            RequestHead request = reading.head;
            request.keepAlive = false;
            dispatch(c, request);
            c.in.clear();
            continue;
        }
        if (reading.head.contentLength > 0) {
            // hold decides whether the body is kept or read and dropped.
            hold(c, std::string_view(c.in).substr(0, reading.length));
            c.in.erase(0, reading.length);
            continue;
        }
        // Dispatched before the erase, because reading.head views bytes of c.in.
        dispatch(c, reading.head);
        c.in.erase(0, reading.length);
    }
}

void HttpServer::Worker::hold(Connection& c, std::string_view headText)
{
    // The head is read again from a copy of its own, which outlives the
    // bytes of the input buffer that it views now.
    c.heldHead.assign(headText);
    // The views of the first reading point into c.in, which is erased just after; this reading
    // views heldHead.
    c.held = readRequestHead(c.heldHead).head;
    c.bodyLeft = c.held.contentLength;
    // Non-bulk bodies over 16 KiB, up to 64 KiB, are read and dropped; a bulk lookup keeps up to 8
    // MiB.
    c.keepBody = c.held.contentLength <= maxKeptBody(c.held);
    c.heldBody.clear();
    // Room grows with what arrives: an announced length costs nothing yet.
    if (c.keepBody)
        c.heldBody.reserve(size_t(std::min<uint64_t>(c.held.contentLength, kMaxKeptBody)));
}

// The service answers synchronously on the worker's thread; the request's views are only used
// during this call, and the log fields are copied.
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
    Response response = server.m_service.handle(query);
    c.logMethod = request.method;
    c.logTarget = request.target;
    // A HEAD reply sends no body, but its Content-Length is that of the full body.
    startReply(c, std::move(response), request.method == "HEAD", request.keepAlive, request.http10);
    // A bulk lookup's body is not kept for the connection's next request.
    if (c.heldBody.capacity() > kMaxKeptBody)
        std::string().swap(c.heldBody);
    else
        c.heldBody.clear();
}

// Counted as in progress like a reply; finishReply sees interim, undoes the count and returns
// without logging, so process goes on to the body.
void HttpServer::Worker::startContinue(Connection& c)
{
    c.head = "HTTP/1.1 100 Continue\r\n\r\n";
    c.ownBody.clear();
    c.body = {};
    c.sent = 0;
    c.sending = true;
    c.interim = true;
    ++server.m_inProgress;
}

void HttpServer::Worker::startReply(Connection& c, Response response, bool headOnly, bool keepAlive,
                                    bool http10)
{
    // A reply to a request that began arriving is timed from its first byte; otherwise from now.
    c.logStart = c.receiving ? c.requestStart : Clock::now();
    c.receiving = false;
    // Once the server stops listening, every connection closes after its current reply.
    c.closeAfter = !keepAlive || !server.m_listening.load();
    std::string& head = c.head;
    head.clear();
    head += "HTTP/1.1 ";
    appendNumber(head, uint64_t(response.status));
    head += ' ';
    head += reasonPhrase(response.status);
    head += "\r\nDate: ";
    head += httpDate();
    head += "\r\n";
    if (!response.contentType.empty()) {
        head += "Content-Type: ";
        head += response.contentType;
        head += "\r\n";
    }
    if (response.noStore)
        head += "Cache-Control: no-store, no-cache, must-revalidate, max-age=0\r\nPragma: "
                "no-cache\r\nExpires: 0\r\n";
    if (response.status == 405) {
        head += "Allow: ";
        head += response.allow;
        head += "\r\n";
    }
    head += response.headers;
    head += "Content-Length: ";
    appendNumber(head, response.bodySize());
    head += "\r\n";
    // HTTP/1.1 persists by default, while HTTP/1.0 needs keep-alive said explicitly.
    if (c.closeAfter)
        head += "Connection: close\r\n";
    else if (http10)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";

    if (headOnly) {
        c.ownBody.clear();
        c.body = {};
    } else if (response.staticBody) {
        c.ownBody.clear();
        c.body = *response.staticBody;
    } else {
        c.ownBody = std::move(response.body);
        c.body = c.ownBody;
    }
    c.sent = 0;
    c.sending = true;
    c.logStatus = response.status;
    // Body bytes only, which is 0 for HEAD.
    c.logBytes = c.body.size();
    ++server.m_inProgress;
}

// Gathers the unsent rest of head and body into at most two iovecs for one sendmsg. Example: head
// 100, body 1000, sent 150 gives no head part and one body part of 950 bytes from offset 50.
bool HttpServer::Worker::flush(Connection& c)
{
    const size_t total = c.head.size() + c.body.size();
    while (c.sent < total) {
        iovec parts[2];
        int count = 0;
        if (c.sent < c.head.size())
            parts[count++] = {c.head.data() + c.sent, c.head.size() - c.sent};
        const size_t bodySent = c.sent > c.head.size() ? c.sent - c.head.size() : 0;
        if (bodySent < c.body.size())
            parts[count++] = {const_cast<char*>(c.body.data()) + bodySent, c.body.size() - bodySent};
        msghdr message {};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of SIGPIPE.
        const ssize_t n = ::sendmsg(c.fd, &message, MSG_NOSIGNAL);
        if (n > 0) {
            c.sent += size_t(n);
            c.lastActivity = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The mask becomes EPOLLOUT alone, so no input is read while a reply is blocked.
            want(c, EPOLLOUT);
            return false;
        }
        // An error or a zero-byte send ends the connection.
        close(c);
        return false;
    }
    return true;
}

void HttpServer::Worker::finishReply(Connection& c)
{
    c.sending = false;
    --server.m_inProgress;
    if (c.interim) {
        c.interim = false; // the reply itself is yet to come
        return;
    }
    if (server.m_options.accessLog) {
        // Spans the first byte of the request to the last byte handed to the kernel.
        const double millis = std::chrono::duration<double, std::milli>(Clock::now() - c.logStart).count();
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.3fms", millis);
        writeLine(STDOUT_FILENO,
                  utcTimestamp() + ' ' + c.peer.text() + ' ' + escapeForLog(c.logMethod) + ' '
                      + escapeForLog(c.logTarget) + ' ' + std::to_string(c.logStatus) + ' '
                      + std::to_string(c.logBytes) + ' ' + duration + '\n');
    }
    // A large reply (a bulk lookup's) gives its memory back.
    if (c.ownBody.capacity() > kMaxRequestBody)
        std::string().swap(c.ownBody);
    else
        c.ownBody.clear();
    c.body = {};
    if (c.closeAfter) {
        // Let the client read the reply to its end before the connection goes.
        ::shutdown(c.fd, SHUT_WR);
        close(c);
    }
}

// Replaces the whole mask; the code here asks for EPOLLIN or EPOLLOUT, never both.
void HttpServer::Worker::want(Connection& c, uint32_t events)
{
    if (c.events == events)
        return;
    epoll_event event {};
    event.events = events;
    event.data.ptr = &c;
    epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &event);
    c.events = events;
}

void HttpServer::Worker::close(Connection& c)
{
    // Safe to call twice; sweep, flush and readFrom may all reach it.
    if (c.closed)
        return;
    c.closed = true;
    if (c.sending) {
        c.sending = false;
        --server.m_inProgress;
    }
    epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    server.release(c.peer);
    --server.m_connections;
    // The found entry moves to `closing`, and the last entry fills its place.
    const auto it = std::find_if(connections.begin(), connections.end(),
                                 [&](const std::unique_ptr<Connection>& p) { return p.get() == &c; });
    if (it != connections.end()) {
        closing.push_back(std::move(*it));
        *it = std::move(connections.back());
        connections.pop_back();
    }
}

void HttpServer::Worker::sweep(Clock::time_point now)
{
    // Ends an accept pause, unless the server has stopped listening meanwhile.
    if (!listening && server.m_listening.load() && now >= acceptPausedUntil) {
        epoll_event event {};
        event.events = EPOLLIN | EPOLLEXCLUSIVE;
        event.data.ptr = &g_listenTag;
        if (epoll_ctl(epollFd, EPOLL_CTL_ADD, server.m_listenFd, &event) == 0)
            listening = true;
    }
    const auto& options = server.m_options;
    const bool stopping = !server.m_listening.load();
    // Closing moves connections around the vector: walk a copy of the list.
    std::vector<Connection*> all;
    all.reserve(connections.size());
    for (auto& c : connections)
        all.push_back(c.get());
    for (Connection* c : all) {
        if (c->closed)
            continue;
        // A reply that takes no bytes for the idle timeout is dropped.
        if (c->sending) {
            if (now - c->lastActivity > options.idleTimeout)
                close(*c); // the client takes nothing
        } else if (c->receiving || c->bodyLeft > 0) {
            if (now - c->requestStart > options.requestTimeout) {
                // close() closes c->fd, so the 408 goes out on a duplicate descriptor that
                // outlives it.
                const int fd = dup(c->fd);
                close(*c);
                if (fd >= 0)
                    replyAndClose(fd, 408, "the request did not arrive in time");
            }
        } else if (stopping || now - c->lastActivity > options.idleTimeout) {
            close(*c);
        }
    }
}

HttpServer::HttpServer(QueryService& service, const HttpOptions& options)
    : m_service(service)
    , m_options(options)
{
    const ListenAddress listen = parseListenAddress(options.listen);
    sockaddr_storage address {};
    socklen_t addressLength = 0;
    if (listen.ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(listen.port);
        // bytes() is taken to hold the 16 bytes of the IPv6 address.
        std::memcpy(&in6->sin6_addr, listen.address.bytes().data(), 16);
        addressLength = sizeof(sockaddr_in6);
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        in->sin_family = AF_INET;
        in->sin_port = htons(listen.port);
        const uint32_t ipv4 = htonl(listen.address.ipv4());
        std::memcpy(&in->sin_addr, &ipv4, 4);
        addressLength = sizeof(sockaddr_in);
    }
    m_listenFd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw HttpError(errnoText("cannot create a socket"));
    const int one = 1;
    const int zero = 0;
    // Lets a restarted server bind the port while old connections are still in TIME_WAIT.
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Clearing IPV6_V6ONLY lets "[::]" accept IPv4 clients too, as mapped addresses.
    if (listen.ipv6)
        setsockopt(m_listenFd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), addressLength) != 0
        || ::listen(m_listenFd, 1024) != 0) {
        // Made before close(), so that errno is still the one from bind or listen.
        const std::string message = errnoText("cannot listen on " + options.listen);
        ::close(m_listenFd);
        throw HttpError(message);
    }
    sockaddr_storage bound {};
    socklen_t boundLength = sizeof bound;
    // Reports the port the system chose when port 0 was asked.
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    m_boundAddress = formatSockaddr(bound);
    m_connectionLimit = connectionLimit();

    // hardware_concurrency may return 0, hence at least one thread.
    const unsigned threads
        = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    try {
        for (unsigned i = 0; i < threads; ++i)
            m_workers.push_back(std::make_unique<Worker>(*this));
    } catch (...) {
        // The workers built so far close their descriptors before the listening socket goes.
        m_workers.clear();
        ::close(m_listenFd);
        throw;
    }
    // Threads start only after every worker exists, so a failure above leaves none running.
    for (auto& worker : m_workers)
        m_threads.emplace_back([w = worker.get()] { w->run(); });
}

HttpServer::~HttpServer()
{
    // Zero grace: replies in progress are not waited for.
    stop(std::chrono::milliseconds(0));
}

bool HttpServer::admit(const NetAddress& peer)
{
    // A maxPerAddress of 0 means no per-address limit, and nothing is counted.
    if (m_options.maxPerAddress == 0)
        return true;
    for (const NetRange& range : m_options.unlimitedAddresses) {
        if (range.contains(peer))
            return true;
    }
    // The map key is the raw bytes of the address; exempt ranges never get an entry.
    const std::string key(peer.bytes().begin(), peer.bytes().end());
    std::lock_guard lock(m_addressMutex);
    unsigned& count = m_perAddress[key];
    if (count >= m_options.maxPerAddress)
        return false;
    ++count;
    return true;
}

// Drops the entry at zero, so the map holds only addresses with live connections; exempt addresses
// have none to find.
void HttpServer::release(const NetAddress& peer)
{
    if (m_options.maxPerAddress == 0)
        return;
    const std::string key(peer.bytes().begin(), peer.bytes().end());
    std::lock_guard lock(m_addressMutex);
    const auto it = m_perAddress.find(key);
    if (it != m_perAddress.end() && --it->second == 0)
        m_perAddress.erase(it);
}

int HttpServer::stopListening()
{
    // exchange runs this block only on the first call.
    if (m_listening.exchange(false)) {
        // Each worker lets go of the listening socket before it is closed,
        // so that none accepts on a descriptor that has been reused.
        for (auto& worker : m_workers)
            worker->wake();
        // After two seconds the socket is closed even if a worker has not let go of it.
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        for (auto& worker : m_workers) {
            while (!worker->listenGone.load() && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(m_listenFd);
        m_listenFd = -1;
    }
    // The replies still in progress, counting "100 Continue".
    return m_inProgress.load();
}

void HttpServer::stop(std::chrono::milliseconds grace)
{
    // Empty once stop has run, so a stop followed by the destructor stops only once.
    if (m_threads.empty())
        return;
    stopListening();
    const auto deadline = Clock::now() + grace;
    while (m_inProgress.load() > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Set only after the grace, so workers keep sending replies until then; the wake makes each
    // epoll_wait return and see it.
    m_stopping = true;
    for (auto& worker : m_workers)
        worker->wake();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    // Workers are destroyed after their threads have joined, closing any connections left.
    m_workers.clear();
}

} // namespace zelvora::server
