// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#include "httpserver.h"

#include "queryservice.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zelvora::server {

// State of one request, from its URI to its completion, kept in the library's per-request context.
struct HttpServer::Exchange
{
    std::string target;
    // Set when the URI arrives, so the logged duration covers reading the request as well as
    // answering it.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    NetAddress peer;
    // Stays "-" in the log when the request was never answered by answer().
    std::string method = "-";
    // False until the first call of answer(), which brings only the headers.
    bool headersSeen = false;
    // Zero means not answered here; endRequest then asks the library for the status it sent.
    int status = 0;
    size_t bytes = 0;
};

namespace {

// Passed to the library as its per-connection idle timeout, in seconds.
constexpr unsigned kIdleTimeoutSeconds = 30;
// Leaves room in each connection's memory for a request line at the URI
// limit of the service plus ordinary headers.
constexpr size_t kConnectionMemory = 64 * 1024;

// Must be called before anything else can change errno, so the constructor builds the message
// before closing the socket.
std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

struct ListenAddress
{
    sockaddr_storage storage {};
    socklen_t length = 0;
};

// Splits at the last colon so a bracketed IPv6 address keeps its own colons: "[::1]:8480" gives
// host "::1" and port 8480. The host must be numeric and is never resolved. Port 0 is accepted.
ListenAddress parseListen(const std::string& text)
{
    const auto bad = [&] {
        return HttpError("bad listen address \"" + text + "\": expected ADDR:PORT with a numeric address, "
                         + "for example 127.0.0.1:8480, 0.0.0.0:8480 or [::]:8480");
    };
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        throw bad();
    std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    unsigned port = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || port > 65535)
        throw bad();

    ListenAddress address;
    // An unbracketed host is read as IPv4 only, so "::1:8480" splits into "::1" and 8480 and then
    // fails inet_pton for AF_INET.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(uint16_t(port));
        if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) != 1)
            throw bad();
        address.length = sizeof(sockaddr_in6);
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&address.storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(uint16_t(port));
        if (inet_pton(AF_INET, host.c_str(), &in->sin_addr) != 1)
            throw bad();
        address.length = sizeof(sockaddr_in);
    }
    return address;
}

// Any family other than AF_INET6 is formatted as IPv4.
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
    // Raises the soft limit to the hard one when it can. The result keeps 64 descriptors back,
    // within 16 to 65536: a limit of 1024 gives 960, an unlimited one gives 65472, and a limit of
    // 50 gives 16.
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t files = limit.rlim_cur == RLIM_INFINITY ? 65536 : limit.rlim_cur;
    return unsigned(std::clamp<rlim_t>(files > 64 ? files - 64 : 16, 16, 65536));
}

