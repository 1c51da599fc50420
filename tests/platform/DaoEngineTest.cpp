// Zelvora2007 - tests
// The DAO-shaped engine layer: the export's sequence of calls, and each failure
// reported at the step that fails, with the records before it kept.

#include "platform/DaoEngine.h"

#include "JetReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace jettest;
namespace fs = std::filesystem;

namespace {

// The table name holds non-ASCII characters, so creating the table, opening it and the reader's
// lookup through toStdU16String must all agree on the same UTF-16 text.
const QString kTable = QStringLiteral("Zelvora_导出的IP地址");

// Builds the export table: a long ID primary key, then five columns, where a size of 0 picks
// dbLong and any other size picks a text column of that size that allows zero length. It returns
// null only when CreateDatabase fails; failed appends are recorded as test failures, but the
// database is still returned.
std::unique_ptr<dao::Database> createExportDatabase(const fs::path& path)
{
    dao::DBEngine engine;
    auto db = engine.CreateDatabase(QString::fromStdString(path.string()),
                                    QStringLiteral(";LANGID=0x0809;CP=1252;COUNTRY=0"));
    if (!db)
        return nullptr;
    dao::TableDef td(kTable);
    EXPECT_TRUE(td.Fields.Append(dao::Field(QStringLiteral("ID"), dao::dbLong)));
    // The order here is the order of Fields(1) to Fields(5) in addRecord, so every row list passed
    // there must follow it.
    const std::pair<const char*, int> columns[] = {
        {"序号", 0}, {"开始IP地址", 15}, {"结束IP地址", 15}, {"国家/省/直辖市", 50}, {"城市/区县/组织", 50}};
    for (const auto& [name, size] : columns) {
        dao::Field f(QString::fromUtf8(name), size ? dao::dbText : dao::dbLong);
        if (f.Type == dao::dbText) {
            f.Size = size;
            f.AllowZeroLength = true;
        }
        EXPECT_TRUE(td.Fields.Append(f));
    }
    dao::Index pk;
    pk.Name = QStringLiteral("ID_IDX");
    pk.Fields = {QStringLiteral("ID")};
    pk.Primary = true;
    EXPECT_TRUE(td.Indexes.Append(pk));
    // Failure text for this step comes from dao::lastError, the same place every other failing
    // step reports to.
    EXPECT_TRUE(db->TableDefs.Append(td)) << dao::lastError().toStdString();
    return db;
}

// Writes one record in the order AddNew, one SetValue per field, Update. Field 0 takes the running
// number and row[i] goes to field i + 1. It stops at the first step that fails, so later fields
// stay unset and Update is never called.
bool addRecord(dao::Recordset& rs, short running, const QStringList& row)
{
    if (!rs.AddNew() || !rs.Fields(0).SetValue(running))
        return false;
    for (int i = 0; i < row.size(); ++i)
        if (!rs.Fields(i + 1).SetValue(row[i]))
            return false;
    return rs.Update();
}

TEST(DaoEngine, ExportSequenceWritesTheTable)
{
    const auto dir = scratchDir("dao-export");
    const auto path = dir / "out.mdb";
    auto db = createExportDatabase(path);
    ASSERT_TRUE(db) << dao::lastError().toStdString();
    auto rs = db->OpenRecordset(kTable);
    ASSERT_TRUE(rs);
    // " 17 " has blanks around it; the check below expects it back as the integer 17 in the long
    // second column.
    EXPECT_TRUE(addRecord(*rs, 1, {" 17 ", "1.0.1.0", "1.0.3.255", "福建省", "电信"}));
    // The empty last text is accepted because the text columns allow zero length.
    EXPECT_TRUE(addRecord(*rs, 2, {"18", "1.0.4.0", "1.0.7.255", "澳大利亚", ""}));
    EXPECT_TRUE(rs->Close());
    EXPECT_TRUE(db->Close()) << dao::lastError().toStdString();

    // The file is read with the separate reader only after both Close calls, so the rows checked
    // are the ones that reached the disk.
    JetFile f(path);
    const auto t = f.table(kTable.toStdU16String());
    ASSERT_TRUE(t);
    const auto rows = f.rows(*t);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0],
              (Row {std::int64_t(1), std::int64_t(17), u"1.0.1.0", u"1.0.3.255", u"福建省", u"电信"}));
    EXPECT_EQ(rows[1], (Row {std::int64_t(2), std::int64_t(18), u"1.0.4.0", u"1.0.7.255", u"澳大利亚", u""}));
    // The first index, ID_IDX with Primary set, must be reported with kind 1.
    EXPECT_EQ(t->indexes.at(0).kind, 1);
}

