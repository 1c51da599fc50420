// Zelvora2007 - address data tests
// SPDX-License-Identifier: MIT

#include "RecordWriter.h"

#include <gtest/gtest.h>

using namespace zelvora::server;

// JSON must stay JSON whatever the table holds; CSV is bytes and keeps them.
TEST(RecordWriter, WritesTextsAsJsonAndCsvFields)
{
    const struct
    {
        std::string text;
        std::string json;
        std::string csv;
    } cases[] = {
        {"", R"("")", ""},
        {"北京 电信", R"("北京 电信")", "北京 电信"},
        {"a\"b\\c", R"("a\"b\\c")", R"("a""b\c")"},
        {"1\n2\r3\t4", R"("1\n2\r3\t4")", "\"1\n2\r3\t4\""},
        {std::string("\0\x01\x1F\x7F", 4),
         R"("\u0000\u0001\u001f)"
         "\x7F\"",
         std::string("\0\x01\x1F\x7F", 4)},
        {" a,b ", R"(" a,b ")", R"(" a,b ")"},
        {"𠀀😀喆€", R"("𠀀😀喆€")", "𠀀😀喆€"},
        // Each byte that starts no well-formed sequence: a stray one, one cut short, an overlong form,
        // a surrogate.
        {"a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\"",
         "a\xFF"
         "b"},
        {"\xE5\x8C", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xE5\x8C"},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xC0\xAF"},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xED\xA0\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::string json;
        appendJsonString(json, c.text);
        EXPECT_EQ(json, c.json);
        std::string csv;
        appendCsvField(csv, c.text);
        EXPECT_EQ(csv, c.csv);
    }
}
