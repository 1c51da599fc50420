// Zelvora2007 - code shared by the client, the server and the Access writer
// The check of UTF-8 text that comes from outside.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelvora::common {

// True for well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, nothing cut short.
bool isValidUtf8(std::string_view bytes);

// The code points of text that isValidUtf8 accepts, in order; visit(char32_t)
// for each. Bytes of malformed text come out one by one as themselves.
template<class Visit> void forEachCodePoint(std::string_view utf8, Visit&& visit)
{
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (len == 1 || utf8.size() - i < len) {
            visit(char32_t(c));
            ++i;
            continue;
        }
        char32_t cp = c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        visit(cp);
        i += len;
    }
}

} // namespace zelvora::common
