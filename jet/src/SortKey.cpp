// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT

#include "SortKey.h"

#include "Format.h"
#include "jet/Database.h"

#include <algorithm>
#include <array>
#include <string>

namespace jet {
namespace {

// How a character takes part in the General sort order. Jet keeps these codes in
// static tables; the entries below are the characters whose codes are established
// from files Jet wrote: printable ASCII, the control characters and the CJK
// ideographs of our own table and column names. Other characters are refused
// rather than given a key Jet would not find.
enum class Kind : std::uint8_t
{
    // Contributes its code bytes to the main key and counts as a position.
    Sorted,
    // Left out of the main key and recorded after it with its position.
    Unprintable,
    // Dropped from the key altogether; only NUL has this kind.
    Ignored
};

// len says how many of bytes are used, from 0 to 2.
struct Code
{
    char16_t ch;
    Kind kind;
    std::uint8_t len;
    std::uint8_t bytes[2];
};

// S1 and S2 build sorted codes of one and two bytes, and U1 builds an unprintable code of one
// byte.
constexpr Code S1(char16_t c, std::uint8_t b)
{
    return {c, Kind::Sorted, 1, {b, 0}};
}
constexpr Code S2(char16_t c, std::uint8_t b0, std::uint8_t b1)
{
    return {c, Kind::Sorted, 2, {b0, b1}};
}
constexpr Code U1(char16_t c, std::uint8_t b)
{
    return {c, Kind::Unprintable, 1, {b, 0}};
}

// Entries are kept in ascending character order, checked below, because lookUp() searches them by
// binary search.
constexpr auto kCodes = std::to_array<Code>({
    {u'\0', Kind::Ignored, 0, {0, 0}},
    U1(0x01, 0x03),
    U1(0x02, 0x04),
    U1(0x03, 0x05),
    U1(0x04, 0x06),
    U1(0x05, 0x07),
    U1(0x06, 0x08),
    U1(0x07, 0x09),
    U1(0x08, 0x0A),
    S2(0x09, 0x08, 0x03),
    S2(0x0A, 0x08, 0x04),
    S2(0x0B, 0x08, 0x05),
    S2(0x0C, 0x08, 0x06),
    S2(0x0D, 0x08, 0x07),
    U1(0x0E, 0x0B),
    U1(0x0F, 0x0C),
    U1(0x10, 0x0D),
    U1(0x11, 0x0E),
    U1(0x12, 0x0F),
    U1(0x13, 0x10),
    U1(0x14, 0x11),
    U1(0x15, 0x12),
    U1(0x16, 0x13),
    U1(0x17, 0x14),
    U1(0x18, 0x15),
    U1(0x19, 0x16),
    U1(0x1A, 0x17),
    U1(0x1B, 0x18),
    U1(0x1C, 0x19),
    U1(0x1D, 0x1A),
    U1(0x1E, 0x1B),
    U1(0x1F, 0x1C),
    S1(u' ', 0x07),
    S1(u'!', 0x09),
    S1(u'"', 0x0A),
    S1(u'#', 0x0C),
    S1(u'$', 0x0E),
    S1(u'%', 0x10),
    S1(u'&', 0x12),
    U1(u'\'', 0x80),
    S1(u'(', 0x14),
    S1(u')', 0x16),
    S1(u'*', 0x18),
    S1(u'+', 0x2C),
    S1(u',', 0x1A),
    U1(u'-', 0x82),
    S1(u'.', 0x1C),
    S1(u'/', 0x1E),
    S1(u'0', 0x36),
    S1(u'1', 0x38),
    S1(u'2', 0x3A),
    S1(u'3', 0x3C),
    S1(u'4', 0x3E),
    S1(u'5', 0x40),
    S1(u'6', 0x42),
    S1(u'7', 0x44),
    S1(u'8', 0x46),
    S1(u'9', 0x48),
    S1(u':', 0x20),
    S1(u';', 0x22),
    S1(u'<', 0x2E),
    S1(u'=', 0x30),
    S1(u'>', 0x32),
    S1(u'?', 0x24),
    S1(u'@', 0x26),
    S1(u'A', 0x4A),
    S1(u'B', 0x4C),
    S1(u'C', 0x4D),
    S1(u'D', 0x4F),
    S1(u'E', 0x51),
    S1(u'F', 0x53),
    S1(u'G', 0x55),
    S1(u'H', 0x57),
    S1(u'I', 0x59),
    S1(u'J', 0x5B),
    S1(u'K', 0x5C),
    S1(u'L', 0x5E),
    S1(u'M', 0x60),
    S1(u'N', 0x62),
    S1(u'O', 0x64),
    S1(u'P', 0x66),
    S1(u'Q', 0x68),
    S1(u'R', 0x69),
    S1(u'S', 0x6B),
    S1(u'T', 0x6D),
    S1(u'U', 0x6F),
    S1(u'V', 0x71),
    S1(u'W', 0x73),
    S1(u'X', 0x75),
    S1(u'Y', 0x76),
    S1(u'Z', 0x78),
    S1(u'[', 0x27),
    S1(u'\\', 0x29),
    S1(u']', 0x2A),
    S2(u'^', 0x2B, 0x02),
    S2(u'_', 0x2B, 0x03),
    S2(u'`', 0x2B, 0x07),
    // a..z sort with A..Z and are folded before the look-up.
    S2(u'{', 0x2B, 0x09),
    S2(u'|', 0x2B, 0x0B),
    S2(u'}', 0x2B, 0x0D),
    S2(u'~', 0x2B, 0x0F),
    S2(u'出', 0xA3, 0x28),
    S2(u'号', 0xA5, 0x31),
    S2(u'地', 0xA8, 0x78),
    S2(u'址', 0xA8, 0x89),
    S2(u'导', 0xAD, 0x57),
    S2(u'序', 0xAF, 0xF0),
    S2(u'的', 0xC8, 0x2E),
});

static_assert(std::is_sorted(kCodes.begin(), kCodes.end(),
                             [](const Code& a, const Code& b) { return a.ch < b.ch; }));

const Code* lookUp(char16_t c)
{
    // Lowercase ASCII letters are folded to uppercase, so 'a' and 'A' give the same key; any other
    // character must match an entry exactly or the result is nullptr.
    if (c >= u'a' && c <= u'z')
        c = char16_t(c - u'a' + u'A');
    auto it = std::lower_bound(kCodes.begin(), kCodes.end(), c,
                               [](const Code& code, char16_t ch) { return code.ch < ch; });
    return it != kCodes.end() && it->ch == c ? &*it : nullptr;
}

} // namespace

bool hasTextKey(std::u16string_view text)
{
    // An empty text is accepted. Checking with this first lets a caller avoid the Error that
    // textKey() throws.
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return lookUp(c) != nullptr; });
}

