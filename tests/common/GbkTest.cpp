// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "common/Gbk.h"

#include "common/Utf8.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace zelvora::common;

namespace {

// Well-formed UTF-8 as UTF-16, to compare the two outputs of the codec.
std::u16string utf16(std::string_view utf8)
{
    // The lead byte alone sets the length, so the input must be well formed. For example, 北 is E5
    // 8C 97: 5, then (5<<6)|0x0C = 0x14C, then (0x14C<<6)|0x17 = 0x5317.
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        // Code points above U+FFFF become a surrogate pair. For example, U+1F600 less 0x10000 is
        // 0xF600, which gives 0xD800+0x3D and 0xDC00+0x200, that is D83D DE00.
        if (c >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
        i += length;
    }
    return out;
}

std::string twoBytes(int lead, int trail)
{
    return {char(lead), char(trail)};
}

TEST(Gbk, EveryTwoByteCharacterComesBackAsItsBytes)
{
    std::size_t characters = 0;
    // This walks 126 lead bytes × 190 trail bytes (0x40–0xFE without 0x7F), 23940 pairs in all,
    // and counts only those that decode.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            const std::string bytes = twoBytes(lead, trail);
            const auto text = gbkToUtf16(bytes, OnInvalid::Fail);
            const auto utf8 = gbkToUtf8(bytes, OnInvalid::Fail);
            // Both decoders must agree on which pairs are valid before their outputs are compared.
            ASSERT_EQ(text.has_value(), utf8.has_value()) << std::hex << lead << trail;
            if (!text)
                continue;
            ++characters;
            // Each valid pair is exactly one UTF-16 unit, and both encoders turn it back into the
            // same two bytes.
            ASSERT_EQ(text->size(), 1u) << std::hex << lead << trail;
            ASSERT_EQ(*text, utf16(*utf8)) << std::hex << lead << trail;
            ASSERT_EQ(utf16ToGbk(*text), bytes) << std::hex << lead << trail;
            ASSERT_EQ(utf8ToGbk(*utf8), bytes) << std::hex << lead << trail;
        }
    }
    // The characters of code page 936; its user-defined areas hold none.
    EXPECT_EQ(characters, 21791u);
}

TEST(Gbk, LongTextsDecodeAsTheirPartsDo)
{
    // Past the converter's buffer many times over, with invalid pairs in between.
    std::string bytes;
    std::u16string expected;
    // Each pair is decoded on its own with Replace, so the expected text is what single-pair
    // decoding gives, invalid pairs included.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            bytes += twoBytes(lead, trail);
            expected += *gbkToUtf16(twoBytes(lead, trail), OnInvalid::Replace);
        }
    }
    EXPECT_EQ(gbkToUtf16(bytes, OnInvalid::Replace), expected);
    // With Fail, one invalid pair anywhere in the long text makes the whole conversion fail.
    EXPECT_EQ(gbkToUtf16(bytes, OnInvalid::Fail), std::nullopt);

    // Each thread converts with its own descriptors.
    const std::string encoded = utf16ToGbk(expected);
    std::vector<std::thread> threads;
    // This is a vector of int rather than bool because vector<bool> packs its bits, so threads
    // writing neighbouring elements would race. Here each thread writes only its own element.
    std::vector<int> same(4, 0);
    for (int& s : same)
        threads.emplace_back([&] {
            const auto text = gbkToUtf16(bytes, OnInvalid::Replace);
            s = text == expected && utf16ToGbk(expected) == encoded;
        });
    // Joining every thread before the comparison makes the writes to same visible.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(same, std::vector<int>(4, 1));
}

