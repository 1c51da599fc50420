// Zelvora2007 - code shared by the client, the server and the Access writer
// SPDX-License-Identifier: MIT
// The one reader of numbers in texts: server replies, settings and CSV fields, and the value of a
// hexadecimal digit for every reader of hex; and the one writer of integers into texts that are built
// by appending.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvora::common {

// text without the characters of blanks at both ends.
std::u16string_view trimmed(std::u16string_view text, std::u16string_view blanks = u" ");

// Length of the decimal number at the start of text: an optional sign, ASCII digits with an optional
// fraction (one digit at least), and an exponent when a digit follows its "e". 0 when there is none.
std::size_t numberLength(std::u16string_view text);

// text as a whole read as one decimal number, nothing around it. Nothing when it is not one or its value
// is too large or too small for a double.
std::optional<double> readDecimal(std::u16string_view text);

// value rounded to the nearest integer, an exact half to the even one. Nothing when that is not finite or
// lies outside [min, max]; the bounds must be exact in a double (at most 2^53 from 0).
std::optional<std::int64_t> roundToInteger(double value, std::int64_t min, std::int64_t max);

// The number at the start of text, ASCII spaces anywhere in it ignored: "12abc" and " 1 2" read as 12, a
// text that does not start with a number as 0. Rounded as roundToInteger(); nothing when the result does
// not fit in 32 bits.
std::optional<std::int32_t> readLeadingNumber(std::u16string_view text);

// text as a whole read as one number, ASCII spaces around it allowed, rounded as roundToInteger(). Nothing
// when the text is not a number or the result does not fit in 32 bits.
std::optional<std::int32_t> readWholeNumber(std::u16string_view text);

// The value of a hexadecimal digit in either case; -1 for any other character.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Appends value in decimal, '-' before a negative one, as std::to_string writes it but without a string
// of its own: replies are made of many of them.
template<std::integral T> void appendNumber(std::string& out, T value)
{
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

} // namespace zelvora::common
