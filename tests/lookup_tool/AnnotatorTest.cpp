// Zelvora2007 - command-line lookup tests
// SPDX-License-Identifier: MIT

#include "Annotator.h"

#include "FakeTable.h"

#include <gtest/gtest.h>

using namespace zelvora::lookup;
using zelvora::lookup::test::FakeTable;

namespace {

// Feeds the input in pieces of size piece, then calls finish so any held tail is written out. With
// the default npos the whole input goes in one feed, and an empty input is never fed at all.
std::string annotate(const zelvora::server::Locator& table, std::string_view input,
                     OutputFormat format = OutputFormat::Text, size_t piece = std::string_view::npos)
{
    Annotator annotator(table, format);
    std::string out;
    for (size_t at = 0; at < input.size(); at += piece)
        annotator.feed(input.substr(at, piece), out);
    annotator.finish(out);
    return out;
}

// Addresses appear in many forms here: at the start of a line, inside a URL path, as IPv6, in
// brackets with a port, one with no range, one with a zone suffix, and one at the very end without
// a line break.
const char* const kLog
    = "8.8.8.8 - - [13/Dec/2026:06:10:00 +0000] \"GET /ip/1.2.3.4 HTTP/1.1\" 200 512 \"-\" \"curl/8.5.0\"\n"
      "2001:db8::7 - - [13/Dec/2026:06:10:01 +0000] \"GET / HTTP/1.1\" 404 0\n"
      "[::1]:443 saw 9.9.9.9 (in no range) and fe80::1%eth0\n"
      "no line break at the end: 8.8.8.8";

const char* const kAnnotated
    = "8.8.8.8 [美国 加利福尼亚州 谷歌公司DNS服务器] - - [13/Dec/2026:06:10:00 +0000] \"GET /ip/1.2.3.4 "
      "[澳大利亚] "
      "HTTP/1.1\" 200 512 \"-\" \"curl/8.5.0\"\n"
      "2001:db8::7 [文档 示例, \"网络\"] - - [13/Dec/2026:06:10:01 +0000] \"GET / HTTP/1.1\" 404 0\n"
      "[::1 [本机]]:443 saw 9.9.9.9 (in no range) and fe80::1%eth0\n"
      "no line break at the end: 8.8.8.8 [美国 加利福尼亚州 谷歌公司DNS服务器]";

TEST(Annotator, PutsTheZonesAfterEachAddressFoundAndCopiesTheRest)
{
    FakeTable table(test::sampleRanges());
    EXPECT_EQ(annotate(table, kLog), kAnnotated);
    // Any pieces the input comes in give the same text.
    for (size_t piece : {1, 2, 3, 5, 7, 16, 64})
        EXPECT_EQ(annotate(table, kLog, OutputFormat::Text, piece), kAnnotated) << piece;
}

TEST(Annotator, PassesBytesThatAreNoTextThroughUnchanged)
{
    FakeTable table(test::sampleRanges());
    std::string bytes;
    // 4096 bytes of mixed values made by a fixed formula, then NUL, 0xff, an address, a lone 0xc3
    // and a line break. The explicit length of 12 is needed because the literal holds a NUL.
    for (int i = 0; i < 4096; ++i)
        bytes.push_back(char((i * 131 + i / 256) & 0xFF));
    bytes += std::string("\0\xff 8.8.8.8\xc3\n", 12);
    const std::string out = annotate(table, bytes, OutputFormat::Text, 100);
    const std::string expected
        = bytes.substr(0, bytes.size() - 2) + " [美国 加利福尼亚州 谷歌公司DNS服务器]\xc3\n";
    EXPECT_EQ(out, expected);
}

TEST(Annotator, CutsALineLongerThanItHoldsWithoutLosingAnAddress)
{
    FakeTable table(test::sampleRanges());
    // A line of 3 MiB with no line break: an address lies across every 1 MiB piece boundary.
    std::string line;
    while (line.size() < 3 * Annotator::kMaxHeld)
        line += "xx 1.2.3.4 ";
    const std::string out = annotate(table, line, OutputFormat::Text, Annotator::kMaxHeld);
    std::string expected;
    for (size_t at = 0; at < line.size(); at += 11)
        expected += "xx 1.2.3.4 [澳大利亚] ";
    EXPECT_EQ(out, expected);
}

TEST(Annotator, WritesOneRecordPerAddressAsCsvOrJson)
{
    FakeTable table(test::sampleRanges());
    const char* const text = "a 8.8.8.8:53 b 2001:DB8::7, c 9.9.9.9 d ::ffff:1.2.3.4\n";
    // Each record keeps the input as found and adds the address in normal form, its version and
    // its range. CSV lines end in CRLF, and a field holding a comma or quote is quoted with its
    // quotes doubled.
    EXPECT_EQ(annotate(table, text, OutputFormat::Csv),
              "8.8.8.8,8.8.8.8,4,8.8.8.0,8.8.8.255,美国 加利福尼亚州,谷歌公司DNS服务器,美国,,,,,,US,\r\n"
              "2001:DB8::7,2001:db8::7,6,2001:db8::,2001:db8:ffff:ffff:ffff:ffff:ffff:ffff,文档,"
              "\"示例, \"\"网络\"\"\",,,,,,,,\r\n"
              "::ffff:1.2.3.4,1.2.3.4,4,1.0.0.0,1.255.255.255,澳大利亚,,澳大利亚,,,,,,AU,\r\n");
    EXPECT_EQ(
        annotate(table, text, OutputFormat::Json),
        R"({"input":"8.8.8.8","address":"8.8.8.8","version":4,"first":"8.8.8.0","last":"8.8.8.255",)"
        R"("zone1":"美国 加利福尼亚州","zone2":"谷歌公司DNS服务器","country":"美国","region":"","city":"",)"
        R"("district":"","owner":"","isp":"","country_code":"US","continent_code":""})"
        "\n"
        R"({"input":"2001:DB8::7","address":"2001:db8::7","version":6,"first":"2001:db8::",)"
        R"("last":"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff","zone1":"文档","zone2":"示例, \"网络\"",)"
        R"("country":"","region":"","city":"","district":"","owner":"","isp":"","country_code":"",)"
        R"("continent_code":""})"
        "\n"
        R"({"input":"::ffff:1.2.3.4","address":"1.2.3.4","version":4,"first":"1.0.0.0","last":"1.255.255.255",)"
        R"("zone1":"澳大利亚","zone2":"","country":"澳大利亚","region":"","city":"","district":"",)"
        R"("owner":"","isp":"","country_code":"AU","continent_code":""})"
        "\n");
}

TEST(Annotator, JoinsTheZonesWithoutStraySpaces)
{
    // Each row is first, last and then zone texts. The zones are trimmed, empty ones are skipped
    // and the rest are joined by one space, so an address whose zones are all blank gets "[]".
    FakeTable table({{"1.0.0.0", "1.0.0.0", "甲", "", "", ""},
                     {"1.0.0.1", "1.0.0.1", "", "乙", "", ""},
                     {"1.0.0.2", "1.0.0.2", " 甲 ", " 乙 ", "", ""},
                     {"1.0.0.3", "1.0.0.3", "", " ", "", ""}});
    EXPECT_EQ(annotate(table, "1.0.0.0 1.0.0.1 1.0.0.2 1.0.0.3"),
              "1.0.0.0 [甲] 1.0.0.1 [乙] 1.0.0.2 [甲 乙] 1.0.0.3 []");
}

} // namespace
