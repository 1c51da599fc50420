// Zelvora2007 - code shared by the client, the server and the Access writer
// SPDX-License-Identifier: MIT

#include "common/Gbk.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <stdexcept>

namespace zelvora::common {
namespace {

// glibc's "GBK" is code page 936 with the euro sign at 0x80. Its user-defined areas and 0xFF hold no
// characters, so anything that decodes also encodes back to the same bytes.
constexpr const char* kGbk = "GBK";
constexpr const char* kUtf8 = "UTF-8";
// char16_t in the byte order of this machine, without a byte-order mark.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

class Converter
{
public:
    Converter(const char* to, const char* from)
        : m_cd(iconv_open(to, from))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much as it can; returns false at the first bytes it cannot convert, with `in`
    // starting at them and `out` holding what came before.
    template<class Char> bool convert(std::string_view& in, std::basic_string<Char>& out)
    {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        alignas(Char) char buffer[4096];
        auto* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        bool ok = true;
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            const int error = errno;
            // iconv writes whole characters only, so the bytes fill whole code units.
            const size_t units = size_t(dst - buffer) / sizeof(Char);
            const size_t at = out.size();
            out.resize(at + units);
            std::memcpy(out.data() + at, buffer, units * sizeof(Char));
            if (rc == static_cast<size_t>(-1) && error != E2BIG) {
                ok = false;
                break;
            }
        }
        in = std::string_view(src, srcLeft);
        return ok;
    }

private:
    iconv_t m_cd;
};

// One converter per thread and direction: opening one costs more than converting a zone text.
Converter& fromGbkToUtf16()
{
    thread_local Converter c(kUtf16, kGbk);
    return c;
}
Converter& fromGbkToUtf8()
{
    thread_local Converter c(kUtf8, kGbk);
    return c;
}
Converter& fromUtf16ToGbk()
{
    thread_local Converter c(kGbk, kUtf16);
    return c;
}
Converter& fromUtf8ToGbk()
{
    thread_local Converter c(kGbk, kUtf8);
    return c;
}

template<class Char> bool isAscii(std::basic_string_view<Char> text)
{
    return std::all_of(text.begin(), text.end(), [](Char c) { return std::make_unsigned_t<Char>(c) < 0x80; });
}

// How many bytes at the start of `gbk`, where decoding failed, stand for one U+FFFD. A lead byte takes
// the byte after it along unless that one cannot follow a lead byte or is ASCII, which is then read on
// its own (as the Encoding Standard decodes GBK).
size_t invalidGbkLength(std::string_view gbk)
{
    const auto lead = static_cast<unsigned char>(gbk[0]);
    if (gbk.size() < 2 || lead < 0x81 || lead > 0xFE)
        return 1;
    const auto trail = static_cast<unsigned char>(gbk[1]);
    return trail >= 0x80 && trail <= 0xFE ? 2 : 1;
}

template<class Char>
std::optional<std::basic_string<Char>> decode(std::string_view gbk, OnInvalid onInvalid,
                                              Converter& (*converter)(),
                                              std::basic_string_view<Char> replacement)
{
    if (isAscii(gbk))
        return std::basic_string<Char>(gbk.begin(), gbk.end());
    Converter& c = converter();
    std::basic_string<Char> out;
    out.reserve(gbk.size() * (sizeof(Char) == 1 ? 3 : 1) / 2 + 16);
    while (!c.convert(gbk, out)) {
        if (onInvalid == OnInvalid::Fail)
            return std::nullopt;
        out += replacement;
        gbk.remove_prefix(invalidGbkLength(gbk));
    }
    return out;
}

// Length of the UTF-8 sequence that starts with `lead`, at least 1.
size_t utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

std::optional<std::u16string> gbkToUtf16(std::string_view gbk, OnInvalid onInvalid)
{
    return decode<char16_t>(gbk, onInvalid, fromGbkToUtf16, u"\uFFFD");
}

std::optional<std::string> gbkToUtf8(std::string_view gbk, OnInvalid onInvalid)
{
    return decode<char>(gbk, onInvalid, fromGbkToUtf8, "\xEF\xBF\xBD"); // U+FFFD
}

std::string utf16ToGbk(std::u16string_view text)
{
    if (isAscii(text))
        return std::string(text.begin(), text.end());
    Converter& c = fromUtf16ToGbk();
    const char* const start = reinterpret_cast<const char*>(text.data());
    std::string_view in(start, text.size() * sizeof(char16_t));
    std::string out;
    out.reserve(text.size() * 2);
    while (!c.convert(in, out)) {
        out.push_back('?');
        // A character beyond the Basic Multilingual Plane is one "?" for both of its surrogates.
        const size_t at = size_t(in.data() - start) / sizeof(char16_t);
        const bool pair = at + 1 < text.size() && text[at] >= 0xD800 && text[at] < 0xDC00
            && text[at + 1] >= 0xDC00 && text[at + 1] < 0xE000;
        in.remove_prefix((pair ? 2 : 1) * sizeof(char16_t));
    }
    return out;
}

std::string utf8ToGbk(std::string_view text)
{
    if (isAscii(text))
        return std::string(text);
    Converter& c = fromUtf8ToGbk();
    std::string out;
    out.reserve(text.size());
    while (!c.convert(text, out)) {
        out.push_back('?');
        text.remove_prefix(
            std::min(utf8SequenceLength(static_cast<unsigned char>(text.front())), text.size()));
    }
    return out;
}

} // namespace zelvora::common
