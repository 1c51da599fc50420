// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The format's building blocks against bytes Jet itself wrote, and a new empty
// database against the one the engine makes.

#include "Convert.h"
#include "Header.h"
#include "JetReader.h"
#include "SortKey.h"
#include "TestSupport.h"
#include "jet/Database.h"
#include "jet/Text.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace jettest;
namespace fs = std::filesystem;

namespace {

// Checks the format helpers against bytes the engine wrote. It covers sort keys for text and long
// values, UTF-8 to UTF-16 decoding, the masked header page and value conversion per column type.
// It then compares a newly created empty database with an engine-made sample, page by page,
// through the JetFile reader. The hex helper prints bytes as upper-case two-digit hex joined by
// single spaces, so expected keys read like dumps, and an empty input gives an empty string. The
// sample test skips when engineSample finds no file, and the tests that create files work in
// scratch directories.
std::string hex(const jet::Bytes& b)
{
    std::string s;
    char buf[4];
    for (auto x : b) {
        // buf fits a space, two digits and the terminator. The space is added only once s is
        // non-empty, so bytes 0x4A then 0x4C give "4A 4C".
        std::snprintf(buf, sizeof buf, "%s%02X", s.empty() ? "" : " ", x);
        s += buf;
    }
    return s;
}

TEST(JetSortKey, TextKeysMatchTheEngine)
{
    // Keys Jet wrote into index pages, and two derived from its code tables.
    const std::pair<const char*, const char*> cases[] = {
        {"Tables", "6D 4A 4C 5E 51 6B 01 00"},
        {"MSysObjects", "60 6B 76 6B 64 4C 5B 51 4D 6D 6B 01 00"},
        {"admin", "4A 4F 60 59 62 01 00"},
        {"CORE USER", "4D 64 69 51 07 6F 6B 51 69 01 00"},
        {"CORE USER  ", "4D 64 69 51 07 6F 6B 51 69 01 00"},
        {"a-b", "4A 4C 01 01 01 01 80 0B 06 82 00"},
        {"Zelvora_导出的IP地址", "78 51 5E 71 64 69 4A 2B 03 AD 57 A3 28 C8 2E 59 66 A8 78 A8 89 01 00"},
        {"", "01 00"},
    };
    // Every expected key ends in 01 00, so empty text still yields "01 00". The two CORE USER
    // cases share one key, so trailing spaces must not change it.
    for (const auto& [text, key] : cases)
        EXPECT_EQ(hex(jet::textKey(jet::fromUtf8(text))), key) << text;
    EXPECT_THROW(jet::textKey(u"城市"), jet::Error) << "an unknown sort code must not be guessed";
}

TEST(JetSortKey, LongKeysSortLikeNumbers)
{
    // Each expected key is a leading 7F byte, then the value big-endian with its sign bit flipped.
    // For example 1 gives 80 00 00 01 and -1 gives 7F FF FF FF, so byte order follows numeric
    // order.
    const std::pair<std::int32_t, const char*> cases[] = {
        {1, "7F 80 00 00 01"}, {0, "7F 80 00 00 00"}, {-1, "7F 7F FF FF FF"}, {0x0F000001, "7F 8F 00 00 01"}};
    for (const auto& [v, key] : cases) {
        jet::Bytes b;
        jet::appendLongKey(b, v);
        EXPECT_EQ(hex(b), key) << v;
    }
}

TEST(JetText, EachMalformedUtf8ByteBecomesOneReplacementCharacter)
{
    // The truncated E5 8C gives two replacements, the overlong C0 80 two and the encoded surrogate
    // ED A0 80 three, one for each byte.
    const std::pair<std::string, std::u16string> cases[] = {
        {"北京 ABC", u"北京 ABC"},
        {"\xF0\x9F\x98\x80", u"😀"}, // a surrogate pair
        {"a\xE5\x8C", u"a\uFFFD\uFFFD"}, // cut short
        {"\x80x\xFF", u"\uFFFDx\uFFFD"},
        {"\xC0\x80", u"\uFFFD\uFFFD"}, // an overlong NUL, no NUL
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // no lone surrogate
        {"\xF7\xBF\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
    };
    for (const auto& [utf8, utf16] : cases)
        EXPECT_TRUE(jet::fromUtf8(utf8) == utf16) << testing::PrintToString(utf8);
}

TEST(JetHeader, ProtectedAreaIsMaskedAndPasswordIsEmpty)
{
    // Only the first 16 mask bytes are checked against known values. The loop below applies the
    // whole mask.
    const auto& mask = jet::headerMask();
    EXPECT_EQ(hex(jet::Bytes(mask.begin(), mask.begin() + 16)),
              "B5 6F 03 62 61 08 C2 55 EB A9 67 72 43 3F 00 9C");

    jet::HeaderInfo info;
    info.creationDate = 42329.9448;
    auto page = jet::headerPage(info);
    // XOR with the same mask reverses the masking, leaving the plain fields to check.
    for (std::size_t i = 0; i < mask.size(); ++i)
        page[jet::header::kMaskedStart + i] ^= mask[i];
    EXPECT_EQ(jet::get32(&page[0x3E]), 0u) << "a non-zero key makes readers decrypt every page";
    // Each of the ten 32-bit words from 0x42 must equal the whole-day part of creationDate, 42329
    // from 42329.9448.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(jet::get32(&page[0x42 + 4 * i]), 42329u) << "no password: the area holds only its mask";
    double date;
    // memcpy reads the eight-byte double without assuming the page buffer is aligned for it.
    std::memcpy(&date, &page[0x72], 8);
    EXPECT_EQ(date, 42329.9448);
    EXPECT_EQ(jet::get16(&page[0x6E]), 0x0409);
}

// size feeds maxChars, and an out of nullopt means convertValue must throw jet::Error.
struct ConversionCase
{
    jet::ColumnType type;
    int size;
    bool allowZeroLength;
    jet::Value in;
    std::optional<jet::Value> out; // nullopt: the step fails
};

TEST(JetConvert, ValuesAreConvertedLikeTheEngine)
{
    using jet::ColumnType;
    using V = jet::Value;
    using I = std::int64_t;
    // Fifty characters exactly fill a Text column of size 50 and one more is rejected, so the
    // limit counts characters, not UTF-8 bytes.
    const std::u16string fifty(50, u'省');
    // Text becomes a Long with halves rounded to even (2.5 to 2, 3.5 to 4), with exponents and
    // surrounding spaces accepted. It fails past 2147483647, on trailing letters, blank text, inf
    // and full-width digits. A Null Boolean becomes false, and 21/11/2015 is not accepted as a
    // DateTime.
    const ConversionCase cases[] = {
        {ColumnType::Long, 0, false, V(u" 42 "), V(I(42))},
        {ColumnType::Long, 0, false, V(u"-7"), V(I(-7))},
        {ColumnType::Long, 0, false, V(u"2.5"), V(I(2))},
        {ColumnType::Long, 0, false, V(u"3.5"), V(I(4))},
        {ColumnType::Long, 0, false, V(u"1e3"), V(I(1000))},
        {ColumnType::Long, 0, false, V(u"2147483647"), V(I(2147483647))},
        {ColumnType::Long, 0, false, V(u"2147483648"), std::nullopt},
        {ColumnType::Long, 0, false, V(u"12abc"), std::nullopt},
        {ColumnType::Long, 0, false, V(u""), std::nullopt},
        {ColumnType::Long, 0, false, V(u"   "), std::nullopt},
        {ColumnType::Long, 0, false, V(u"inf"), std::nullopt},
        {ColumnType::Long, 0, false, V(u"１２"), std::nullopt},
        {ColumnType::Long, 0, false, V(jet::Null {}), V(jet::Null {})},
        {ColumnType::Integer, 0, false, V(I(40000)), std::nullopt},
        {ColumnType::Byte, 0, false, V(I(-1)), std::nullopt},
        {ColumnType::Text, 50, true, V(fifty), V(fifty)},
        {ColumnType::Text, 50, true, V(fifty + u"省"), std::nullopt},
        {ColumnType::Text, 15, true, V(u""), V(u"")},
        {ColumnType::Text, 15, false, V(u""), std::nullopt},
        {ColumnType::Text, 15, false, V(I(17)), V(u"17")},
        {ColumnType::Text, 15, false, V(u"\uFEFFab"), std::nullopt},
        {ColumnType::Boolean, 0, false, V(u"yes"), V(true)},
        {ColumnType::Boolean, 0, false, V(jet::Null {}), V(false)},
        {ColumnType::Double, 0, false, V(u" 0.25"), V(0.25)},
        {ColumnType::DateTime, 0, false, V(u"2015-11-21 22:40:31"), V(42329.944803240741)},
        {ColumnType::DateTime, 0, false, V(u"21/11/2015"), std::nullopt},
    };
    for (const auto& c : cases) {
        jet::ColumnLayout col;
        col.name = u"F";
        col.type = std::uint8_t(c.type);
        col.maxChars = c.size;
        col.allowZeroLength = c.allowZeroLength;
        // The case number comes from pointer arithmetic on the array, so a failure names its row.
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " case " << (&c - cases));
        if (!c.out) {
            EXPECT_THROW(jet::convertValue(col, c.in), jet::Error);
            continue;
        }
        const jet::Value got = jet::convertValue(col, c.in);
        // Doubles, such as the DateTime result, are compared within 1e-9; every other variant must
        // be exactly equal.
        if (const auto* d = std::get_if<double>(&*c.out)) {
            EXPECT_NEAR(std::get<double>(got), *d, 1e-9);
        } else {
            EXPECT_EQ(got, *c.out);
        }
    }
}

// Tries the path beside the source tree first, then the fixed path, and returns the first that
// exists.
std::optional<fs::path> engineSample()
{
    for (const fs::path& p : {fs::path(sourceDir()) / "../shared/fixtures/jet4/adox_jet4.mdb",
                              fs::path("/work/shared/fixtures/jet4/adox_jet4.mdb")})
        if (fs::exists(p))
            return p;
    return std::nullopt;
}

// A new empty database must equal the engine's own, page for page, except for the
// creation time and bytes the engine leaves uninitialised (ours are zero).
TEST(JetEmptyDatabase, MatchesTheEnginesNewDatabase)
{
    const auto sample = engineSample();
    if (!sample)
        GTEST_SKIP() << "the engine's sample database is not available here";
    const auto dir = scratchDir("empty-db");
    const auto path = dir / "empty.mdb";
    // Closed at once, so the file is complete before JetFile reads it.
    jet::Database::create(path, ";LANGID=0x0809;CP=1252;COUNTRY=0")->close();

    JetFile ours(path), engine(*sample);
    // Asserted first, so a size mismatch stops the test before the page loops below.
    ASSERT_EQ(ours.pageCount(), engine.pageCount());
    const Bytes ourHeader = ours.decryptedHeader(), engineHeader = engine.decryptedHeader();
    // Both headers are unmasked first. The creation date at 0x72 to 0x79 and the password-mask
    // words at 0x42 to 0x69, which follow the date, are the only bytes skipped.
    for (std::size_t i = 0; i < 4096; ++i) {
        const bool date = i >= 0x72 && i < 0x7A;
        const bool passwordMask = i >= 0x42 && i < 0x6A;
        if (!date && !passwordMask) {
            ASSERT_EQ(ourHeader[i], engineHeader[i]) << "header byte " << i;
        }
    }
    // Stale bytes in the engine's catalog definitions: fixed offsets of variable
    // columns, unused index column slots and the word after an index's root page.
    const std::map<std::uint32_t, std::vector<std::size_t>> stale = {
        {2, {0xE9, 0x134, 0x135, 0x14D, 0x14E, 0x167, 0x17F, 0x199, 0x1E3, 0x321, 0x327}},
        {3, {0xAB, 0xFA, 0x106, 0x109, 0x115, 0x117}},
        {4, {0x7A, 0xC5, 0xDE, 0x110, 0x19F, 0x1A5, 0x1AB, 0x1B7, 0x1B9}},
    };
    // Pages 1 to 13 must match byte for byte, except the listed offsets on pages 2 to 4, where
    // ours must be zero. std::count searches each short list linearly.
    for (std::uint32_t p = 1; p < 14; ++p) {
        const auto it = stale.find(p);
        for (std::size_t i = 0; i < 4096; ++i) {
            if (it != stale.end() && std::count(it->second.begin(), it->second.end(), i)) {
                EXPECT_EQ(ours.page(p)[i], 0) << "page " << p << " byte " << i;
                continue;
            }

            ASSERT_EQ(ours.page(p)[i], engine.page(p)[i]) << "page " << p << " byte " << i;
        }
    }
    // Catalog rows: equal except the creation dates.
    for (std::uint32_t t : {2u, 3u}) {
        const auto ourRows = ours.rows(ours.tdef(t)), engineRows = engine.rows(engine.tdef(t));
        ASSERT_EQ(ourRows.size(), engineRows.size());
        // Rows are compared by position, so both catalogs must list them in the same order.
        for (std::size_t r = 0; r < ourRows.size(); ++r)
            for (std::size_t c = 0; c < ourRows[r].size(); ++c)
                if (!(t == 2 && (c == 4 || c == 5))) {
                    EXPECT_EQ(ourRows[r][c], engineRows[r][c])
                        << "table " << t << " row " << r << " column " << c;
                }
    }
    // Page 15 must be identical with no exceptions.
    EXPECT_EQ(0, std::memcmp(ours.page(15), engine.page(15), 4096));
}

TEST(JetDatabase, RefusesAnUnsupportedCollatingOrderAndExistingFiles)
{
    const auto dir = scratchDir("db-create");
    // A refused setting must leave no file behind, and creating over an existing file must throw
    // as well.
    EXPECT_THROW(jet::Database::create(dir / "a.mdb", ";LANGID=0x0804;CP=936;COUNTRY=0"), jet::Error);
    EXPECT_FALSE(fs::exists(dir / "a.mdb"));
    jet::Database::create(dir / "b.mdb", ";LANGID=0x0409;CP=1252;COUNTRY=0")->close();
    EXPECT_THROW(jet::Database::create(dir / "b.mdb", ";LANGID=0x0409;CP=1252;COUNTRY=0"), jet::Error);
}

} // namespace
