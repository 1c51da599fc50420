// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "common/Numbers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace zelvora::common;

namespace {

// The whole text must be the number: no blanks, hex, inf or nan, digit group separators or
// non-ASCII digits. 4e-320 is kept although it is below the normal doubles. 0e999999 is exactly
// zero, while 1e-400 is refused because it would read as 0.
TEST(Numbers, ReadsOnlyWholeDecimalNumbers)
{
    const struct
    {
        std::u16string text;
        std::optional<double> value;
    } cases[] = {
        {u"42", 42},
        {u"-7", -7},
        {u"+7", 7},
        {u"5.", 5},
        {u".5", 0.5},
        {u"-.5", -0.5},
        {u"1E+3", 1000},
        {u"1e-3", 0.001},
        {u"4e-320", 4e-320}, // below the normal doubles, not zero
        {u"0e999999", 0},
        {u"", std::nullopt},
        {u".", std::nullopt},
        {u"-", std::nullopt},
        {u"1e", std::nullopt},
        {u"1e+", std::nullopt},
        {u" 1", std::nullopt},
        {u"1 ", std::nullopt},
        {u"inf", std::nullopt},
        {u"nan", std::nullopt},
        {u"0x10", std::nullopt},
        {u"1,5", std::nullopt},
        {u"１２", std::nullopt},
        {u"١", std::nullopt},
        {u"1.8e308", std::nullopt}, // too large for a double
        {u"1e-400", std::nullopt}, // too small: it would read as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(readDecimal(c.text), c.value);
    }
}

TEST(Numbers, RoundsHalvesToEvenWithinBounds)
{
    // NaN and both infinities must give nullopt rather than a clamped value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double value;
        std::optional<std::int64_t> rounded;
    } cases[] = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {-0.5, 0},
        {0.49999999999999994, 0},
        {32766.5, 32766},
        {32767.4, 32767},
        {32767.5, std::nullopt},
        {-32768.5, -32768},
        {-32769, std::nullopt},
        {nan, std::nullopt},
        {inf, std::nullopt},
        {-inf, std::nullopt},
    };
    // The bounds are the 16-bit range. Halves go to the even neighbour: 2.5→2, 3.5→4,
    // 32766.5→32766 and -32768.5→-32768. 32767.5 would round to 32768, which is out of range, so
    // it gives nullopt. 0.49999999999999994, the largest double below 0.5, rounds to 0.
    for (const auto& c : cases)
        EXPECT_EQ(roundToInteger(c.value, -32768, 32767), c.rounded) << c.value;
}

TEST(Numbers, TrimsOnlyTheBlanksAsked)
{
    const struct
    {
        std::u16string text;
        std::u16string blanks;
        std::u16string trimmed;
    } cases[] = {
        {u"  a b  ", u" ", u"a b"}, {u"\t1 ", u" ", u"\t1"}, {u"\t1 ", u" \t", u"1"},
        {u"   ", u" ", u""},        {u"", u" ", u""},
    };
    // Only characters listed in blanks are trimmed, from both ends, so "\t1 " keeps its tab when
    // only a space is given.
    for (const auto& c : cases)
        EXPECT_EQ(trimmed(c.text, c.blanks), c.trimmed);
}

} // namespace
