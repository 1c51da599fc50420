// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The writer beyond the export: a table of every supported type with a text key,
// several tables in one file, and the definitions and records it must refuse.

#include "JetReader.h"
#include "TestSupport.h"
#include "jet/Database.h"
#include "jet/Text.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace jettest;
namespace fs = std::filesystem;
using jet::ColumnType;

namespace {

// Every database in this file is created with this locale text, passed unchanged to
// Database::create.
const char* const kLocale = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// Builds a nine-column table with one column of each supported type, two of them Text. The unique
// primary key is on the Text column Code, and a second, non-unique index covers Count and Total
// together. Note is the only column that allows null.
jet::TableDef mixedTable()
{
    jet::TableDef t;
    t.name = u"Mixed types";
    t.columns = {{u"Code", ColumnType::Text, 20, false},    {u"Flag", ColumnType::Boolean, 0, false},
                 {u"Small", ColumnType::Byte, 0, false},    {u"Count", ColumnType::Integer, 0, false},
                 {u"Total", ColumnType::Long, 0, false},    {u"Ratio", ColumnType::Single, 0, false},
                 {u"Amount", ColumnType::Double, 0, false}, {u"When", ColumnType::DateTime, 0, false},
                 {u"Note", ColumnType::Text, 255, true}};
    t.indexes = {{u"PrimaryKey", {u"Code"}, true, true}, {u"ByCount", {u"Count", u"Total"}, false, false}};
    return t;
}

struct Mixed
{
    std::string code;
    bool flag;
    int small, count;
    std::int64_t total;
    double ratio, amount;
    std::string when; // yyyy-mm-dd hh:mm:ss
    std::optional<std::string> note;
};

// Row i's values are a pure function of i, so the check phase can rebuild the same row by calling
// this again. Code is "k-" plus (i * 7919) % 600 in five digits. Because 7919 and 600 share no
// factor, the 600 rows get 600 distinct codes, as the unique key needs: i = 1 gives "k-00119" and
// i = 2 gives "k-00238". Note is null when i % 4 == 0, empty when i % 4 == 1, and "note i"
// otherwise.
Mixed mixedRow(int i)
{
    char code[16], when[32];
    // Codes are inserted out of key order so that the index must sort them.
    std::snprintf(code, sizeof code, "k-%05d", (i * 7919) % 600);
    // The day stays within 1 to 28, so every month gives a valid date. For example, i = 13 gives
    // "2013-02-14 13:13:31", with seconds (13 * 7) % 60 = 31.
    std::snprintf(when, sizeof when, "20%02d-%02d-%02d %02d:%02d:%02d", i % 30, i % 12 + 1, i % 28 + 1,
                  i % 24, i % 60, (i * 7) % 60);
    return {code,
            i % 3 == 0,
            i % 256,
            i % 50 - 25,
            std::int64_t(i) * 100000 - 7,
            (i % 8) * 0.25,
            i * 1.5 - 300,
            when,
            i % 4 == 0 ? std::nullopt
                       : std::optional<std::string>(i % 4 == 1 ? "" : "note " + std::to_string(i))};
}

TEST(JetTable, EveryTypeWithATextKeyReadsBack)
{
    const auto dir = scratchDir("mixed");
    const auto path = dir / "mixed.mdb";
    constexpr int kRows = 600;
    {
        // Two tables go into one file, and rows are added only after both exist, so the writer
        // must keep both definitions apart while filling one of them.
        auto db = jet::Database::create(path, kLocale);
        db->createTable(mixedTable());
        jet::TableDef small;
        small.name = u"Second";
        small.columns = {{u"N", ColumnType::Long, 0, false}};
        db->createTable(small);
        // The name is looked up in another case than it was created with, so this only works if
        // table lookup ignores case.
        auto table = db->table(u"MIXED TYPES");
        for (int i = 0; i < kRows; ++i) {
            const Mixed m = mixedRow(i);
            jet::Record r = table.newRecord();
            r.set(0, jet::fromUtf8(m.code));
            r.set(1, m.flag);
            r.set(2, std::int64_t(m.small));
            // Count is handed over as text and must come back below as a plain integer, so the
            // writer has to convert text into an Integer column.
            r.set(3, jet::fromUtf8(std::to_string(m.count)));
            r.set(4, m.total);
            r.set(5, m.ratio);
            r.set(6, m.amount);
            // The date goes in as "yyyy-mm-dd hh:mm:ss" text and must be stored as a DateTime.
            r.set(7, jet::fromUtf8(m.when));
            if (m.note)
                r.set(8, jet::fromUtf8(*m.note));
            table.insert(r);
        }
        auto second = db->table(u"Second");
        jet::Record r = second.newRecord();
        r.set(0, std::int64_t(5));
        second.insert(r);
        db->close();
    }

    // The file is read back with the test's own Jet reader after the block above has closed the
    // database.
    JetFile f(path);
    const auto t = f.table(u"Mixed types");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->rowCount, unsigned(kRows));
    EXPECT_EQ(f.rows(*t).size(), std::size_t(kRows));
    // The text key: one entry per row, in General order; hyphens are ignored in it.
    const IndexTree pk = f.indexTree(t->indexes[0]);
    EXPECT_EQ(pk.entries.size(), std::size_t(kRows));
    // Entries are Bytes, so this is a plain byte-wise comparison: the encoded keys must sort as
    // bytes in the same order as the index.
    EXPECT_TRUE(std::is_sorted(pk.entries.begin(), pk.entries.end()));
    // With 600 entries the tree must hold more than one level, which checks that leaves were split
    // and linked.
    EXPECT_GT(pk.levels, 1);
    EXPECT_TRUE(pk.linksConsistent);
    const IndexTree byCount = f.indexTree(t->indexes[1]);
    EXPECT_EQ(byCount.entries.size(), std::size_t(kRows));
    EXPECT_TRUE(std::is_sorted(byCount.entries.begin(), byCount.entries.end()));
    // Total differs on every row, so all 600 (Count, Total) pairs are distinct even though Count
    // alone repeats.
    EXPECT_EQ(t->indexes[1].uniqueCount, unsigned(kRows));
    EXPECT_EQ(t->indexes[1].flags, 0x80);
    // Dereferenced without a check; the "Second" table must exist for this line to be valid.
    EXPECT_EQ(f.table(u"Second")->rowCount, 1u);

