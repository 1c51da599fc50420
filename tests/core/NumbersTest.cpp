// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "Numbers.h"

#include <gtest/gtest.h>

using namespace zelvora;

namespace {

// One table row: the text, what readLeadingNumber gives and what readWholeNumber gives, with
// nullopt meaning the call refuses the text.
struct NumberCase
{
    const char16_t* text;
    std::optional<qint32> leading;
    std::optional<qint32> whole;
};

// readLeadingNumber reads from the start, stops at the first character it cannot take and gives 0
// when nothing is read, though it skips an inner space ("1 2" gives 12). readWholeNumber needs the
// whole text apart from surrounding spaces. Both round halves to even ("2.5" gives 2, "3.5" gives
// 4), take exponents, and refuse values outside 32 bits.
TEST(NumbersTest, ReadsLeadingAndWholeNumbers)
{
    const NumberCase cases[] = {
        {u"120", 120, 120},
        {u" 50 ", 50, 50},
        {u"1 2", 12, std::nullopt},
        {u"12abc", 12, std::nullopt},
        {u"4-5", 4, std::nullopt},
        {u"abc", 0, std::nullopt},
        {u"", 0, std::nullopt},
        {u"-3", -3, -3},
        {u"+7", 7, 7},
        {u"2.5", 2, 2},
        {u"3.5", 4, 4},
        {u"-2.5", -2, -2},
        {u"1e3", 1000, 1000},
        {u"1e", 1, std::nullopt},
        {u".5", 0, 0},
        {u"2147483647", 2147483647, 2147483647},
        {u"2147483648", std::nullopt, std::nullopt},
        {u"-2147483648", -2147483648, -2147483648},
        {u"99999999999x", std::nullopt, std::nullopt},
        {u"1e999", std::nullopt, std::nullopt},
    };
    for (const NumberCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(readLeadingNumber(text), c.leading);
        EXPECT_EQ(readWholeNumber(text), c.whole);
    }
}

} // namespace
