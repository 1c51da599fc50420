// Zelvora2007 - command-line lookup
// SPDX-License-Identifier: MIT

#include "AddressScanner.h"

#include "common/Numbers.h"

#include <cstring>
#include <netinet/in.h>

// How an address is told in free text (logs, mail headers, command output):
//
//  1. A candidate is a longest run of hex digits, '.' and ':'. A run with
//     neither '.' nor ':' (a word, a number) is no address.
//  2. An address stands on its own: the bytes just before and after it are no
//     letter, digit or '_'. So "1.2.3.4a", "v1.2.3.4", "1.2.3.4_x" and the
//     "d::" of "std::cout" are no addresses. Bytes from 0x80 (UTF-8 text such
//     as Chinese, or any binary) separate like spaces.
//  3. Punctuation around it is dropped: dots at the end of a run close a
//     sentence ("see 8.8.8.8."), unless a letter, digit or '_' follows them
//     ("4.3.2.1.in-addr.arpa" is a name); one ':' at the start is a label's
//     ("addr:10.0.0.1", "Mask:255.0.0.0"); one ':' at the end of an IPv6 run
//     is the sentence's ("from fe80::1: refused").
//  4. Otherwise a run is an address whole or not at all: "1.2.3.4.5",
//     "10.0.0.256" and "1.2.3" hold none, not even a shorter one inside.
//  5. IPv4: four decimal numbers 0-255 of one to three digits. Leading zeros
//     are read as decimal, as zero-filled texts (008.008.008.008) mean. A ':'
//     with up to five digits after it is a port and not part of the address:
//     in "1.2.3.4:8080" the address is 1.2.3.4.
//  6. IPv6: groups of one to four hex digits, eight of them, or fewer with one
//     "::" standing for the rest; an IPv4 address may stand for the last two
//     (::ffff:1.2.3.4). "::" alone is no address. Times (12:34:56) and MAC
//     addresses (00:11:22:33:44:55) have too few groups and no "::".
//  7. A zone after an IPv6 address, '%' and letters, digits, '_' or '-'
//     (fe80::1%eth0), belongs to it. Brackets do not: in "[2001:db8::1]:443"
//     the address is 2001:db8::1.
//
// What these rules cannot tell: hex words around "::" ("cafe::babe") and
// version numbers shaped as addresses ("Chrome/120.0.0.0") count as addresses.