    const std::string file = quote(path.string());
    // One table name per line, in the order they were created.
    EXPECT_EQ(run("mdb-tables -1 " + file, dir).out, "Mixed types\nSecond\n");
    const std::string schema = run("mdb-schema " + file, dir).out;
    // Each field is searched as mdb-schema prints it, with the name in brackets followed by three
    // tabs and the type.
    for (const char* field : {"[Code]\t\t\tText (20)", "[Flag]\t\t\tBoolean", "[Small]\t\t\tByte",
                              "[Count]\t\t\tInteger", "[Total]\t\t\tLong Integer", "[Ratio]\t\t\tSingle",
                              "[Amount]\t\t\tDouble", "[When]\t\t\tDateTime", "[Note]\t\t\tText (255)"})
        EXPECT_NE(schema.find(field), std::string::npos) << field << "\n" << schema;
    const auto exported
        = lines(run("mdb-export -0 NULL -T '%Y-%m-%d %H:%M:%S' " + file + " 'Mixed types'", dir).out);
    // One header line plus one line per row.
    ASSERT_EQ(exported.size(), std::size_t(kRows + 1));

    const Outcome reader = mdbReader(path, dir);
    ASSERT_EQ(reader.status, 0) << reader.err;
    const auto out = lines(reader.out);
    // One TABLE line, 9 COL lines and 600 ROW lines for the first table, then a TABLE line, one
    // COL line and one ROW line for "Second".
    ASSERT_EQ(out.size(), 1 + 9 + kRows + 1 + 1 + 1);
    EXPECT_EQ(out[0], "TABLE \"Mixed types\" rows=600");
    // Text sizes are reported as twice the character count: 20 becomes 40, and Note's 255 becomes
    // 510 below.
    EXPECT_EQ(out[1], "COL \"Code\" text 40");
    EXPECT_EQ(out[2], "COL \"Flag\" boolean 0"); // mdb-reader gives Yes/No no size
    EXPECT_EQ(out[9], "COL \"Note\" text 510");
    for (int i = 0; i < kRows; ++i) {
        const Mixed m = mixedRow(i);
        std::string when = m.when;
        // Position 10 is the space between date and time; it becomes 'T' so the text matches the
        // ISO form the reader prints, with ".000Z" added below.
        when[10] = 'T';
        char nums[96];
        // %g prints the fractions without padding, so ratio 0.25 appears as "0.25" and amount for
        // i = 13 appears as "-280.5".
        std::snprintf(nums, sizeof nums, "%d,%d,%lld,%g,%g", m.small, m.count,
                      static_cast<long long>(m.total), m.ratio, m.amount);
        const std::string note = m.note ? json(*m.note) : "null";
        ASSERT_EQ(out[10 + i],
                  "ROW [" + json(m.code) + "," + (m.flag ? "true" : "false") + "," + nums + ","
                      + json(when + ".000Z") + "," + note + "]");

        // mdb-export writes both a null and an empty note as NULL, but the reader keeps "" apart
        // from null.
        const std::string text = m.note && !m.note->empty() ? "\"" + *m.note + "\"" : "NULL";
        ASSERT_EQ(exported[1 + i],
                  "\"" + m.code + "\"," + (m.flag ? "1" : "0") + "," + nums + ",\"" + m.when + "\"," + text);
    }
}

