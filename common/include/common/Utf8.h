// Zelvora2007 - code shared by the client, the server and the Access writer
// SPDX-License-Identifier: MIT
// The one reader of UTF-8: the check of text that comes from outside and the code points of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelvora::common {

// A code point read from UTF-8 text and the bytes it took.
struct Utf8Char
{
    char32_t codePoint;
    std::uint8_t length;
    // False for a byte that starts no well-formed sequence: it is read alone and codePoint is its value.
    bool valid;
};

// The character that starts at text[at], at < text.size(). Well-formed means what the Unicode standard
// says: no overlong forms, no surrogates, nothing past U+10FFFF, nothing cut short. Inline: text search
// decodes every zone text with it.
inline Utf8Char readUtf8(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t length;
    char32_t least;
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, least = 0x80, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, least = 0x800, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, least = 0x10000, cp = lead & 0x07;
    else
        return {lead, 1, false};
    if (text.size() - at < length)
        return {lead, 1, false};
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return {lead, 1, false};
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return {lead, 1, false};
    return {cp, std::uint8_t(length), true};
}

// True for well-formed UTF-8 as readUtf8 has it.
bool isValidUtf8(std::string_view bytes);

// The code points of the text, in order; visit(char32_t) for each. The bytes of malformed text come out
// one by one as themselves.
template<class Visit> void forEachCodePoint(std::string_view utf8, Visit&& visit)
{
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char c = readUtf8(utf8, i);
        visit(c.codePoint);
        i += c.length;
    }
}

} // namespace zelvora::common
