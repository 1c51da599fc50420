// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

// A worker's epoll loop: taking connections, and closing them when they are
// done, idle, too slow or the server stops.

#include "Worker.h"

#include "Handler.h"
#include "Reply.h"

#include <algorithm>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelvora::server {
namespace {

constexpr auto kSweepEvery = std::chrono::milliseconds(100);
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// After a reply that closes the connection, what the client still sends is
// read and dropped while it keeps sending, for a while, so that our close
// does not reset the connection before the client has read the reply.
constexpr auto kLingerQuiet = std::chrono::seconds(2);
constexpr auto kLingerMost = std::chrono::seconds(10);
constexpr int kUnsentLowWater = 16 * 1024;

// Tags for the two descriptors of a worker's epoll that are no connections.
char g_listenTag;
char g_wakeTag;

} // namespace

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
        connection->reader = HeadReader(&server.m_handler);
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

} // namespace zelvora::server
