// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// Little helpers to put integers into page buffers.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace jet {

inline constexpr std::size_t kPageSize = 4096;
using Page = std::array<std::uint8_t, kPageSize>;
using Bytes = std::vector<std::uint8_t>;

inline void put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void put24(std::uint8_t* p, std::uint32_t v)
{
    put16(p, v);
    p[2] = std::uint8_t(v >> 16);
}
inline void put32(std::uint8_t* p, std::uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}
inline std::uint16_t get16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}
inline std::uint32_t get32(const std::uint8_t* p)
{
    return get16(p) | (std::uint32_t(get16(p + 2)) << 16);
}

inline void append8(Bytes& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
}
inline void append16(Bytes& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
inline void append32(Bytes& b, std::uint32_t v)
{
    append16(b, v);
    append16(b, v >> 16);
}
inline void append64(Bytes& b, std::uint64_t v)
{
    append32(b, std::uint32_t(v));
    append32(b, std::uint32_t(v >> 32));
}
inline void appendDouble(Bytes& b, double d)
{
    std::uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    append64(b, v);
}
inline void appendBytes(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// UCS-2 little-endian, as names and uncompressed texts are stored.
inline void appendUcs2(Bytes& b, std::u16string_view s)
{
    const std::size_t at = b.size();
    b.resize(at + 2 * s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        put16(&b[at + 2 * i], s[i]);
}
// A name as stored in table definitions and property blobs: byte length, then UCS-2.
inline void appendName(Bytes& b, std::u16string_view s)
{
    append16(b, std::uint32_t(s.size() * 2));
    appendUcs2(b, s);
}

// A row pointer: row number in the low byte, page number above it.
inline std::uint32_t rowPointer(std::uint32_t page, std::uint32_t row)
{
    return (page << 8) | row;
}

} // namespace jet
