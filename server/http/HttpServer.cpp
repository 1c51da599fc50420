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
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zelvora::server {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 16 * 1024;
// Input read ahead of the request being read: a head's worth, and a read.
// A head not whole by then never will be, and the rest stays unread.
constexpr size_t kMaxUnread = kMaxRequestHead + kReadChunk;
constexpr auto kSweepEvery = std::chrono::milliseconds(100);
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// After a reply that closes the connection, what the client still sends is
// read and dropped while it keeps sending, for a while, so that our close
// does not reset the connection before the client has read the reply.
constexpr auto kLingerQuiet = std::chrono::seconds(2);
constexpr auto kLingerMost = std::chrono::seconds(10);
constexpr std::string_view kRetryAfter = "Retry-After: 5\r\n";
constexpr int kUnsentLowWater = 16 * 1024;

std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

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

NetAddress peerOf(const sockaddr_storage& address)
{
    if (auto known = NetAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&address)))
        return *known;
    return {};
}

// As many connections as file descriptors allow, leaving some for the rest.
unsigned connectionLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // No process may open more than nr_open, whatever the hard limit says.
        if (FILE* file = std::fopen("/proc/sys/fs/nr_open", "re")) {
            unsigned long most = 0;
            if (std::fscanf(file, "%lu", &most) == 1 && most > 0 && raised.rlim_cur > most)
                raised.rlim_cur = most;
            std::fclose(file);
        }
        if (raised.rlim_cur > limit.rlim_cur && setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    const rlim_t files = limit.rlim_cur == RLIM_INFINITY ? 65536 : limit.rlim_cur;
    return unsigned(std::clamp<rlim_t>(files > 64 ? files - 64 : 16, 16, 65536));
}

// The Date header's value, made once a second per thread.
std::string_view httpDate()
{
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

void appendNumber(std::string& out, uint64_t value)
{
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// A short reply the server makes itself, for a request it refuses.
Response plainReply(int status, std::string_view why)
{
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

// The head of a reply the server makes itself before it closes the
// connection, without the fields of a service's reply.
std::string closingHead(const Response& response, std::string_view headers)
{
    return "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reasonPhrase(response.status))
        + "\r\nContent-Type: " + response.contentType + "\r\n" + std::string(headers)
        + "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
}

// Sends what fits now and closes: for clients that get nothing more.
// Returns the length of the body.
size_t replyAndClose(int fd, int status, std::string_view why, std::string_view headers = {})
{
    const Response response = plainReply(status, why);
    const std::string bytes = closingHead(response, headers) + response.body;
    [[maybe_unused]] ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(fd);
    return response.body.size();
}

// Tags for the two descriptors of a worker's epoll that are no connections.
char g_listenTag;
char g_wakeTag;

} // namespace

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
    bool keepBody = false; // the body is kept for the service, else dropped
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

namespace {

// The access log's line for the request a connection answers, as far as sent.
AccessLog::Entry logEntry(const Connection& c)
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

} // namespace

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

HttpServer::Worker::Worker(HttpServer& owner, bool chores)
    : server(owner)
    , choresToo(chores)
{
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
    listening = true;
}

HttpServer::Worker::~Worker()
{
    while (!connections.empty())
        close(*connections.back(), "abandoned:stopped");
    closing.clear();
    ::close(epollFd);
    ::close(wakeFd);
}

void HttpServer::Worker::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
}

void HttpServer::Worker::run()
{
    epoll_event events[128];
    Clock::time_point nextSweep = Clock::now() + kSweepEvery;
    while (!server.m_stopping.load()) {
        const int n = epoll_wait(epollFd, events, std::size(events), int(kSweepEvery.count()));
        for (int i = 0; i < n; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == &g_wakeTag) {
                uint64_t count = 0;
                [[maybe_unused]] ssize_t r = ::read(wakeFd, &count, sizeof count);
            } else if (tag == &g_listenTag) {
                acceptAll();
            } else {
                auto& c = *static_cast<Connection*>(tag);
                if (c.closed)
                    continue;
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
        closing.clear();

        const Clock::time_point now = Clock::now();
        if (now >= nextSweep) {
            sweep(now);
            closing.clear();
            nextSweep = now + kSweepEvery;
        }
        if (!server.m_listening.load() && !listenGone.load()) {
            if (listening)
                epoll_ctl(epollFd, EPOLL_CTL_DEL, server.m_listenFd, nullptr);
            listening = false;
            listenGone = true;
        }
    }
}

void HttpServer::Worker::acceptAll()
{
    if (!server.m_listening.load())
        return;
    for (;;) {
        sockaddr_storage address {};
        bool refused = false;
        const int fd = server.accept(address, refused);
        if (refused)
            continue;
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors, and none spare: stop taking connections
                // for a moment rather than spin on the one we cannot take.
                epoll_ctl(epollFd, EPOLL_CTL_DEL, server.m_listenFd, nullptr);
                listening = false;
                acceptPausedUntil = Clock::now() + kAcceptPause;
            }
            return;
        }
        const NetAddress peer = peerOf(address);
        if (server.m_connections.load() >= server.m_connectionLimit) {
            refuse(fd, peer, "refused:connection-limit", "the server has too many connections", kRetryAfter);
            continue;
        }
        bool counted = false;
        if (!server.m_clients.admit(peer, counted)) {
            refuse(fd, peer, "refused:per-address-limit", "too many connections from your address", {});
            continue;
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Keeps little of a reply queued unsent in the kernel: a client that
        // does not read holds no megabytes of it there, and one that reads
        // slowly shows it in the progress the send rate is measured by.
        setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentLowWater, sizeof kUnsentLowWater);
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->peer = peer;
        connection->counted = counted;
        connection->lastActivity = Clock::now();
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.ptr = connection.get();
        if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(fd);
            if (counted)
                server.m_clients.release(peer);
            continue;
        }
        connection->events = EPOLLIN;
        ++server.m_connections;
        connections.push_back(std::move(connection));
    }
}

