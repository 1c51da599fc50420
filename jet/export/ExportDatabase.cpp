// Zelvora2007 - Access 2000 (Jet 4.0) database writer

#include "ExportDatabase.h"

#include <string>

namespace jet {
namespace {

namespace common = zelvora::common;

static_assert(common::ExportLongType == int(ColumnType::Long));
static_assert(common::ExportTextType == int(ColumnType::Text));

TableDef exportTableDef(bool asked)
{
    TableDef def;
    def.name = common::ExportTableName;
    def.columns.push_back({std::u16string(common::ExportKeyField), ColumnType::Long, 0, false});
    for (const common::ExportColumn& column : common::ExportColumns) {
        const auto type = ColumnType(column.typeCode);
        def.columns.push_back({std::u16string(column.name), type, column.size, type == ColumnType::Text});
    }
    if (asked) {
        const common::ExportColumn& column = common::ExportAskedColumn;
        def.columns.push_back({std::u16string(column.name), ColumnType(column.typeCode), column.size, true});
    }
    def.indexes.push_back({std::u16string(common::ExportKeyIndex),
                           {std::u16string(common::ExportKeyField)},
                           /*primary*/ true,
                           /*unique*/ true});
    return def;
}

} // namespace

ExportDatabase::ExportDatabase(const std::filesystem::path& path, bool asked)
    : m_db(Database::create(path, common::ExportLocale))
    , m_asked(asked)
{
    const TableDef def = exportTableDef(asked);
    m_db->createTable(def);
    m_table = m_db->table(def.name);
}

ExportDatabase::~ExportDatabase()
{
    try {
        close();
    } catch (const Error&) {
    }
}

void ExportDatabase::add(const common::ExportRow& row)
{
    // A table with the asked column takes an empty text there.
    add(row, std::u16string_view());
}

void ExportDatabase::add(const common::ExportRow& row, std::u16string_view asked)
{
    if (!m_db->isOpen())
        throw Error("the database is closed");
    if (m_records == common::ExportMaxRecords)
        throw Error("an export holds at most " + std::to_string(common::ExportMaxRecords) + " records");
    const int number = m_records + 1;
    Record record = m_table->newRecord();
    record.set(0, std::int64_t(number));
    for (std::size_t i = 0; i < row.size(); ++i) {
        try {
            record.set(i + 1, row[i]);
        } catch (const Error& e) {
            throw ExportValueError(e.what(), i, number);
        }
    }
    if (m_asked) {
        try {
            record.set(row.size() + 1, std::u16string(asked));
        } catch (const Error& e) {
            throw ExportValueError(e.what(), row.size(), number);
        }
    }
    m_table->insert(record);
    m_records = number;
}

void ExportDatabase::close()
{
    m_db->close();
}

} // namespace jet
