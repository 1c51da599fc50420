// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "NetAddress.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstring>
#include <netinet/in.h>

namespace zelvora::server {
namespace {

// The first 12 bytes of an IPv4-mapped IPv6 address; every IPv4 address is stored behind them, so
// isIPv4 is one comparison with this prefix.
constexpr std::array<uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

} // namespace

std::optional<NetAddress> NetAddress::parse(std::string_view text)
{
    // Text of INET6_ADDRSTRLEN bytes or more is refused, which keeps room in the buffer for the
    // NUL inet_pton needs.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN)
        return std::nullopt;
    char buffer[INET6_ADDRSTRLEN];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    NetAddress address;
    in_addr v4;
    if (inet_pton(AF_INET, buffer, &v4) == 1) {
        std::memcpy(address.m_bytes.data(), kMappedPrefix.data(), kMappedPrefix.size());
        std::memcpy(address.m_bytes.data() + 12, &v4, 4);
        return address;
    }
    if (inet_pton(AF_INET6, buffer, address.m_bytes.data()) == 1)
        return address;
    return std::nullopt;
}

std::optional<NetAddress> NetAddress::fromSockaddr(const sockaddr* sa)
{
    if (!sa)
        return std::nullopt;
    NetAddress address;
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        std::memcpy(address.m_bytes.data(), kMappedPrefix.data(), kMappedPrefix.size());
        std::memcpy(address.m_bytes.data() + 12, &in->sin_addr, 4);
        return address;
    }
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        // A dual-stack socket's IPv4 peer already carries the mapped prefix, so it reads as IPv4
        // too.
        std::memcpy(address.m_bytes.data(), &in6->sin6_addr, 16);
        return address;
    }
    return std::nullopt;
}

NetAddress NetAddress::fromIPv4(uint32_t ipv4)
{
    NetAddress address;
    std::memcpy(address.m_bytes.data(), kMappedPrefix.data(), kMappedPrefix.size());
    // Most significant byte first: 0xC0000207 puts 192, 0, 2, 7 in bytes 12 to 15.
    for (int i = 0; i < 4; ++i)
        address.m_bytes[size_t(12 + i)] = uint8_t(ipv4 >> (24 - 8 * i));
    return address;
}

NetAddress NetAddress::fromBytes(const std::array<uint8_t, 16>& bytes)
{
    NetAddress address;
    address.m_bytes = bytes;
    return address;
}

bool NetAddress::isIPv4() const
{
    return std::memcmp(m_bytes.data(), kMappedPrefix.data(), kMappedPrefix.size()) == 0;
}

uint32_t NetAddress::ipv4() const
{
    return (uint32_t(m_bytes[12]) << 24) | (uint32_t(m_bytes[13]) << 16) | (uint32_t(m_bytes[14]) << 8)
        | m_bytes[15];
}

std::string NetAddress::text() const
{
    char buffer[INET6_ADDRSTRLEN];
    if (isIPv4())
        inet_ntop(AF_INET, m_bytes.data() + 12, buffer, sizeof buffer);
    else
        inet_ntop(AF_INET6, m_bytes.data(), buffer, sizeof buffer);
    return buffer;
}

std::optional<NetRange> NetRange::parse(std::string_view text)
{
    NetRange range;
    // Without a slash, substr takes the whole text and the prefix stays 128: one address.
    const size_t slash = text.find('/');
    auto base = NetAddress::parse(text.substr(0, slash));
    if (!base)
        return std::nullopt;
    range.m_base = *base;
    if (slash != std::string_view::npos) {
        const auto digits = text.substr(slash + 1);
        int prefix = -1;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        const int max = base->isIPv4() ? 32 : 128;
        if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || prefix < 0
            || prefix > max)
            return std::nullopt;
        range.m_prefix = base->isIPv4() ? prefix + 96 : prefix;
    }
    return range;
}

