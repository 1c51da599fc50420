// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT

#include "jet/Text.h"

#include "common/Utf8.h"

#include <cstdint>

namespace jet {

std::string toUtf8(std::u16string_view s)
{
    std::string out;
    // Each UTF-16 unit gives at least one byte, so s.size() is a lower bound.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::uint32_t c = s[i];
        // A high surrogate followed by a low one is joined into one code point; a surrogate
        // without its partner falls through and is written as three bytes. Example: D83D DE00
        // gives 0x1F600, written F0 9F 98 80.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string fromUtf8(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const zelvora::common::Utf8Char c = zelvora::common::readUtf8(s, i);
        i += c.length;
        // Invalid sequences become U+FFFD, and code points above 0xFFFF are split into a surrogate
        // pair, so 0x1F600 gives D83D DE00.
        if (!c.valid) {
            out += u'\uFFFD';
        } else if (c.codePoint >= 0x10000) {
            const char32_t offset = c.codePoint - 0x10000;
            out += char16_t(0xD800 + (offset >> 10));
            out += char16_t(0xDC00 + (offset & 0x3FF));
        } else {
            out += char16_t(c.codePoint);
        }
    }
    return out;
}

} // namespace jet
