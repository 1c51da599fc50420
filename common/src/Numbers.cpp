// Zelvora2007 - code shared by the client, the server and the Access writer
// SPDX-License-Identifier: MIT

#include "common/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace zelvora::common {
namespace {

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

std::optional<std::int32_t> roundToInt32(std::optional<double> value)
{
    if (!value)
        return std::nullopt;
    const auto n = roundToInteger(*value, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max());
    if (!n)
        return std::nullopt;
    return std::int32_t(*n);
}

} // namespace

std::u16string_view trimmed(std::u16string_view text, std::u16string_view blanks)
{
    const std::size_t begin = text.find_first_not_of(blanks);
    if (begin == std::u16string_view::npos)
        return text.substr(text.size());
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

std::size_t numberLength(std::u16string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == u'.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
            ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

std::optional<double> readDecimal(std::u16string_view text)
{
    if (text.empty() || numberLength(text) != text.size())
        return std::nullopt;
    // All ASCII now. from_chars takes no "+" and would take "inf" and "nan", which numberLength() does not.
    std::string ascii(text.begin(), text.end());
    const bool negative = ascii[0] == '-';
    const char* const first = ascii.data() + (ascii[0] == '+' || negative ? 1 : 0);
    const char* const last = ascii.data() + ascii.size();
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // Values past the range of a double fail with result_out_of_range, also those that would round to 0.
    if (ec != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<std::int64_t> roundToInteger(double value, std::int64_t min, std::int64_t max)
{
    // The programs never leave the default rounding mode, so this rounds halves to the even neighbour.
    const double rounded = std::nearbyint(value);
    if (!(rounded >= double(min) && rounded <= double(max)))
        return std::nullopt;
    return std::int64_t(rounded);
}

std::optional<std::int32_t> readLeadingNumber(std::u16string_view text)
{
    std::u16string compact;
    compact.reserve(text.size());
    for (char16_t c : text) {
        if (c != u' ')
            compact.push_back(c);
    }
    const std::size_t length = numberLength(compact);
    if (length == 0)
        return 0;
    return roundToInt32(readDecimal(std::u16string_view(compact).substr(0, length)));
}

std::optional<std::int32_t> readWholeNumber(std::u16string_view text)
{
    return roundToInt32(readDecimal(trimmed(text)));
}

} // namespace zelvora::common