TEST(JetTable, RefusesBadDefinitions)
{
    auto base = [] {
        jet::TableDef t;
        t.name = u"T";
        t.columns = {{u"A", ColumnType::Long, 0, false}, {u"B", ColumnType::Text, 10, false}};
        return t;
    };
    std::vector<std::pair<const char*, jet::TableDef>> cases;
    auto add = [&](const char* what, auto change) {
        jet::TableDef t = base();
        change(t);
        cases.emplace_back(what, t);
    };
    add("empty name", [](auto& t) { t.name.clear(); });
    add("name with a dot", [](auto& t) { t.name = u"a.b"; });
    add("name of unknown sort code", [](auto& t) { t.name = u"城市"; });
    add("no fields", [](auto& t) { t.columns.clear(); });
    // "a" differs from "A" only in case, so the check for duplicate fields must ignore case.
    add("same field twice", [](auto& t) { t.columns[1].name = u"a"; });
    add("text of size 0", [](auto& t) { t.columns[1].size = 0; });
    // 255 is accepted in mixedTable, so 256 is the first size that must be refused.
    add("text of size 256", [](auto& t) { t.columns[1].size = 256; });
    add("unsupported type", [](auto& t) { t.columns[0].type = ColumnType(0x05); });
    add("index on a missing field", [](auto& t) { t.indexes = {{u"I", {u"C"}, false, false}}; });
    add("index on a double", [](auto& t) {
        t.columns[0].type = ColumnType::Double;
        t.indexes = {{u"I", {u"A"}, false, false}};
    });
    add("two primary keys", [](auto& t) {
        t.indexes = {{u"I", {u"A"}, true, true}, {u"J", {u"B"}, true, true}};
    });
    // Each change must throw jet::Error on its own. The label is printed when a case does not
    // throw.
    for (const auto& [what, def] : cases)
        EXPECT_THROW(jet::validateTableDef(def), jet::Error) << what;
    EXPECT_NO_THROW(jet::validateTableDef(base()));

    const auto dir = scratchDir("bad-defs");
    auto db = jet::Database::create(dir / "t.mdb", kLocale);
    db->createTable(base());
    jet::TableDef again = base();
    // A second table named "t" next to "T" is refused, so the check for duplicate tables also
    // ignores case.
    again.name = u"t";
    EXPECT_THROW(db->createTable(again), jet::Error);
    // A system table's name in lower case is refused like a user table's name.
    again.name = u"msysobjects";
    EXPECT_THROW(db->createTable(again), jet::Error);
    EXPECT_THROW(db->table(u"missing"), jet::Error);
}

TEST(JetTable, KeyViolationsAreRefusedAndTheTableStaysIntact)
{
    const auto dir = scratchDir("keys");
    const auto path = dir / "keys.mdb";
    {
        auto db = jet::Database::create(path, kLocale);
        jet::TableDef def;
        def.name = u"K";
        def.columns = {{u"ID", ColumnType::Long, 0, false}, {u"V", ColumnType::Text, 5, false}};
        def.indexes = {{u"ID_IDX", {u"ID"}, true, true}};
        db->createTable(def);
        auto t = db->table(u"K");
        // Builds a record with the given ID and the text "x", so each insert differs only in its
        // key.
        auto record = [&](jet::Value id) {
            jet::Record r = t.newRecord();
            r.set(0, id);
            r.set(1, std::u16string(u"x"));
            return r;
        };
        t.insert(record(std::int64_t(1)));
        // A second row with ID 1 breaks the unique primary key.
        EXPECT_THROW(t.insert(record(std::int64_t(1))), jet::Error);
        // A null value in the primary key is refused.
        EXPECT_THROW(t.insert(record(jet::Null {})), jet::Error);
        jet::Record r = t.newRecord();
        // Column 9 does not exist in this two-column table, so set fails before any insert takes
        // place.
        EXPECT_THROW(r.set(9, std::int64_t(1)), jet::Error);
        // Inserting still works after the refused attempts, so those failures must not leave the
        // table unusable.
        t.insert(record(std::int64_t(2)));
        // Dropping the database object without close() still writes the file.
    }
    JetFile f(path);
    const auto t = f.table(u"K");
    ASSERT_TRUE(t);
    // Only IDs 1 and 2 were stored. A refused insert adds neither a row nor an index entry.
    EXPECT_EQ(f.rows(*t).size(), 2u);
    EXPECT_EQ(f.indexTree(t->indexes[0]).entries.size(), 2u);
}

} // namespace
