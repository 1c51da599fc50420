// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "HttpServer.h"

#include "Reply.h"
#include "Worker.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelvora::server {
namespace {

// As many connections as file descriptors allow, leaving some for the rest.
unsigned connectionLimit()
{
    rlimit limit {};
    // The soft limit is raised only when it is below the hard one: to the hard limit, or to
    // nr_open when that can be read and is lower.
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
        // The raised limit is kept only if it is higher and setrlimit takes it; otherwise the old
        // soft limit stands.
        if (raised.rlim_cur > limit.rlim_cur && setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    const rlim_t files = limit.rlim_cur == RLIM_INFINITY ? 65536 : limit.rlim_cur;
    // An unlimited soft limit counts as 65536, and 64 descriptors are left for the rest: 1024
    // gives 960, 80 or less gives the floor of 16, and more than 65600 gives 65536.
    return unsigned(std::clamp<rlim_t>(files > 64 ? files - 64 : 16, 16, 65536));
}

} // namespace

HttpServer::HttpServer(Handler& handler, const HttpOptions& options)
    : m_handler(handler)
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
        // The IPv4 address is put in network byte order; the IPv6 one is copied as its 16 bytes.
        const uint32_t ipv4 = htonl(listen.address.ipv4());
        std::memcpy(&in->sin_addr, &ipv4, 4);
        addressLength = sizeof(sockaddr_in);
    }
    // With SOCK_NONBLOCK, accept4 returns at once when no connection is pending instead of
    // waiting.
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
        // The message is built before close, which can change the errno it reads.
        const std::string message = errnoText("cannot listen on " + options.listen);
        ::close(m_listenFd);
        throw HttpError(message);
    }
    sockaddr_storage bound {};
    socklen_t boundLength = sizeof bound;
    // With port 0 asked for, only getsockname tells which port was picked.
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
        // A constructor that throws runs no destructor, so the workers made so far and both
        // descriptors are let go of here before rethrowing.
        m_workers.clear();
        ::close(m_listenFd);
        if (m_spareFd >= 0)
            ::close(m_spareFd);
        throw;
    }
    // Threads start only once every worker exists, so none runs beside a half-built pool.
    for (auto& worker : m_workers)
        m_threads.emplace_back([w = worker.get()] { w->run(); });
}

HttpServer::~HttpServer()
{
    // With no grace, connections close as soon as the listening socket is let go of.
    stop(std::chrono::milliseconds(0));
    if (m_spareFd >= 0)
        ::close(m_spareFd);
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
    // Success and every error but running out of descriptors return as they are, and so does
    // running out with no spare descriptor left.
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || m_spareFd < 0)
        return fd;
    ::close(m_spareFd);
    length = sizeof address;
    // Without SOCK_NONBLOCK here, the refusal is written on a blocking socket.
    fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    // Saved because the reply, the log and open below can change errno; it is put back for the
    // caller.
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
    // This open can fail while descriptors are short; keepSpare tries again later.
    m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    errno = acceptError;
    // A connection refused here still returns -1, with `refused` telling the caller it was
    // answered.
    return -1;
}

void HttpServer::keepSpare()
{
    std::lock_guard lock(m_acceptMutex);
    if (m_spareFd < 0)
        m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

int HttpServer::stopListening()
{
    // The exchange lets only the first call wake the workers and close the socket.
    if (m_listening.exchange(false)) {
        // Each worker lets go of the listening socket before it is closed,
        // so that none accepts on a descriptor that has been reused.
        for (auto& worker : m_workers)
            worker->wake();
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        for (auto& worker : m_workers) {
            // One deadline is shared by all workers, so the wait lasts at most about two seconds
            // in all.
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
    // No threads means the server has already stopped, so a stop before the destructor makes the
    // destructor's call do nothing.
    if (m_threads.empty())
        return;
    stopListening();
    const auto deadline = Clock::now() + grace;
    while (m_inProgress.load() > 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Set only after the grace period, and followed by a wake, so each worker sees it without
    // waiting for an event.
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
