// Zelvora2007 - fuzzing
// SPDX-License-Identifier: MIT
//
// Fuzzes the reading of a lookup index with only its layout checked, as
// zelvora-lookup reads one for a few addresses: the file is refused with
// IndexError, or its lookups answer without reading outside it. The header's
// size and checksum are made to fit first, so that the directory and the
// sections behind it are what gets explored.

#include "IndexFile.h"
#include "RangeTable.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <xxhash.h>

using namespace zelvora::server;

namespace {

// The header's size of the file (at 16) made the input's, and its own
// checksum (at 48) made to fit: over its 64 bytes with the checksum zero,
// and the directory of 32 bytes a section after it.
void sealHead(std::string& bytes)
{
    if (bytes.size() < 64)
        return;
    const uint64_t fileBytes = bytes.size();
    std::memcpy(bytes.data() + 16, &fileBytes, sizeof fileBytes);
    uint32_t sections = 0;
    std::memcpy(&sections, bytes.data() + 12, sizeof sections);
    const size_t head = 64 + size_t(sections) * 32;
    if (sections > 256 || head > bytes.size())
        return;
    std::memset(bytes.data() + 48, 0, 8);
    const uint64_t hash = XXH3_64bits(bytes.data(), head);
    std::memcpy(bytes.data() + 48, &hash, sizeof hash);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    sealHead(bytes);
    try {
        const RangeTable table(IndexFile::fromBytes(bytes, IndexFile::Check::Layout));
        std::array<uint8_t, 16> v6 {0x24, 0x0e};
        for (uint32_t v4 : {0u, 0x01020304u, 0x08080808u, 0x7FFFFFFFu, UINT32_MAX}) {
            if (auto found = table.findIPv4(v4))
                (void)found->zone1.size();
            v6[15] = uint8_t(v4);
            if (auto found = table.findIPv6(v6))
                (void)found->fields.isp.size();
        }
        for (size_t i = 0; i < table.ipv4RangeCount() && i < 4; ++i)
            table.findIPv4(table.ipv4First(i));
    } catch (const IndexError&) {
    }
    return 0;
}
