// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT

#include "Convert.h"

#include "common/Numbers.h"
#include "jet/Text.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace jet {
namespace {

// Prefixes the message with the field's name, converted to UTF-8.
[[noreturn]] void fail(const ColumnLayout& c, const std::string& why)
{
    throw Error("field \"" + toUtf8(c.name) + "\": " + why);
}

// Each char becomes one char16_t unchanged, which is exact for ASCII such as the output of
// snprintf and to_string.
std::u16string ascii(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Fifteen significant digits, so 0.1 prints as 0.1 rather than 0.10000000000000001, and 1e20
// prints as 1e+20.
std::u16string numberText(double d)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return ascii(buf);
}

// A whole text as a number: spaces and tabs around a decimal number with an optional sign,
// fraction and exponent. Nothing else may be in the text.
std::optional<double> readNumber(std::u16string_view text)
{
    return zelvora::common::readDecimal(zelvora::common::trimmed(text, u" \t"));
}

// Integers are only range-checked; bools become -1 or 0, as Access stores True and False; doubles
// and numeric texts are rounded and then checked, so 2.5 gives 2 and 3.5 gives 4.
std::int64_t toInteger(const ColumnLayout& c, const Value& v, std::int64_t lo, std::int64_t hi)
{
    double d = 0;
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        if (*i < lo || *i > hi)
            fail(c, "the number " + std::to_string(*i) + " is out of the field's range");
        return *i;
    }
    if (const auto* b = std::get_if<bool>(&v))
        d = *b ? -1 : 0;
    else if (const auto* x = std::get_if<double>(&v))
        d = *x;
    else if (const auto* s = std::get_if<std::u16string>(&v)) {
        const auto n = readNumber(*s);
        if (!n)
            fail(c, "\"" + toUtf8(*s) + "\" is not a number");
        d = *n;
    }
    // Halves go to the even neighbour, as the engine rounds.
    const auto n = zelvora::common::roundToInteger(d, lo, hi);
    if (!n)
        fail(c, "the number is out of the field's range");
    return *n;
}

// Same sources as toInteger but without rounding; Null never arrives here because convertValue
// handles it first.
double toDouble(const ColumnLayout& c, const Value& v)
{
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return double(*i);
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? -1 : 0;
    if (const auto* x = std::get_if<double>(&v))
        return *x;
    const auto& s = std::get<std::u16string>(v);
    const auto n = readNumber(s);
    if (!n)
        fail(c, "\"" + toUtf8(s) + "\" is not a number");
    return *n;
}

// Only ASCII is accepted; %n records how many characters the date used, a space and hh:mm must
// follow any rest, and whatever follows that must be exactly :ss.
std::optional<double> readDate(std::u16string_view s)
{
    // yyyy-mm-dd, optionally followed by hh:mm or hh:mm:ss.
    std::string a;
    for (char16_t c : s) {
        if (c > 0x7F)
            return std::nullopt;
        a += char(c);
    }
    int y, mo, d, h = 0, mi = 0, sec = 0, used = 0;
    if (std::sscanf(a.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3)
        return std::nullopt;
    std::string rest = a.substr(std::size_t(used));
    if (!rest.empty()) {
        int used2 = 0;
        if (std::sscanf(rest.c_str(), " %2d:%2d%n", &h, &mi, &used2) != 2)
            return std::nullopt;
        std::string tail = rest.substr(std::size_t(used2));
        int used3 = 0;
        if (!tail.empty()
            && (std::sscanf(tail.c_str(), ":%2d%n", &sec, &used3) != 1 || tail.size() != std::size_t(used3)))
            return std::nullopt;
    }
    // Range checks come after parsing, so an hour of 24 or a minute of 60 refuses the whole text;
    // years below 100 are refused too.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59 || y < 100)
        return std::nullopt;
    const double day = accessDate(y, mo, d);
    // For example 06:00:00 gives 21600 / 86400 = 0.25.
    const double frac = (h * 3600 + mi * 60 + sec) / 86400.0;
    // Before 1899-12-30 the time of day still counts forwards from midnight.
    return day >= 0 ? day + frac : day - frac;
}

} // namespace

