// Zelvora2007 query server fuzzing
// SPDX-License-Identifier: MIT
//
// Fuzzes the conversions between UTF-8 and GBK: whatever goes in, UTF-8
// comes out as valid GBK and GBK as valid UTF-8, and text made only of
// characters that GBK holds comes back unchanged from GBK, however long.

#include "textcodec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

using namespace zelvora::server;

namespace {

[[noreturn]] void fail(const char* what, std::string_view text)
{
    std::fprintf(stderr, "textcodec_fuzzer: %s (%zu bytes)\n", what, text.size());
    std::abort();
}

size_t sequenceLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

// A character GBK holds comes back as itself; "?" stands for the others.
bool gbkHolds(std::string_view character)
{
    static std::unordered_map<std::string, bool> known;
    auto [it, inserted] = known.try_emplace(std::string(character), false);
    if (inserted) {
        const std::string gbk = utf8ToGbk(character);
        it->second = gbk.find('?') == std::string::npos && gbkToUtf8(gbk) == character;
    }
    return it->second;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto utf8 = gbkToUtf8(input); utf8 && !isValidUtf8(*utf8))
        fail("GBK was read as invalid UTF-8", input);
    if (!gbkToUtf8(utf8ToGbk(input)))
        fail("UTF-8 was written as invalid GBK", input);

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
    if (gbkToUtf8(utf8ToGbk(held)) != held || gbkToUtf8(utf8ToGbk(text)) != text)
        fail("text of characters that GBK holds does not come back", held);
    return 0;
}