Bytes textKey(std::u16string_view text)
{
    // Jet keys at most 255 characters and ignores trailing spaces.
    text = text.substr(0, 255);
    // Truncation comes before trimming, so spaces are trimmed only from the kept characters.
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);

    // The key is the sorted bytes, then a 0x01 byte, then, only if there are unprintables, three
    // more 0x01 bytes and the unprintable records, and finally a 0x00. Example: "ab" gives 4A 4C
    // 01 00.
    Bytes key;
    Bytes unprintables;
    std::uint32_t inlineChars = 0;
    for (char16_t c : text) {
        const Code* code = lookUp(c);
        if (!code)
            throw Error("the text holds a character that has no known sort code in the General sort order");
        switch (code->kind) {
        case Kind::Sorted:
            key.insert(key.end(), code->bytes, code->bytes + code->len);
            ++inlineChars;
            break;
        case Kind::Unprintable: {
            // Unprintables do not take part in the main order; they are recorded
            // after it with the position they had among the sorted characters.
            const std::uint32_t pos = 0x8000 | (7 + 4 * inlineChars);
            // Each record is the position as 2 big-endian bytes, then 0x06, then the code. For
            // "A-", 'A' gives 4A and counts 1, so '-' gets 0x8000 | 11 = 0x800B, and the key is 4A
            // 01 01 01 01 80 0B 06 82 00.
            unprintables.push_back(std::uint8_t(pos >> 8));
            unprintables.push_back(std::uint8_t(pos));
            unprintables.push_back(0x06);
            unprintables.insert(unprintables.end(), code->bytes, code->bytes + code->len);
            break;
        }
        case Kind::Ignored:
            break;
        }
    }
    key.push_back(0x01);
    if (!unprintables.empty()) {
        key.insert(key.end(), {0x01, 0x01, 0x01});
        appendBytes(key, unprintables);
    }
    key.push_back(0x00);
    return key;
}

