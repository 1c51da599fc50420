// Zelvora2007 - fuzzing
// SPDX-License-Identifier: MIT
//
// Fuzzes how request values are read: the query string, percent decoding,
// the place name in either charset, the page numbers and dotted IPv4. The
// input is taken as a query string and as each of its values.

#include "NetAddress.h"
#include "Protocol.h"
#include "common/Gbk.h"
#include "common/Utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace zelvora::common;
using namespace zelvora::server;

namespace {

// Printing the text and then aborting makes libFuzzer record the input as a crash, so every check
// below ends here on failure.
[[noreturn]] void fail(const char* what, std::string_view text)
{
    std::fprintf(stderr, "protocol_fuzzer: %s (\"%.*s\")\n", what, int(text.size()), text.data());
    std::abort();
}

// Every byte as %XX, as a client may send any byte.
std::string percentEncodeAll(std::string_view bytes)
{
    // Each byte becomes three characters, high nibble first. For example, 0x2F gives "%2F" and '%'
    // itself gives "%25", so the result holds no byte that decoding would take literally.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Compares pointers only. A true result means the value is a view into the input rather than a
// decoded copy.
bool within(std::string_view part, std::string_view whole)
{
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void checkValue(std::string_view raw)
{
    const std::string decoded = percentDecode(raw);
    // Decoding can only shrink the text: each valid %XX turns three bytes into one, and every
    // other byte stays one byte.
    if (decoded.size() > raw.size())
        fail("percent decoding made the text longer", raw);
    if (raw.find('%') == std::string_view::npos && decoded != raw)
        fail("percent decoding changed a text without escapes", raw);
    // The round trip must give back raw exactly. For example, "%4" encodes to "%25%34", which must
    // decode to "%4" again.
    if (percentDecode(percentEncodeAll(raw)) != raw)
        fail("percent decoding does not undo the encoding of every byte", raw);

    // Whatever raw holds, rows per page must be clamped to 1..kMaxPageLine and the page number to
    // at least 1.
    const int pageLine = pageLineFrom(raw);
    if (pageLine < 1 || pageLine > kMaxPageLine)
        fail("rows per page out of range", raw);
    if (pageNumFrom(raw) < 1)
        fail("page number below 1", raw);
    nameCharsetFrom(raw);

    // A name reads back as the text it was sent as, but for doubled quotes.
    for (NameCharset charset : {NameCharset::Gbk, NameCharset::Utf8}) {
        if (auto name = placeNameFrom(raw, charset); name && !isValidUtf8(*name))
            fail("place name is not UTF-8", raw);
    }
    if (raw.find('\'') == std::string_view::npos) {
        // Sending raw fully percent-encoded makes decoding, not query syntax, supply every byte of
        // the name.
        if (isValidUtf8(raw) && placeNameFrom(percentEncodeAll(raw), NameCharset::Utf8) != raw)
            fail("a UTF-8 name does not read back", raw);
        // Only raw that is valid GBK and comes back as the same bytes from its UTF-8 is checked.
        // The name read as GBK must then equal that UTF-8.
        if (auto utf8 = gbkToUtf8(raw, OnInvalid::Fail); utf8 && utf8ToGbk(*utf8) == raw
            && placeNameFrom(percentEncodeAll(raw), NameCharset::Gbk) != *utf8)
            fail("a GBK name does not read back", raw);
    }

    if (const auto address = parseIPv4(raw)) {
        if (raw.size() > 15 || raw.find_first_not_of("0123456789.") != std::string_view::npos)
            fail("an address with other characters than digits and dots was read", raw);
        if (parseIPv4(formatIPv4(*address)) != address)
            fail("an address does not read back from its dotted form", raw);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The whole input is first checked as a single value, before it is split into pairs.
    checkValue(input);

    const QueryString query(input);
    for (std::string_view rest = input; !rest.empty();) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        // The last pair has no '&' after it, so the rest of the input is dropped entirely.
        rest.remove_prefix(amp == std::string_view::npos ? rest.size() : amp + 1);
        const size_t eq = pair.find('=');
        const auto value = query.raw(pair.substr(0, eq));
        // Every key found in the input must resolve to a value, and a non-empty value must lie
        // inside the input.
        if (!value || (!value->empty() && !within(*value, input)))
            fail("a key of the query has no value inside it", input);
        // The comparison is made only when the value found starts right after this pair's '='. A
        // repeated key may resolve to another pair's value.
        if (eq != std::string_view::npos && value->data() == pair.data() + eq + 1
            && *value != pair.substr(eq + 1))
            fail("a value is not the text after its key", input);
        checkValue(*value);
    }
    if (size >= 4) {
        const uint32_t address
            = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
        if (parseIPv4(formatIPv4(address)) != address)
            fail("an address does not read back from its dotted form", formatIPv4(address));
    }
    return 0;
}
