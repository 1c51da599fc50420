// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "common/ExportTable.h"

#include <gtest/gtest.h>

using namespace zelvora::common;

namespace {

// Only the zone texts vary between cases. The number and the zero-padded addresses stay fixed, and
// zone2 defaults to 电信.
ExportRow row(std::u16string zone1, std::u16string zone2 = u"电信")
{
    return {u"7", u"001.000.001.000", u"001.000.001.255", std::move(zone1), std::move(zone2)};
}

TEST(ExportTable, HeadersAreTheChineseColumnNames)
{
    // The separator is the only thing that changes between the two headers.
    EXPECT_EQ(exportHeader(u','), u"序号,开始IP地址,结束IP地址,国家/省/直辖市,城市/区县/组织");
    EXPECT_EQ(exportHeader(u'\t'), u"序号\t开始IP地址\t结束IP地址\t国家/省/直辖市\t城市/区县/组织");
}

TEST(ExportTable, CsvLinesQuoteOnlyTextsThatNeedIt)
{
    const struct
    {
        std::u16string zone1;
        std::u16string line;
    } cases[] = {
        {u"中国 福建", u"7,001.000.001.000,001.000.001.255,中国 福建,电信\r\n"},
        {u"", u"7,001.000.001.000,001.000.001.255,,电信\r\n"},
        {u"Zenlayer_Inc,AS21859", u"7,001.000.001.000,001.000.001.255,\"Zenlayer_Inc,AS21859\",电信\r\n"},
        {u"say \"hi\"", u"7,001.000.001.000,001.000.001.255,\"say \"\"hi\"\"\",电信\r\n"},
        {u"a\r\nb", u"7,001.000.001.000,001.000.001.255,\"a\r\nb\",电信\r\n"},
        {u"tab\there'", u"7,001.000.001.000,001.000.001.255,tab\there',电信\r\n"},
    };
    // Each appended line ends in CRLF. A zone is quoted only when it holds a comma, a quote or a
    // line break, and inner quotes are doubled, while a tab or an apostrophe is left bare.
    for (const auto& c : cases) {
        std::u16string out;
        appendCsvLine(out, row(c.zone1));
        EXPECT_EQ(out, c.line);

        // Read back, the line gives the five texts it was made of.
        std::u16string_view body(out);
        // The CRLF is dropped first because splitCsvLine takes a line without its ending.
        body.remove_suffix(2);
        std::vector<std::u16string> fields;
        EXPECT_EQ(splitCsvLine(body, fields), CsvLine::Complete);
        const ExportRow expected = row(c.zone1);
        // Comparing against the ExportRow's own elements proves the write-and-read round trip for
        // each field.
        EXPECT_EQ(fields, std::vector<std::u16string>(expected.begin(), expected.end()));
    }
}

TEST(ExportTable, SplittingTellsOpenAndMalformedLines)
{
    std::vector<std::u16string> fields;
    EXPECT_EQ(splitCsvLine(u"1,a,b", fields), CsvLine::Complete);
    EXPECT_EQ(fields, (std::vector<std::u16string> {u"1", u"a", u"b"}));
    EXPECT_EQ(splitCsvLine(u"", fields), CsvLine::Complete);
    // An empty line splits into one empty field, not into zero fields.
    EXPECT_EQ(fields, std::vector<std::u16string>(1));
    // An unclosed quote reports OpenQuote. In the second line the doubled quote is an escaped
    // quote, so the field is still open.
    EXPECT_EQ(splitCsvLine(u"1,\"a,", fields), CsvLine::OpenQuote);
    EXPECT_EQ(splitCsvLine(u"1,\"a\"\"", fields), CsvLine::OpenQuote);
    // A quote inside an unquoted field, or text after a closing quote, is Malformed rather than
    // open.
    EXPECT_EQ(splitCsvLine(u"1,a\"b", fields), CsvLine::Malformed);
    EXPECT_EQ(splitCsvLine(u"1,\"a\"b", fields), CsvLine::Malformed);
}

} // namespace
