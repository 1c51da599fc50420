// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace zelvora::server {

// An IPv4 or IPv6 address; IPv4 is held as ::ffff:a.b.c.d, as a dual-stack
// socket reports it.
class NetAddress
{
public:
    static std::optional<NetAddress> parse(std::string_view text);
    static std::optional<NetAddress> fromSockaddr(const sockaddr* address);
    static NetAddress fromIPv4(uint32_t address);
    static NetAddress fromBytes(const std::array<uint8_t, 16>& bytes);

    bool isIPv4() const;
    uint32_t ipv4() const; // only when isIPv4()
    // Dotted decimal for IPv4, RFC 5952 form for IPv6.
    std::string text() const;
    const std::array<uint8_t, 16>& bytes() const { return m_bytes; }

private:
    std::array<uint8_t, 16> m_bytes {};
};

// An address with a prefix length: "192.0.2.7", "10.0.0.0/8", "2001:db8::/32".
class NetRange
{
public:
    static std::optional<NetRange> parse(std::string_view text);
    bool contains(const NetAddress& address) const;

private:
    NetAddress m_base;
    int m_prefix = 128;
};

// Dotted IPv4 with one to three decimal digits per part, so "10.1.43.55" and
// its zero-filled form "010.001.043.055" alike.
std::optional<uint32_t> parseIPv4(std::string_view text);
std::string formatIPv4(uint32_t address);
// Appends the dotted form of the address.
void appendIPv4(std::string& out, uint32_t address);
// Appends dotted decimal for IPv4, RFC 5952 for IPv6 (lower case, no leading
// zeros, the longest run of two or more zero groups, the first of equal ones,
// as "::"; never the dotted tail inet_ntop gives ::a.b.c.d), without the printf
// that inet_ntop uses.
void appendAddress(std::string& out, const NetAddress& address);

} // namespace zelvora::server
