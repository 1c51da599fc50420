// Zelvora2007 query server tests
// SPDX-License-Identifier: MIT

#include "Protocol.h"

#include "NetAddress.h"

#include <gtest/gtest.h>

using namespace zelvora::server;

TEST(Protocol, ReadsIPv4InPlainAndZeroFilledForms)
{
    const struct
    {
        const char* text;
        std::optional<uint32_t> address;
    } cases[] = {
        {"10.1.43.55", 0x0A012B37},   {"010.001.043.055", 0x0A012B37}, {"0.0.0.0", 0},
        {"000.000.000.000", 0},       {"255.255.255.255", 0xFFFFFFFF}, {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},  {"1..2.3", std::nullopt},        {"1.2.3.256", std::nullopt},
        {"0001.2.3.4", std::nullopt}, {"1.2.3.4a", std::nullopt},      {" 1.2.3.4", std::nullopt},
        {"1.2.3.-4", std::nullopt},   {"１.2.3.4", std::nullopt}, // full-width digit
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseIPv4(c.text), c.address) << c.text;
    EXPECT_EQ(formatIPv4(0x0A012B37), "10.1.43.55");
    EXPECT_EQ(formatIPv4(0), "0.0.0.0");
}

// One raw value feeds both pageLineFrom and pageNumFrom. For the page line, anything outside 1 to
// 1000, unreadable or absent becomes 50. For the page number, anything below 1, unreadable or
// absent becomes 1, and a number too large for int64 saturates at INT64_MAX. "%32%30" is
// percent-decoded to "20" before it is read.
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
        // value_or only labels a failure message, so an absent value prints as "(absent)".
        EXPECT_EQ(pageLineFrom(c.raw), c.pageLine) << c.raw.value_or("(absent)");
        EXPECT_EQ(pageNumFrom(c.raw), c.pageNum) << c.raw.value_or("(absent)");
    }
}

// The raw text is percent-decoded, then read in the charset asked for, and bytes that are invalid
// in that charset give nullopt. The same UTF-8 escapes give different text under GBK and UTF-8. A
// doubled single quote becomes one, a plus stays a plus, and a '%' not followed by two hex digits
// is kept as it is.
TEST(Protocol, ReadsPlaceNamesInTheCharsetAskedFor)
{
    const auto gbk = NameCharset::Gbk;
    const auto utf8 = NameCharset::Utf8;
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

    // No charset at all means GBK. Both "utf-8" and "UTF8" name UTF-8, while an unknown name or an
    // empty one gives nullopt.
    EXPECT_EQ(nameCharsetFrom(std::nullopt), gbk);
    EXPECT_EQ(nameCharsetFrom("GBK"), gbk);
    EXPECT_EQ(nameCharsetFrom("utf-8"), utf8);
    EXPECT_EQ(nameCharsetFrom("UTF8"), utf8);
    EXPECT_EQ(nameCharsetFrom("latin1"), std::nullopt);
    EXPECT_EQ(nameCharsetFrom(""), std::nullopt);
}

// A range written without a prefix length holds exactly one address. An IPv4 address is never
// inside an IPv6 range. A prefix longer than 32 bits for IPv4, or a host name, is refused, and an
// IPv4-mapped IPv6 address prints in its IPv4 form.
TEST(Protocol, MatchesTrustedProxyRanges)
{
    const auto range = [](const char* text) { return NetRange::parse(text).value(); };
    const auto address = [](const char* text) { return NetAddress::parse(text).value(); };
    EXPECT_TRUE(range("10.0.0.0/8").contains(address("10.200.1.1")));
    EXPECT_FALSE(range("10.0.0.0/8").contains(address("11.0.0.1")));
    EXPECT_TRUE(range("192.0.2.7").contains(address("192.0.2.7")));
    EXPECT_FALSE(range("192.0.2.7").contains(address("192.0.2.8")));
    EXPECT_TRUE(range("2001:db8::/32").contains(address("2001:db8::1")));
    EXPECT_FALSE(range("2001:db8::/32").contains(address("10.0.0.1")));
    EXPECT_FALSE(NetRange::parse("10.0.0.0/33"));
    EXPECT_FALSE(NetRange::parse("example.com"));
    EXPECT_EQ(address("::ffff:1.2.3.4").text(), "1.2.3.4");
}