// Keeps the log one line per request whatever the client sent.
std::string escapeForLog(std::string_view text)
{
    // Every byte at or below space, or at or above 0x7F, becomes %XX, so a space becomes "%20" and
    // the target stays one field without whitespace.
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

// ISO 8601 in UTC with milliseconds, taken from the system clock rather than the steady clock used
// for durations.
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

void writeLine(int fd, const std::string& line)
{
    // One write per line: lines of concurrent requests never interleave.
    const char* p = line.data();
    size_t left = line.size();
    // A partial write goes on from where it stopped; an error other than EINTR drops the rest of
    // the line without a report.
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

// The library calls this first for each request; its return value becomes the per-request context
// that later calls receive.
extern "C" void* onUri(void* cls, const char* uri, MHD_Connection* connection)
{
    return static_cast<HttpServer*>(cls)->beginRequest(uri, connection);
}

// Returning MHD_NO makes the library end the connection.
extern "C" MHD_Result onRequest(void* cls, MHD_Connection* connection, const char*, const char* method,
                                const char*, const char*, size_t* uploadSize, void** context)
{
    return static_cast<HttpServer*>(cls)->answer(connection, method, uploadSize, context) ? MHD_YES : MHD_NO;
}

// The context is cleared so the Exchange freed by endRequest is not used again.
extern "C" void onCompleted(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode)
{
    static_cast<HttpServer*>(cls)->endRequest(connection, *context);
    *context = nullptr;
}

// Acts only on a connection's start; other notifications are ignored.
extern "C" void onConnection(void*, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code)
{
    if (code != MHD_CONNECTION_NOTIFY_STARTED)
        return;
    // Small replies must not wait for the peer's delayed acknowledgement.
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info) {
        const int one = 1;
        setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
}

// No newline is added, so the library's format string must supply its own.
extern "C" void onLibraryMessage(void*, const char* format, va_list args)
{
    std::fputs("zelvora-server: http: ", stderr);
    std::vfprintf(stderr, format, args);
}

// Several X-Forwarded-For headers are joined with commas in the order the library gives them;
// MHD_YES keeps the iteration going over every header.
extern "C" MHD_Result collectForwardedFor(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    if (value && strcasecmp(key, "X-Forwarded-For") == 0) {
        auto* joined = static_cast<std::string*>(cls);
        if (!joined->empty())
            *joined += ',';
        *joined += value;
    }
    return MHD_YES;
}

// Free callback for an owned body, called by the library when it is done with the response.
extern "C" void deleteString(void* string)
{
    delete static_cast<std::string*>(string);
}

} // namespace

// The socket is made and bound here and then handed to the library, so a bad address throws before
// the library starts and the real port is known even when port 0 was asked for.
HttpServer::HttpServer(QueryService& service, const HttpOptions& options)
    : m_service(service)
    , m_accessLog(options.accessLog)
{
    const ListenAddress address = parseListen(options.listen);
    const int family = address.storage.ss_family;
    m_listenFd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw HttpError(errnoText("cannot create a socket"));
    const int one = 1;
    const int zero = 0;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // With V6ONLY off, an IPv6 listener such as [::] can also take IPv4 connections where the
    // system allows it.
    if (family == AF_INET6)
        setsockopt(m_listenFd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0
        || ::listen(m_listenFd, 1024) != 0) {
        const std::string message = errnoText("cannot listen on " + options.listen);
        ::close(m_listenFd);
        throw HttpError(message);
    }
    sockaddr_storage bound {};
    socklen_t boundLength = sizeof bound;
    // Reads back the port the system chose when port 0 was requested.
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    m_boundAddress = formatSockaddr(bound);

    // Zero threads means one per CPU, and at least one when the CPU count is unknown.
    unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_USE_ERROR_LOG;
    if (family == AF_INET6)
        flags |= MHD_USE_IPv6;
    // A pool size of 0 is passed for a single thread, leaving the library on its internal polling
    // thread alone.
    m_daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &onRequest, this, MHD_OPTION_EXTERNAL_LOGGER, &onLibraryMessage, nullptr,
        MHD_OPTION_LISTEN_SOCKET, m_listenFd, MHD_OPTION_THREAD_POOL_SIZE, threads > 1 ? threads : 0u,
        MHD_OPTION_URI_LOG_CALLBACK, &onUri, this, MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, this,
        MHD_OPTION_NOTIFY_CONNECTION, &onConnection, nullptr, MHD_OPTION_CONNECTION_TIMEOUT,
        kIdleTimeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
        MHD_OPTION_CONNECTION_LIMIT, connectionLimit(), MHD_OPTION_END);
    if (!m_daemon) {
        ::close(m_listenFd);
        throw HttpError("cannot start the HTTP server on " + m_boundAddress);
    }
}

HttpServer::~HttpServer()
{
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
}

// Takes the listening socket back from the library and closes it; setting m_listenFd to -1 makes a
// second call do nothing but return the count.
int HttpServer::stopListening()
{
    if (m_daemon && m_listenFd >= 0) {
        const MHD_socket listenFd = MHD_quiesce_daemon(m_daemon);
        if (listenFd != MHD_INVALID_SOCKET)
            ::close(listenFd);
        m_listenFd = -1;
    }
    return m_inProgress.load();
}

