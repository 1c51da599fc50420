// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "ListenAddress.h"

#include <arpa/inet.h>
#include <charconv>
#include <netinet/in.h>
#include <string_view>
#include <sys/socket.h>

namespace zelvora::server {

// Splits at the last colon, so the colons inside an IPv6 address stay in the host. For "[::]:8480"
// the host is "[::]" and the port is 8480, and the brackets are then stripped to "::".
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
    // Rejects an empty port, a port with trailing text such as "80x", a value from_chars cannot
    // hold in unsigned, and anything above 65535.
    if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() || port > 65535)
        throw bad();
    ListenAddress address;
    address.port = uint16_t(port);
    // A bracketed host needs at least the two bracket characters; "[]" passes this test but is
    // rejected below as empty.
    address.ipv6 = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (address.ipv6)
        host = host.substr(1, host.size() - 2);
    // A bracketless "::1:80" splits into host "::1", which holds a colon while ipv6 is false, so
    // it is refused.
    const auto parsed = NetAddress::parse(host);
    // An IPv6 address wants its brackets, and an IPv4 address none.
    if (!parsed || host.empty() || (host.find(':') != std::string_view::npos) != address.ipv6)
        throw bad();
    address.address = *parsed;
    return address;
}

std::string formatSockaddr(const sockaddr_storage& storage)
{
    // Starts empty, so a failed inet_ntop still yields a valid string with just the port.
    char host[INET6_ADDRSTRLEN] = "";
    if (storage.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        // ntohs turns the port from network byte order, giving for example "[::1]:8480".
        return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
    }
    // Any family other than AF_INET6 is read and formatted as IPv4.
    const auto* in = reinterpret_cast<const sockaddr_in*>(&storage);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in->sin_port));
}

NetAddress peerOf(const sockaddr_storage& address)
{
    // When fromSockaddr gives nothing, the result is a default-constructed NetAddress.
    if (auto known = NetAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&address)))
        return *known;
    return {};
}

} // namespace zelvora::server
