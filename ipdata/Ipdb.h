// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvora::server {

// Reader for "ipdb" IP database files: a JSON header and a binary trie keyed by
// address bits whose leaves point at TAB-separated records.

class IpdbError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct IpdbRange
{
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t record = 0; // index into IpdbTable::records
};

struct IpdbRange6
{
    std::array<uint8_t, 16> first {}; // network byte order
    std::array<uint8_t, 16> last {};
    uint32_t record = 0;
};

struct IpdbTable
{
    int64_t build = 0; // Unix time the data was built: the data version
    std::string language;
    std::vector<std::string> fieldNames;
    // Distinct records, each with one text per field name.
    std::vector<std::vector<std::string>> records;
    // The whole IPv4 space in address order; neighbours never share a record.
    std::vector<IpdbRange> ranges;
    // The IPv6 space in address order, without the IPv4 part (::ffff:0:0/96,
    // or wherever else the file points at its IPv4 subtree), which `ranges`
    // holds; empty for a file of IPv4 only. Neighbours never share a record.
    std::vector<IpdbRange6> ranges6;
};

// Throws IpdbError with a message fit for the user when the bytes are not a
// sound ipdb file.
IpdbTable parseIpdb(std::span<const unsigned char> file);
IpdbTable readIpdbFile(const std::string& path);
// The data version (build time) from the file's header alone.
int64_t readIpdbBuild(const std::string& path);

// Opens a data file for reading. Refuses, rather than waits on, what is no
// regular file: a FIFO or a device would block the open or the first read.
std::unique_ptr<std::FILE, int (*)(std::FILE*)> openDataFile(const std::string& path);

} // namespace zelvora::server