TEST(Gbk, DecodesInvalidBytesAsReplacementCharacters)
{
    const struct
    {
        std::string gbk;
        std::string utf8; // with U+FFFD for the bytes that do not decode
    } cases[] = {
        {"", ""},
        {"abc 123\r\n", "abc 123\r\n"},
        {"\xB1\xB1\xBE\xA9 \xB5\xE7\xD0\xC5 ABC", "北京 电信 ABC"},
        {"\x80", "€"},
        {"\xA1\xA4", "·"},
        {"\xA1\xAA", "—"},
        {"\xA3\xA4", "￥"},
        {"\xA8\xBF", "\uFFFD"}, // ǹ in GB 18030, nothing in code page 936
        {"\xAA\xA1", "\uFFFD"}, // a user-defined area
        {"\xA2\xA0\xB1\xB1", "\uFFFD北"},
        {"\xFF", "\uFFFD"},
        {"\xB1", "\uFFFD"}, // cut short
        {"a\xB1\xB1\xBE", "a北\uFFFD"},
        {"\x81\x30",
         "\uFFFD"
         "0"}, // a lead byte before a byte that cannot follow it
        {"\x81\x7F", "\uFFFD\x7F"},
        {"\xA1\x40x", "\uFFFD@x"}, // an ASCII byte after a lead byte is read on its own
        {"\x81\x81\x81", "\u4E96\uFFFD"},
        {std::string("\0\xB1\xB1", 3), std::string("\0北", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(gbkToUtf8(c.gbk, OnInvalid::Replace), c.utf8);
        EXPECT_EQ(gbkToUtf16(c.gbk, OnInvalid::Replace), utf16(c.utf8));
        // A case counts as valid exactly when its expected UTF-8 holds no U+FFFD. Then Fail must
        // return a value, and otherwise nullopt.
        const bool valid = c.utf8.find("\uFFFD") == std::string::npos;
        EXPECT_EQ(gbkToUtf8(c.gbk, OnInvalid::Fail).has_value(), valid);
        EXPECT_EQ(gbkToUtf16(c.gbk, OnInvalid::Fail).has_value(), valid);
    }
}

TEST(Gbk, EncodesWhatItCannotHoldAsQuestionMarks)
{
    const struct
    {
        std::u16string text;
        std::string gbk;
    } cases[] = {
        {u"", ""},
        {u"北京 电信 ABC", "\xB1\xB1\xBE\xA9 \xB5\xE7\xD0\xC5 ABC"},
        {u"€", "\x80"},
        {u"·—￥", "\xA1\xA4\xA1\xAA\xA3\xA4"},
        {u"¥ǹ", "??"},
        {u"\uE7C8", "?"}, // private use
        {u"a\u00ADb\u200Bc\uFEFF", "a?b?c?"}, // invisible characters are not dropped
        {u"a😀b", "a?b"},
        {{u'a', char16_t(0xD800), u'b'}, "a?b"},
        {{u'a', char16_t(0xDC00), char16_t(0xD800)}, "a??"},
        {{char16_t(0xD83D)}, "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gbk);
        // Each character GBK cannot hold becomes one '?'. An emoji's surrogate pair gives a single
        // '?', and each lone surrogate gives its own.
        EXPECT_EQ(utf16ToGbk(c.text), c.gbk);
    }
}

TEST(Gbk, EncodesEachInvalidUtf8SequenceAsOneQuestionMark)
{
    const struct
    {
        std::string utf8;
        std::string gbk;
    } cases[] = {
        {"北京 电信 ABC", "\xB1\xB1\xBE\xA9 \xB5\xE7\xD0\xC5 ABC"},
        {"a😀b", "a?b"}, // GBK has no emoji
        {"\xC0\xAF/", "?/"}, // overlong "/"
        {"\xED\xA0\x80x", "?x"}, // UTF-16 surrogate
        {"\x80x", "?x"},
        {"x\xE5\x8C", "x?"}, // cut short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gbk);
        // A whole invalid or cut-short UTF-8 sequence becomes one '?', not one per byte.
        EXPECT_EQ(utf8ToGbk(c.utf8), c.gbk);
    }
}

TEST(Utf8, RefusesMalformedSequences)
{
    const struct
    {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"北京", true},
        {"\xF4\x8F\xBF\xBF", true}, // U+10FFFF
        {"\xC0\xAF", false}, // overlong "/"
        {"\xED\xA0\x80", false}, // UTF-16 surrogate
        {"\xE5\x8C", false}, // cut short
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\x80", false},
    };
    // The upper limit is U+10FFFF. Overlong forms, surrogates, cut-short sequences and stray
    // continuation bytes are refused.
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8, ReadsCodePointsAndMalformedBytesOneByOne)
{
    const struct
    {
        std::string bytes;
        std::u32string codePoints;
        std::string valid; // '1' or '0' for each code point
    } cases[] = {
        {"a北\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", U"a北😀\U0010FFFF", "1111"},
        {"\xC0\xAF/", U"\xC0\xAF/", "001"}, // overlong "/"
        {"\xED\xA0\x80", U"\xED\xA0\x80", "000"}, // UTF-16 surrogate
        {"\xF4\x90\x80\x80", U"\xF4\x90\x80\x80", "0000"}, // past U+10FFFF
        {"x\xE5\x8C", U"x\xE5\x8C", "100"}, // cut short
        {"\xE5x\x8C\xFF", U"\xE5x\x8C\xFF", "0100"}, // a lead without its bytes, stray bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::u32string codePoints;
        // Per the expected strings, each malformed byte reaches the callback as its own byte
        // value.
        forEachCodePoint(c.bytes, [&](char32_t cp) { codePoints += cp; });
        EXPECT_EQ(codePoints, c.codePoints);
        std::string valid;
        // readUtf8 gives a validity and a length, and the loop steps by that length. The "0" runs
        // therefore show each malformed byte is read alone, and a length of at least 1 keeps the
        // loop moving.
        for (std::size_t i = 0; i < c.bytes.size();) {
            const Utf8Char read = readUtf8(c.bytes, i);
            valid += read.valid ? '1' : '0';
            i += read.length;
        }
        EXPECT_EQ(valid, c.valid);
    }
}

} // namespace
