// Zelvora2007 - command-line lookup
// SPDX-License-Identifier: MIT

#pragma once

#include "NetAddress.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelvora::lookup {

// An IPv4 or IPv6 address found in text.
struct ScannedAddress
{
    size_t begin = 0; // the address text in the input, an IPv6 zone ("%eth0") included
    size_t end = 0;
    bool isIPv4 = false;
    std::array<uint8_t, 16> bytes {}; // IPv4 as ::ffff:a.b.c.d

    uint32_t ipv4() const
    {
        return (uint32_t(bytes[12]) << 24) | (uint32_t(bytes[13]) << 16) | (uint32_t(bytes[14]) << 8)
            | bytes[15];
    }
    server::NetAddress netAddress() const;
};

// The first address in text at or after `from`, or nothing. The rules are
// written out in AddressScanner.cpp; the scanner looks at nothing outside
// `text`, so text cut after a line break scans as it would whole.
std::optional<ScannedAddress> nextAddress(std::string_view text, size_t from = 0);

// The whole of `text` as an address, by the scanner's rules for the address
// itself (no punctuation around it), or nothing.
std::optional<ScannedAddress> parseAddress(std::string_view text);

// Whether a byte can be part of an address or of what decides whether an
// address stands on its own; a cut after any other byte cuts no address.
bool isAddressContextByte(unsigned char byte);

} // namespace zelvora::lookup