// Polls every 10 ms until no request is in progress or the grace period ends, then stops the
// daemon whatever remains. Does nothing once the daemon is gone.
void HttpServer::stop(std::chrono::milliseconds grace)
{
    if (!m_daemon)
        return;
    stopListening();
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (m_inProgress.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
}

void* HttpServer::beginRequest(const char* uri, void* connection)
{
    // Counted down in endRequest, which deletes this Exchange.
    ++m_inProgress;
    auto* exchange = new Exchange;
    exchange->target = uri ? uri : "";
    const MHD_ConnectionInfo* info = MHD_get_connection_info(static_cast<MHD_Connection*>(connection),
                                                             MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    // The peer keeps its default value when the library gives no client address.
    if (auto peer = NetAddress::fromSockaddr(info ? info->client_addr : nullptr))
        exchange->peer = *peer;
    return exchange;
}

int HttpServer::answer(void* connectionHandle, const char* method, size_t* uploadSize, void** context)
{
    auto* connection = static_cast<MHD_Connection*>(connectionHandle);
    auto* exchange = static_cast<Exchange*>(*context);
    // A request that reaches here without a context still gets an Exchange, so the rest can rely
    // on one.
    if (!exchange)
        *context = exchange = static_cast<Exchange*>(beginRequest("", connection));
    // The library calls once when the headers are in and then once per piece
    // of body. A reply queued before the (ignored) body has been read would
    // cost the connection its keep-alive.
    if (*uploadSize != 0) {
        *uploadSize = 0;
        return true;
    }
    // For a GET with no body, the first call only sets this flag and the second call, with an
    // upload size of zero, builds and queues the reply.
    if (!exchange->headersSeen) {
        exchange->headersSeen = true;
        return true;
    }

    Request request;
    request.method = method;
    request.target = exchange->target;
    request.peer = exchange->peer;
    std::string forwardedFor;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &collectForwardedFor, &forwardedFor);
    request.forwardedFor = forwardedFor;

    Response reply = m_service.handle(request);
    exchange->status = reply.status;
    // A HEAD reply is logged with zero body bytes.
    exchange->bytes = request.method == "HEAD" ? 0 : reply.bodySize();
    exchange->method = method;

    MHD_Response* response;
    // A static body is handed over as persistent memory without a copy; any other body is moved to
    // the heap and freed by deleteString once the library is done with it.
    if (reply.staticBody) {
        response = MHD_create_response_from_buffer(
            reply.staticBody->size(), const_cast<char*>(reply.staticBody->data()), MHD_RESPMEM_PERSISTENT);
    } else {
        auto* body = new std::string(std::move(reply.body));
        response = MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(),
                                                                          &deleteString, body);
        // The free callback never runs for a response that was not created, so the string is
        // deleted here.
        if (!response)
            delete body;
    }
    // False becomes MHD_NO, which ends the connection.
    if (!response)
        return false;
    if (!reply.contentType.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    // These headers tell clients and caches not to keep this reply.
    if (reply.noStore) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL,
                                "no-store, no-cache, must-revalidate, max-age=0");
        MHD_add_response_header(response, MHD_HTTP_HEADER_PRAGMA, "no-cache");
        MHD_add_response_header(response, MHD_HTTP_HEADER_EXPIRES, "0");
    }
    const MHD_Result queued = MHD_queue_response(connection, unsigned(reply.status), response);
    // Once queued, the connection holds its own reference to the response, so this handle can be
    // released at once.
    MHD_destroy_response(response);
    return queued == MHD_YES;
}

void HttpServer::endRequest(void* connection, void* context)
{
    auto* exchange = static_cast<Exchange*>(context);
    if (!exchange)
        return;
    if (exchange->status == 0) {
        // Answered by the HTTP library itself (a malformed request), or not at all.
        const MHD_ConnectionInfo* info = MHD_get_connection_info(static_cast<MHD_Connection*>(connection),
                                                                 MHD_CONNECTION_INFO_HTTP_STATUS);
        if (info)
            exchange->status = int(info->http_status);
    }
    // One line per request: timestamp, peer, method, escaped target, status, body bytes and
    // duration in milliseconds.
    if (m_accessLog && exchange->status != 0) {
        const double millis
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - exchange->start)
                  .count();
        char duration[32];
        std::snprintf(duration, sizeof duration, "%.3fms", millis);
        writeLine(STDOUT_FILENO,
                  utcTimestamp() + ' ' + exchange->peer.text() + ' ' + exchange->method + ' '
                      + escapeForLog(exchange->target) + ' ' + std::to_string(exchange->status) + ' '
                      + std::to_string(exchange->bytes) + ' ' + duration + '\n');
    }
    delete exchange;
    --m_inProgress;
}

} // namespace zelvora::server