TEST(DaoEngine, EachFailureIsReportedAtItsStep)
{
    const auto dir = scratchDir("dao-failures");
    dao::DBEngine engine;
    // The folder named missing is never created, so creation must fail and leave a message behind.
    EXPECT_FALSE(engine.CreateDatabase(QString::fromStdString((dir / "missing" / "x.mdb").string()),
                                       QString::fromUtf8(dao::dbLangGeneral)));
    EXPECT_FALSE(dao::lastError().isEmpty());

    dao::TableDef td(QStringLiteral("T"));
    EXPECT_FALSE(td.Fields.Append(dao::Field(QStringLiteral("Money"), 5))) << "currency is not supported";
    dao::Field big(QStringLiteral("Big"), dao::dbText);
    big.Size = 300;
    // A text size of 300 is refused when the field is appended, before any table exists.
    EXPECT_FALSE(td.Fields.Append(big));

    const auto path = dir / "out.mdb";
    auto db = createExportDatabase(path);
    ASSERT_TRUE(db);
    dao::TableDef bad(QStringLiteral("Bad"));
    ASSERT_TRUE(bad.Fields.Append(dao::Field(QStringLiteral("A"), dao::dbLong)));
    // The index names a field Nope that the table lacks; appending the index still succeeds, and
    // the mismatch only shows at TableDefs.Append.
    ASSERT_TRUE(bad.Indexes.Append({QStringLiteral("I"), {QStringLiteral("Nope")}, true, true}));
    EXPECT_FALSE(db->TableDefs.Append(bad));
    EXPECT_FALSE(db->OpenRecordset(QStringLiteral("Missing")));

    auto rs = db->OpenRecordset(kTable);
    ASSERT_TRUE(rs);
    // Update before any AddNew has no current record to write.
    EXPECT_FALSE(rs->Update()) << "no current record";
    EXPECT_TRUE(addRecord(*rs, 1, {"1", "1.0.0.0", "1.0.0.255", "福建省", ""}));
    ASSERT_TRUE(rs->AddNew());
    // "1x" does not parse for the long column, and the message must name that column.
    EXPECT_FALSE(rs->Fields(1).SetValue(QStringLiteral("1x")));
    EXPECT_NE(dao::lastError().indexOf(QStringLiteral("序号")), -1) << dao::lastError().toStdString();
    // 51 characters are offered to a column sized 50, and the message must carry the limit.
    EXPECT_FALSE(rs->Fields(4).SetValue(QString(51, QChar(u'省'))));
    EXPECT_NE(dao::lastError().indexOf(QStringLiteral("50")), -1);
    // Index 9 is past the six fields of the table.
    EXPECT_FALSE(rs->Fields(9).SetValue(1));
    // A string list is not a value that any column takes.
    EXPECT_FALSE(rs->Fields(2).SetValue(QVariant::fromValue(QStringList {QStringLiteral("x")})));
    // The writer stops here and closes what it opened; the first record stays.
    EXPECT_TRUE(rs->Close());
    EXPECT_TRUE(db->Close());
    JetFile f(path);
    // Only the record whose Update succeeded is in the file; the abandoned AddNew adds nothing.
    EXPECT_EQ(f.rows(*f.table(kTable.toStdU16String())).size(), 1u);
}

} // namespace