namespace zelvora::lookup {
namespace {

enum : uint8_t
{
    kHex = 1, // 0-9 A-F a-f
    kRun = 2, // hex, '.', ':'
    kWord = 4, // letters, digits, '_'
    kZone = 8, // letters, digits, '_', '-'
    kContext = 16, // any of the above, '%'
};

struct ByteClasses
{
    uint8_t of[256] {};
    constexpr ByteClasses()
    {
        for (int c = 0; c < 256; ++c) {
            const bool digit = c >= '0' && c <= '9';
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            const bool hex = digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
            uint8_t bits = 0;
            if (hex)
                bits |= kHex | kRun;
            if (c == '.' || c == ':')
                bits |= kRun;
            if (digit || letter || c == '_')
                bits |= kWord | kZone;
            if (c == '-')
                bits |= kZone;
            if (bits || c == '%')
                bits |= kContext;
            of[c] = bits;
        }
    }
};

constexpr ByteClasses kClasses;

inline bool is(unsigned char c, uint8_t cls)
{
    return kClasses.of[c] & cls;
}
inline bool is(std::string_view text, size_t i, uint8_t cls)
{
    return i < text.size() && is(static_cast<unsigned char>(text[i]), cls);
}

// a.b.c.d exactly, into four bytes.
bool parseIPv4(std::string_view s, uint8_t* out)
{
    size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= s.size() || s[i] != '.')
                return false;
            ++i;
        }
        unsigned value = 0;
        size_t digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 4) {
            value = value * 10 + unsigned(s[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        out[part] = uint8_t(value);
    }
    return i == s.size();
}

// Groups of hex digits with at most one "::" and an optional IPv4 tail, without a zone.
bool parseIPv6(std::string_view s, std::array<uint8_t, 16>& out)
{
    if (s.size() < 3 || s.size() > 45) // "::" alone is no address; 45 is the longest text
        return false;
    uint16_t groups[8] = {};
    int count = 0;
    int gap = -1; // where "::" stands, in groups
    uint8_t tail[4];
    bool hasTail = false;
    size_t i = 0;
    if (s[0] == ':') {
        if (s[1] != ':')
            return false;
        gap = 0;
        i = 2;
    }
    while (i < s.size()) {
        size_t j = i;
        while (j < s.size() && is(static_cast<unsigned char>(s[j]), kHex))
            ++j;
        if (j < s.size() && s[j] == '.') {
            if (count > 6 || !parseIPv4(s.substr(i), tail))
                return false;
            hasTail = true;
            break;
        }
        if (j == i || j - i > 4 || count == 8)
            return false;
        unsigned value = 0;
        for (size_t k = i; k < j; ++k)
            value = value * 16 + unsigned(common::hexDigitValue(s[k]));
        groups[count++] = uint16_t(value);
        if (j == s.size())
            break;
        if (s[j] != ':')
            return false;
        if (j + 1 < s.size() && s[j + 1] == ':') {
            if (gap >= 0)
                return false;
            gap = count;
            i = j + 2;
        } else {
            i = j + 1;
            if (i == s.size())
                return false;
        }
    }
    const int total = count + (hasTail ? 2 : 0);
    if (gap < 0 ? total != 8 : total > 7)
        return false;
    out.fill(0);
    const int groupsAfterGap = gap < 0 ? 0 : count - gap;
    for (int g = 0; g < count; ++g) {
        const int slot = (gap >= 0 && g >= gap) ? (hasTail ? 6 : 8) - groupsAfterGap + (g - gap) : g;
        out[size_t(slot) * 2] = uint8_t(groups[g] >> 8);
        out[size_t(slot) * 2 + 1] = uint8_t(groups[g] & 0xFF);
    }
    if (hasTail)
        std::memcpy(out.data() + 12, tail, 4);
    return true;
}

bool parseIPv4Into(std::string_view s, ScannedAddress& found)
{
    found.bytes.fill(0);
    found.bytes[10] = found.bytes[11] = 0xFF;
    found.isIPv4 = true;
    return parseIPv4(s, found.bytes.data() + 12);
}

bool parseIPv6Into(std::string_view s, ScannedAddress& found)
{
    if (!parseIPv6(s, found.bytes))
        return false;
    static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    found.isIPv4 = std::memcmp(found.bytes.data(), kMapped, 12) == 0;
    return true;
}

// The length of a zone at `at` ('%' and zone bytes), or 0.
size_t zoneLength(std::string_view text, size_t at)
{
    if (at >= text.size() || text[at] != '%' || !is(text, at + 1, kZone))
        return 0;
    size_t end = at + 1;
    while (is(text, end, kZone))
        ++end;
    return end - at;
}

// The address in the run text[begin, end) by rules 3 to 7, or nothing.
std::optional<ScannedAddress> addressInRun(std::string_view text, size_t begin, size_t end)
{
    // Rule 2 after the run; rule 3 for its trailing dots.
    size_t last = end;
    while (last > begin && text[last - 1] == '.')
        --last;
    if (is(text, end, kWord))
        return std::nullopt;
    const bool labelColon = text[begin] == ':' && !(begin + 1 < last && text[begin + 1] == ':');
    if (labelColon)
        ++begin;
    else if (begin > 0 && is(static_cast<unsigned char>(text[begin - 1]), kWord))
        return std::nullopt;
    if (begin >= last)
        return std::nullopt;

    const std::string_view run = text.substr(begin, last - begin);
    const size_t colon = run.find(':');
    const size_t dot = run.find('.');
    ScannedAddress found;
    found.begin = begin;
    if (dot < colon) {
        // IPv4, perhaps with a port.
        if (colon != std::string_view::npos) {
            const std::string_view port = run.substr(colon + 1);
            if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
                return std::nullopt;
        }
        const std::string_view address = run.substr(0, colon);
        if (!parseIPv4Into(address, found))
            return std::nullopt;
        found.end = begin + address.size();
        return found;
    }
    std::string_view address = run;
    if (address.size() >= 2 && address.back() == ':' && address[address.size() - 2] != ':')
        address.remove_suffix(1);
    if (!parseIPv6Into(address, found))
        return std::nullopt;
    found.end = begin + address.size();
    if (found.end == end)
        found.end += zoneLength(text, end);
    return found;
}

} // namespace

server::NetAddress ScannedAddress::netAddress() const
{
    sockaddr_in6 sa {};
    sa.sin6_family = AF_INET6;
    std::memcpy(&sa.sin6_addr, bytes.data(), 16);
    return *server::NetAddress::fromSockaddr(reinterpret_cast<const sockaddr*>(&sa));
}

std::optional<ScannedAddress> nextAddress(std::string_view text, size_t from)
{
    const size_t size = text.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = from;
    while (i < size) {
        while (i < size && !(kClasses.of[bytes[i]] & kRun))
            ++i;
        if (i >= size)
            break;
        const size_t begin = i;
        bool punctuated = false;
        while (i < size && (kClasses.of[bytes[i]] & kRun)) {
            punctuated |= bytes[i] == '.' || bytes[i] == ':';
            ++i;
        }
        if (!punctuated)
            continue;
        if (auto found = addressInRun(text, begin, i))
            return found;
    }
    return std::nullopt;
}

std::optional<ScannedAddress> parseAddress(std::string_view text)
{
    ScannedAddress found;
    found.end = text.size();
    if (text.find('.') < text.find(':'))
        return parseIPv4Into(text, found) ? std::optional(found) : std::nullopt;
    const size_t zone = text.find('%');
    const std::string_view address = text.substr(0, zone);
    if (zone != std::string_view::npos && zone + zoneLength(text, zone) != text.size())
        return std::nullopt;
    return parseIPv6Into(address, found) ? std::optional(found) : std::nullopt;
}

bool isAddressContextByte(unsigned char byte)
{
    return is(byte, kContext);
}

} // namespace zelvora::lookup
