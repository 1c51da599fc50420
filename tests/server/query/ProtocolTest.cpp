// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

#include "Protocol.h"

#include "NetAddress.h"

#include <gtest/gtest.h>

using namespace zelvora::server;

TEST(Protocol, ReadsIPv4InPlainAndZeroFilledForms)
{
    // A lookup reads the address in either form and answers with the plain one.
    const struct
    {
        const char* text;
        std::optional<uint32_t> address;
        const char* plain;
    } cases[] = {
        {"10.1.43.55", 0x0A012B37, "10.1.43.55"},
        {"010.001.043.055", 0x0A012B37, "10.1.43.55"},
        {"0.0.0.0", 0, "0.0.0.0"},
        {"000.000.000.000", 0, "0.0.0.0"},
        {"255.255.255.255", 0xFFFFFFFF, "255.255.255.255"},
        {"1.2.3", std::nullopt, nullptr},
        {"1.2.3.4.5", std::nullopt, nullptr},
        {"1..2.3", std::nullopt, nullptr},
        {"1.2.3.256", std::nullopt, nullptr},
        {"0001.2.3.4", std::nullopt, nullptr},
        {"1.2.3.4a", std::nullopt, nullptr},
        {" 1.2.3.4", std::nullopt, nullptr},
        {"1.2.3.-4", std::nullopt, nullptr},
        {"１.2.3.4", std::nullopt, nullptr}, // full-width digit
        {"", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseIPv4(c.text), c.address) << c.text;
        if (c.address) {
            // Only accepted cases are formatted, since plain is null for every refused one.
            EXPECT_EQ(formatIPv4(*c.address), c.plain) << c.text;
        }
    }
}

// pageLineFrom keeps 1 to 1000 and falls back to 50 for anything else. pageNumFrom floors at 1 and
// saturates at INT64_MAX when the number is too large to hold. Both read the value after
// percent-decoding, so "%32%30" counts as "20". A fraction, letters, an empty value or an absent
// one takes the fallback. For example, "1001" is too many rows per page and gives 50, yet it is
// still a valid page number.
TEST(Protocol, ClampsPageValuesLikeTheClientExpects)
{
    const struct
    {
        std::optional<std::string_view> raw;
        int pageLine;
        int64_t pageNum;
    } cases[] = {
        {"1", 1, 1},           {"1000", 1000, 1000},
        {"1001", 50, 1001},    {"0", 50, 1},
        {"-3", 50, 1},         {"", 50, 1},
        {"abc", 50, 1},        {"2.5", 50, 1},
        {"%32%30", 20, 20},    {"99999999999999999999999", 50, INT64_MAX},
        {std::nullopt, 50, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pageLineFrom(c.raw), c.pageLine) << c.raw.value_or("(absent)");
        EXPECT_EQ(pageNumFrom(c.raw), c.pageNum) << c.raw.value_or("(absent)");
    }
}

TEST(Protocol, ReadsPlaceNamesInTheCharsetAskedFor)
{
    const auto gbk = NameCharset::Gbk;
    const auto utf8 = NameCharset::Utf8;
    // Names are percent-decoded, but '+' stays a plus and a '%' not followed by two hex digits
    // stays literal. A doubled apostrophe becomes one, so "''''" gives "''". The bytes are then
    // read in the charset asked for, so the same six escaped bytes give different names under GBK
    // and UTF-8. Bytes that are invalid in that charset give nullopt.
    const struct
    {
        const char* raw;
        NameCharset charset;
        std::optional<std::string> name;
    } cases[] = {
        {"%B1%B1%BE%A9", gbk, "北京"},
        {"\xB1\xB1\xBE\xA9", gbk, "北京"}, // sent without escapes
        // GBK bytes that happen to be valid UTF-8 are still GBK.
        {"%CD%A8", gbk, "通"},
        {"%C2%B7", gbk, "路"},
        {"%D1%A7%D4%BA", gbk, "学院"},
        {"%E5%8C%97%E4%BA%AC", gbk, "鍖椾含"},
        {"%E5%8C%97%E4%BA%AC", utf8, "北京"},
        {"%C2%B7", utf8, "·"},
        {"%B1%B1%BE%A9", utf8, std::nullopt}, // not UTF-8
        {"%FF%FF", gbk, std::nullopt}, // not GBK
        {"a''b", gbk, "a'b"},
        {"a%27%27b", utf8, "a'b"},
        {"''''", gbk, "''"},
        {"'", gbk, "'"},
        {"%27%20OR%201=1%20--", gbk, "' OR 1=1 --"},
        {"a+b", gbk, "a+b"},
        {"100%", gbk, "100%"},
        {"%zz", gbk, "%zz"},
        {"", gbk, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeNameFrom(c.raw, c.charset), c.name) << c.raw;

    // An absent parameter means GBK. The name is matched without regard to case and with or
    // without the hyphen. Any other value, the empty string included, gives nullopt, which the
    // service answers with 400.
    const struct
    {
        std::optional<std::string_view> raw;
        std::optional<NameCharset> charset;
    } charsets[] = {
        {std::nullopt, gbk},      {"GBK", gbk},       {"utf-8", utf8}, {"UTF8", utf8},
        {"latin1", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : charsets)
        EXPECT_EQ(nameCharsetFrom(c.raw), c.charset) << c.raw.value_or("(absent)");
}

TEST(Protocol, MatchesTrustedProxyRanges)
{
    const struct
    {
        const char* range;
        const char* address;
        bool contains;
    } cases[] = {
        {"10.0.0.0/8", "10.200.1.1", true},      {"10.0.0.0/8", "11.0.0.1", false},
        {"10.0.0.0/8", "::ffff:10.0.0.5", true}, // as a dual-stack socket reports the peer
        {"192.0.2.7", "192.0.2.7", true},        {"192.0.2.7", "192.0.2.8", false},
        {"192.0.2.0/25", "192.0.2.127", true},   {"192.0.2.0/25", "192.0.2.128", false},
        {"0.0.0.0/0", "203.0.113.9", true},      {"0.0.0.0/0", "2001:db8::1", false},
        {"2001:db8::/32", "2001:db8::1", true},  {"2001:db8::/32", "10.0.0.1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetRange::parse(c.range).value().contains(NetAddress::parse(c.address).value()), c.contains)
            << c.range << " " << c.address;
    }
    // A prefix longer than the family's width, an empty, negative or non-numeric length, and a
    // host name are all refused.
    for (const char* bad :
         {"10.0.0.0/33", "2001:db8::/129", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/8x", "example.com", ""})
        EXPECT_FALSE(NetRange::parse(bad)) << bad;
    // A mapped address is reported in its dotted IPv4 form.
    EXPECT_EQ(NetAddress::parse("::ffff:1.2.3.4").value().text(), "1.2.3.4");
}
