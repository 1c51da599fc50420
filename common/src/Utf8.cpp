// Zelvora2007 - code shared by the client, the server and the Access writer
// SPDX-License-Identifier: MIT

#include "common/Utf8.h"

namespace zelvora::common {

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Char c = readUtf8(bytes, i);
        if (!c.valid)
            return false;
        i += c.length;
    }
    return true;
}

} // namespace zelvora::common