void HttpServer::Worker::refuse(int fd, const NetAddress& peer, std::string_view note, std::string_view why,
                                std::string_view headers)
{
    AccessLog::Entry entry;
    entry.peer = peer;
    entry.status = 503;
    entry.bytes = replyAndClose(fd, 503, why, headers);
    entry.note = note;
    server.m_log.write(entry);
}

int HttpServer::accept(sockaddr_storage& address, bool& refused)
{
    // One accept at a time, so that no other takes the descriptor the spare
    // one gives up for a moment.
    std::lock_guard lock(m_acceptMutex);
    refused = false;
    socklen_t length = sizeof address;
    int fd
        = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || m_spareFd < 0)
        return fd;
    ::close(m_spareFd);
    length = sizeof address;
    fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    const int acceptError = errno;
    if (fd >= 0) {
        AccessLog::Entry entry;
        entry.peer = peerOf(address);
        entry.status = 503;
        entry.bytes = replyAndClose(fd, 503, "the server is out of connections", kRetryAfter);
        entry.note = "refused:out-of-descriptors";
        m_log.write(entry);
        refused = true;
    }
    m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    errno = acceptError;
    return -1;
}

void HttpServer::keepSpare()
{
    std::lock_guard lock(m_acceptMutex);
    if (m_spareFd < 0)
        m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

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
        if (head.method == "POST" && head.contentLength <= maxKeptBody(head)) {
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
    if (isBulkLookup(head) && head.contentLength > kMaxBulkBody) {
        // Only a bulk lookup gets here: refuse a body too long even for it
        // from the head, and close rather than read it.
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
    c.held = HeadReader().read(c.heldHead).head;
    c.bodyLeft = c.held.contentLength;
    c.bodyRead = 0;
    c.keepBody = c.held.contentLength <= maxKeptBody(c.held);
    c.heldBody.clear();
    if (c.held.chunked) {
        // Kept as it is decoded, up to what the request may send.
        c.chunks.emplace(maxKeptBody(c.held));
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
    Response response = JsonApi::serves(c.held.target)
        ? JsonApi::errorReply(503, "busy", "服务器正忙，请稍后再试")
        : plainReply(503, "the server is too busy to take this request body now; try again shortly");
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
    Response response = server.m_service.handle(request);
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

void HttpServer::Worker::startReply(Connection& c, Response response, bool headOnly, bool keepAlive,
                                    bool http10)
{
    c.logStart = c.receiving ? c.requestStart : Clock::now();
    c.receiving = false;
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
    if (c.closeAfter)
        head += "Connection: close\r\n";
    else if (http10)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";

    c.headSent = 0;
    c.body = {};
    c.bodyOffset = 0;
    c.bodySent = 0;
    c.bodyTotal = headOnly ? 0 : response.bodySize();
    c.replyCharge = 0;
    if (headOnly) {
        c.ownBody.clear();
        c.pinned.reset();
    } else if (response.source) {
        c.source = std::move(response.source);
        c.sourceLeft = response.sourceSize;
        c.replyCharge = BodySource::kPiece;
    } else if (response.staticBody) {
        c.ownBody.clear();
        c.body = *response.staticBody;
    } else {
        c.ownBody = std::move(response.body);
        c.body = c.ownBody;
        c.replyCharge = c.ownBody.size();
    }
    // Made already, or bounded by a piece: counted, never refused.
    server.m_budget.take(c.replyCharge);
    c.sending = true;
    c.logStatus = response.status;
    c.rateSince = Clock::now();
    c.rateSentAt = 0;
    ++server.m_inProgress;
}

bool HttpServer::Worker::flush(Connection& c)
{
    for (;;) {
        if (c.bodyOffset == c.body.size() && c.source && c.sourceLeft > 0) {
            c.piece.clear();
            c.source->next(c.piece);
            if (c.piece.empty() || c.piece.size() > c.sourceLeft) {
                // The body would not match its Content-Length: end the
                // connection rather than send a wrong reply.
                close(c, "abandoned:bad-body");
                return false;
            }
            c.sourceLeft -= c.piece.size();
            c.body = c.piece;
            c.bodyOffset = 0;
        }
        iovec parts[2];
        int count = 0;
        if (c.headSent < c.head.size())
            parts[count++] = {c.head.data() + c.headSent, c.head.size() - c.headSent};
        if (c.bodyOffset < c.body.size())
            parts[count++] = {const_cast<char*>(c.body.data()) + c.bodyOffset, c.body.size() - c.bodyOffset};
        if (count == 0)
            return true;
        msghdr message {};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        const ssize_t n = ::sendmsg(c.fd, &message, MSG_NOSIGNAL);
        if (n > 0) {
            const size_t ofHead = std::min(size_t(n), c.head.size() - c.headSent);
            c.headSent += ofHead;
            c.bodyOffset += size_t(n) - ofHead;
            c.bodySent += size_t(n) - ofHead;
            c.lastActivity = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            want(c, EPOLLOUT);
            return false;
        }
        close(c);
        return false;
    }
}

void HttpServer::Worker::finishReply(Connection& c)
{
    c.sending = false;
    --server.m_inProgress;
    if (c.interim) {
        c.interim = false; // the reply itself is yet to come
        return;
    }
    AccessLog::Entry entry = logEntry(c);
    entry.note = c.logNote;
    server.m_log.write(entry);
    c.logNote = {};
    releaseMemory(c);
    if (c.closeAfter)
        linger(c);
}

void HttpServer::Worker::releaseMemory(Connection& c)
{
    // A large reply (a bulk lookup's) and the body it read give their memory back.
    if (c.ownBody.capacity() > kMaxRequestBody)
        std::string().swap(c.ownBody);
    else
        c.ownBody.clear();
    c.body = {};
    c.source.reset();
    c.sourceLeft = 0;
    std::string().swap(c.piece);
    c.pinned.reset();
    if (c.heldBody.capacity() > kMaxKeptBody)
        std::string().swap(c.heldBody);
    else
        c.heldBody.clear();
    server.m_budget.give(c.replyCharge + c.bodyCharge);
    c.replyCharge = 0;
    c.bodyCharge = 0;
}

void HttpServer::Worker::linger(Connection& c)
{
    // Let the client read the reply to its end before the connection goes.
    ::shutdown(c.fd, SHUT_WR);
    if (c.peerDone) {
        close(c);
        return;
    }
    c.lingering = true;
    c.lingerUntil = Clock::now() + kLingerMost;
    c.in.clear();
    std::string().swap(c.in);
    want(c, EPOLLIN);
}

void HttpServer::Worker::waitForInput(Connection& c)
{
    if (!(c.events & EPOLLIN) && !c.peerDone)
        want(c, EPOLLIN);
}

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

void HttpServer::Worker::close(Connection& c, std::string_view note)
{
    if (c.closed)
        return;
    c.closed = true;
    if (c.sending) {
        c.sending = false;
        --server.m_inProgress;
        if (!c.interim) {
            AccessLog::Entry entry = logEntry(c);
            const std::string text = std::string(note) + " of=" + std::to_string(c.bodyTotal);
            entry.note = text;
            server.m_log.write(entry);
        }
    }
    releaseMemory(c);
    epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    if (c.counted)
        server.m_clients.release(c.peer);
    --server.m_connections;
    const auto it = std::find_if(connections.begin(), connections.end(),
                                 [&](const std::unique_ptr<Connection>& p) { return p.get() == &c; });
    if (it != connections.end()) {
        closing.push_back(std::move(*it));
        *it = std::move(connections.back());
        connections.pop_back();
    }
}

void HttpServer::Worker::timeOut(Connection& c, std::string_view note)
{
    if (c.inBody()) {
        c.logMethod = c.held.method;
        c.logTarget = c.held.target;
    } else {
        c.logMethod = "-";
        c.logTarget = "-";
    }
    const Response response = plainReply(408, "the request did not arrive in time");
    c.logStart = c.requestStart;
    c.logStatus = 408;
    c.logNote = note;
    c.receiving = false;
    c.bodyLeft = 0;
    c.chunks.reset();
    c.reader.reset();
    c.in.clear();
    c.head = closingHead(response, {});
    c.headSent = 0;
    c.ownBody = response.body;
    c.body = c.ownBody;
    c.bodyOffset = 0;
    c.bodySent = 0;
    c.bodyTotal = c.body.size();
    c.closeAfter = true;
    c.sending = true;
    c.rateSince = Clock::now();
    c.rateSentAt = 0;
    ++server.m_inProgress;
    process(c);
}

void HttpServer::Worker::sweep(Clock::time_point now)
{
    if (!listening && server.m_listening.load() && now >= acceptPausedUntil) {
        epoll_event event {};
        event.events = EPOLLIN | EPOLLEXCLUSIVE;
        event.data.ptr = &g_listenTag;
        if (epoll_ctl(epollFd, EPOLL_CTL_ADD, server.m_listenFd, &event) == 0)
            listening = true;
    }
    const bool stopping = !server.m_listening.load();
    // Closing moves connections around the vector: walk a copy of the list.
    std::vector<Connection*> all;
    all.reserve(connections.size());
    for (auto& c : connections)
        all.push_back(c.get());
    for (Connection* c : all) {
        if (!c->closed)
            sweep(*c, now, stopping);
    }
    server.m_log.tick();
    if (choresToo) {
        server.m_budget.trimIfDue(now);
        server.keepSpare();
    }
}

void HttpServer::Worker::sweep(Connection& c, Clock::time_point now, bool stopping)
{
    const HttpOptions& options = server.m_options;
    if (c.sending) {
        if (now - c.lastActivity > options.idleTimeout) {
            close(c, "abandoned:stalled"); // the client takes nothing
        } else if (options.minSendRate > 0 && !c.interim && now - c.rateSince >= options.idleTimeout) {
            // Any progress would keep the idle timeout away: a client that
            // takes a byte now and then must also keep up a rate.
            const uint64_t sent = c.headSent + c.bodySent;
            const double seconds = std::chrono::duration<double>(now - c.rateSince).count();
            if (double(sent - c.rateSentAt) < double(options.minSendRate) * seconds) {
                close(c, "abandoned:slow-reader");
            } else {
                c.rateSince = now;
                c.rateSentAt = sent;
            }
        }
    } else if (c.lingering) {
        if (stopping || now >= c.lingerUntil || now - c.lastActivity > kLingerQuiet)
            close(c);
    } else if (c.receiving || c.inBody()) {
        // The head has the request timeout; a body as long again as it
        // takes to arrive at the lowest rate taken.
        const auto allowed = options.requestTimeout
            + std::chrono::milliseconds(c.bodyRead * 1000 / std::max<uint64_t>(options.minBodyRate, 1));
        if (now - c.requestStart > allowed)
            timeOut(c, c.inBody() ? "timeout:body" : "timeout:head");
    } else if (stopping || now - c.lastActivity > options.idleTimeout) {
        close(c);
    }
}

HttpServer::HttpServer(QueryService& service, const HttpOptions& options)
    : m_service(service)
    , m_options(options)
    , m_clients(options.maxPerAddress, options.unlimitedAddresses)
    , m_budget(options.memoryBudget)
    , m_log(options.accessLog)
{
    const ListenAddress listen = parseListenAddress(options.listen);
    sockaddr_storage address {};
    socklen_t addressLength = 0;
    if (listen.ipv6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(listen.port);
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
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (listen.ipv6)
        setsockopt(m_listenFd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), addressLength) != 0
        || ::listen(m_listenFd, 1024) != 0) {
        const std::string message = errnoText("cannot listen on " + options.listen);
        ::close(m_listenFd);
        throw HttpError(message);
    }
    sockaddr_storage bound {};
    socklen_t boundLength = sizeof bound;
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    m_boundAddress = formatSockaddr(bound);
    m_connectionLimit = connectionLimit();
    // Kept to be closed when descriptors run out, so that a client can
    // still be told so rather than have its connection reset.
    m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

    const unsigned threads
        = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    try {
        for (unsigned i = 0; i < threads; ++i)
            m_workers.push_back(std::make_unique<Worker>(*this, i == 0));
    } catch (...) {
        m_workers.clear();
        ::close(m_listenFd);
        if (m_spareFd >= 0)
            ::close(m_spareFd);
        throw;
    }
    for (auto& worker : m_workers)
        m_threads.emplace_back([w = worker.get()] { w->run(); });
}

HttpServer::~HttpServer()
{
    stop(std::chrono::milliseconds(0));
    if (m_spareFd >= 0)
        ::close(m_spareFd);
}

int HttpServer::stopListening()
{
    if (m_listening.exchange(false)) {
        // Each worker lets go of the listening socket before it is closed,
        // so that none accepts on a descriptor that has been reused.
        for (auto& worker : m_workers)
            worker->wake();
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        for (auto& worker : m_workers) {
            while (!worker->listenGone.load() && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(m_listenFd);
        m_listenFd = -1;
    }
    return m_inProgress.load();
}

void HttpServer::stop(std::chrono::milliseconds grace)
{
    if (m_threads.empty())
        return;
    stopListening();
    const auto deadline = Clock::now() + grace;
    while (m_inProgress.load() > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    m_stopping = true;
    for (auto& worker : m_workers)
        worker->wake();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    m_workers.clear();
    m_log.finish();
}

} // namespace zelvora::server