// Years are counted from March so the leap day falls last: y drops by one for January and
// February, doy counts from March 1 (March 1 gives 0, January 1 gives 306), each 400-year era
// holds 146097 days, and 25569 moves the count to the Access epoch.
double accessDate(int y, int m, int d)
{
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = long(era) * 146097 + doe - 719468; // days since 1970-01-01
    return double(days + 25569);
}

// Dispatches on the stored type code; Null passes through for every type but Yes/No, and each
// branch returns what the row encoder takes: bool, int64, double or text.
Value convertValue(const ColumnLayout& c, const Value& v)
{
    const bool null = std::holds_alternative<Null>(v);
    switch (ColumnType(c.type)) {
    case ColumnType::Boolean:
        if (null)
            return false; // a Yes/No field has no Null
        if (const auto* s = std::get_if<std::u16string>(&v)) {
            std::string a;
            for (char16_t ch : *s)
                a += char(ch < 0x80 ? std::tolower(int(ch)) : '?');
            if (a == "true" || a == "yes" || a == "on")
                return true;
            if (a == "false" || a == "no" || a == "off")
                return false;
        }
        return toDouble(c, v) != 0;
    case ColumnType::Byte:
        return null ? Value(Null {}) : Value(toInteger(c, v, 0, 255));
    case ColumnType::Integer:
        return null ? Value(Null {}) : Value(toInteger(c, v, -32768, 32767));
    case ColumnType::Long:
        return null ? Value(Null {}) : Value(toInteger(c, v, INT32_MIN, INT32_MAX));
    case ColumnType::Single: {
        if (null)
            return Null {};
        const double d = toDouble(c, v);
        if (std::fabs(d) > 3.402823466e38)
            fail(c, "the number is out of the field's range");
        // Rounds through float so the stored double holds exactly the single-precision value; the
        // check above keeps the cast inside float's range.
        return double(float(d));
    }
    case ColumnType::Double:
        return null ? Value(Null {}) : Value(toDouble(c, v));
    case ColumnType::DateTime: {
        if (null)
            return Null {};
        // Texts must follow the yyyy-mm-dd form; numbers count as Access day values, so 1.5 means
        // noon of day 1.
        if (const auto* s = std::get_if<std::u16string>(&v)) {
            const auto d = readDate(*s);
            if (!d)
                fail(c, "\"" + toUtf8(*s) + "\" is not a date (yyyy-mm-dd hh:mm:ss)");
            return *d;
        }
        if (std::holds_alternative<bool>(v))
            fail(c, "a Yes/No value is not a date");
        return toDouble(c, v);
    }
    case ColumnType::Text: {
        if (null)
            return Null {};
        std::u16string s;
        if (const auto* t = std::get_if<std::u16string>(&v))
            s = *t;
        else if (const auto* i = std::get_if<std::int64_t>(&v))
            s = ascii(std::to_string(*i));
        else if (const auto* b = std::get_if<bool>(&v))
            s = *b ? u"True" : u"False";
        else
            s = numberText(std::get<double>(v));
        // A number or bool is turned into text first, so 12345 in a field of size 4 fails as 5
        // characters.
        if (s.empty() && !c.allowZeroLength)
            fail(c, "the field cannot hold a zero-length string");
        if (s.size() > std::size_t(c.maxChars))
            fail(c,
                 "the text of " + std::to_string(s.size()) + " characters is longer than the field's size of "
                     + std::to_string(c.maxChars) + " characters");
        // Readers take a leading FF FE as the mark of a compressed text, so a text
        // starting with U+FEFF would be misread.
        if (s.size() > 1 && s.front() == u'\uFEFF')
            fail(c, "a text cannot start with the character U+FEFF");
        return s;
    }
    }
    // Reached only when the column's code is none of the ColumnType values handled above.
    fail(c, "the field's type cannot be written");
}

} // namespace jet