bool NetRange::contains(const NetAddress& address) const
{
    const auto& a = address.bytes();
    const auto& b = m_base.bytes();
    // For prefix 20: the first 2 bytes are compared whole, then the top 4 bits of byte 2 under
    // mask 0xF0.
    const int whole = m_prefix / 8;
    if (std::memcmp(a.data(), b.data(), size_t(whole)) != 0)
        return false;
    const int rest = m_prefix % 8;
    if (rest == 0)
        return true;
    const uint8_t mask = uint8_t(0xFF << (8 - rest));
    return (a[size_t(whole)] & mask) == (b[size_t(whole)] & mask);
}

std::optional<uint32_t> parseIPv4(std::string_view text)
{
    uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (text.empty() || text[0] != '.')
                return std::nullopt;
            text.remove_prefix(1);
        }
        size_t digits = 0;
        unsigned value = 0;
        // Up to four digits are read, so "1000" fails as too long instead of splitting after
        // three; the value stays below 10000.
        while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9')
            value = value * 10 + unsigned(text[digits++] - '0');
        if (digits == 0 || digits > 3 || value > 255)
            return std::nullopt;
        address = (address << 8) | value;
        text.remove_prefix(digits);
    }
    if (!text.empty())
        return std::nullopt;
    return address;
}

void appendIPv4(std::string& out, uint32_t address)
{
    // A page of 1000 rows writes 8000 of these: look the digits up.
    struct Octet
    {
        char digits[4];
        size_t length;
    };
    // Built at compile time: the decimal digits of each octet without leading zeros, as 7 giving
    // "7" and 200 giving "200".
    static constexpr auto kOctets = [] {
        std::array<Octet, 256> octets {};
        for (unsigned i = 0; i < 256; ++i) {
            Octet& o = octets[i];
            if (i >= 100)
                o.digits[o.length++] = char('0' + i / 100);
            if (i >= 10)
                o.digits[o.length++] = char('0' + i / 10 % 10);
            o.digits[o.length++] = char('0' + i % 10);
        }
        return octets;
    }();
    // The longest text is 15 bytes; the last copy of four bytes starts at 12 at most, so 16
    // suffices.
    char buffer[16]; // "255.255.255." and four bytes copied for the last part
    char* p = buffer;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const Octet& octet = kOctets[(address >> shift) & 0xFF];
        // All four bytes are copied and only `length` kept; the spare bytes are overwritten or lie
        // past the end.
        std::memcpy(p, octet.digits, sizeof octet.digits);
        p += octet.length;
        if (shift > 0)
            *p++ = '.';
    }
    out.append(buffer, p);
}

void appendAddress(std::string& out, const NetAddress& address)
{
    if (address.isIPv4()) {
        appendIPv4(out, address.ipv4());
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    const auto& b = address.bytes();
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = uint16_t((b[size_t(2 * i)] << 8) | b[size_t(2 * i + 1)]);
    // Starting at 1 keeps a lone zero group written out; the strict comparison keeps the first of
    // equal runs, so 2001:db8:0:0:1:0:0:1 gives 2001:db8::1:0:0:1.
    int bestStart = -1, bestLength = 1;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    char text[48];
    size_t n = 0;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            text[n++] = ':';
            text[n++] = ':';
            // Jumps to the run's last group; the loop's increment then steps past it.
            i += bestLength - 1;
            continue;
        }
        // No colon right after "::", which already ends in one.
        if (i > 0 && i != bestStart + bestLength)
            text[n++] = ':';
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (groups[i] >> shift) & 15;
            // Leading zero digits are dropped, but the last digit is always written, so a zero
            // group prints "0".
            if (digit != 0 || started || shift == 0) {
                text[n++] = kHex[digit];
                started = true;
            }
        }
    }
    out.append(text, n);
}

std::string formatIPv4(uint32_t address)
{
    std::string out;
    appendIPv4(out, address);
    return out;
}

} // namespace zelvora::server
