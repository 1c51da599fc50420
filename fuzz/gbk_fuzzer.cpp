// Zelvora2007 - fuzzing
// SPDX-License-Identifier: MIT
//
// Fuzzes the GBK codec: whatever goes in, UTF-8 and UTF-16 come out as valid GBK and GBK as valid UTF-8;
// GBK that decodes comes back as the same bytes, and text made only of characters that GBK holds comes
// back unchanged from GBK, however long.

#include "common/Gbk.h"
#include "common/Utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

using namespace zelvora::common;

namespace {

[[noreturn]] void fail(const char* what, std::string_view text)
{
    std::fprintf(stderr, "gbk_fuzzer: %s (%zu bytes)\n", what, text.size());
    std::abort();
}

size_t sequenceLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

std::optional<std::string> decode(std::string_view gbk)
{
    return gbkToUtf8(gbk, OnInvalid::Fail);
}

// A character GBK holds comes back as itself; "?" stands for the others.
bool gbkHolds(std::string_view character)
{
    static std::unordered_map<std::string, bool> known;
    auto [it, inserted] = known.try_emplace(std::string(character), false);
    if (inserted) {
        const std::string gbk = utf8ToGbk(character);
        it->second = gbk.find('?') == std::string::npos && decode(gbk) == character;
    }
    return it->second;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const auto utf8 = decode(input);
    const auto utf16 = gbkToUtf16(input, OnInvalid::Fail);
    if (utf8.has_value() != utf16.has_value())
        fail("GBK was read as UTF-8 and UTF-16 differently", input);
    if (utf8 && (!isValidUtf8(*utf8) || utf8ToGbk(*utf8) != input || utf16ToGbk(*utf16) != input))
        fail("GBK did not come back as its bytes", input);
    const auto replaced = gbkToUtf8(input, OnInvalid::Replace);
    if (!replaced || !isValidUtf8(*replaced) || (utf8 && replaced != utf8))
        fail("GBK was read with replacements as invalid UTF-8", input);
    if (!decode(utf8ToGbk(input)))
        fail("UTF-8 was written as invalid GBK", input);
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
    if (!decode(utf16ToGbk(units)))
        fail("UTF-16 was written as invalid GBK", input);

    if (!isValidUtf8(input))
        return 0;
    std::string held;
    for (size_t i = 0; i < input.size();) {
        const size_t length = sequenceLength(static_cast<unsigned char>(input[i]));
        const std::string_view character = input.substr(i, length);
        if (gbkHolds(character))
            held += character;
        i += length;
    }
    if (held.empty())
        return 0;
    // Long enough to cross the converter's buffer at any character.
    std::string text = held;
    while (text.size() < 9000)
        text += held;
    if (decode(utf8ToGbk(held)) != held || decode(utf8ToGbk(text)) != text)
        fail("text of characters that GBK holds does not come back", held);
    return 0;
}