namespace {

// Shared by both indexKey() overloads. Column keys are appended in the index's column order. A
// null of any type gives the null key, so only non-null values of types other than Byte, Integer,
// Long and Text throw. cells.at() throws std::out_of_range for a column number past the end.
template<class CellVector>
Bytes indexKeyOf(const TableLayout& t, const IndexLayout& ix, const CellVector& cells)
{
    Bytes key;
    for (auto n : ix.columns) {
        const auto& v = cells.at(n);
        if (std::holds_alternative<Null>(v)) {
            appendNullKey(key);
            continue;
        }
        switch (t.columns[n].type) {
        case std::uint8_t(ColumnType::Byte):
            appendByteKey(key, std::uint8_t(std::get<std::int64_t>(v)));
            break;
        case std::uint8_t(ColumnType::Integer):
            appendIntegerKey(key, std::int16_t(std::get<std::int64_t>(v)));
            break;
        case std::uint8_t(ColumnType::Long):
            appendLongKey(key, std::int32_t(std::get<std::int64_t>(v)));
            break;
        case std::uint8_t(ColumnType::Text):
            appendTextKey(key, std::get<std::u16string>(v));
            break;
        default:
            throw Error("columns of this type cannot be indexed");
        }
    }
    return key;
}

} // namespace

Bytes indexKey(const TableLayout& table, const IndexLayout& index, const std::vector<Cell>& cells)
{
    return indexKeyOf(table, index, cells);
}

Bytes indexKey(const TableLayout& table, const IndexLayout& index, const std::vector<Value>& values)
{
    return indexKeyOf(table, index, values);
}

void appendNullKey(Bytes& key)
{
    key.push_back(kKeyNull);
}

void appendLongKey(Bytes& key, std::int32_t v)
{
    // Flipping the sign bit makes the big-endian bytes sort like the signed values: -1 gives 7F FF
    // FF FF, 0 gives 80 00 00 00, and 1 gives 80 00 00 01.
    const std::uint32_t u = std::uint32_t(v) ^ 0x80000000u;
    key.insert(
        key.end(),
        {kKeyPresent, std::uint8_t(u >> 24), std::uint8_t(u >> 16), std::uint8_t(u >> 8), std::uint8_t(u)});
}

void appendIntegerKey(Bytes& key, std::int16_t v)
{
    // The same sign-bit flip on 16 bits: -2 becomes 7F FE and 5 becomes 80 05.
    const std::uint16_t u = std::uint16_t(std::uint16_t(v) ^ 0x8000u);
    key.insert(key.end(), {kKeyPresent, std::uint8_t(u >> 8), std::uint8_t(u)});
}

void appendByteKey(Bytes& key, std::uint8_t v)
{
    // Byte values are unsigned, so they sort as they are.
    key.insert(key.end(), {kKeyPresent, v});
}

void appendTextKey(Bytes& key, std::u16string_view text)
{
    // The flag byte comes first; textKey() itself writes none.
    key.push_back(kKeyPresent);
    appendBytes(key, textKey(text));
}

} // namespace jet
