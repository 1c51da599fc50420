// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT

#include "ExportDatabase.h"

#include <string>

namespace jet {
namespace {

namespace common = zelvora::common;

// The shared export table states column types as plain codes; these checks keep the casts to
// ColumnType below valid.
static_assert(common::kExportLongType == int(ColumnType::Long));
static_assert(common::kExportTextType == int(ColumnType::Text));

TableDef exportTableDef(bool asked)
{
    TableDef def;
    def.name = common::kExportTableName;
    // The key field comes first as a Long without the last flag; that flag is set only for text
    // columns, and always for the asked column, which comes last.
    def.columns.push_back({std::u16string(common::kExportKeyField), ColumnType::Long, 0, false});
    for (const common::ExportColumn& column : common::kExportColumns) {
        const auto type = ColumnType(column.typeCode);
        def.columns.push_back({std::u16string(column.name), type, column.size, type == ColumnType::Text});
    }
    if (asked) {
        const common::ExportColumn& column = common::kExportAskedColumn;
        def.columns.push_back({std::u16string(column.name), ColumnType(column.typeCode), column.size, true});
    }
    def.indexes.push_back({std::u16string(common::kExportKeyIndex),
                           {std::u16string(common::kExportKeyField)},
                           /*primary*/ true,
                           /*unique*/ true});
    return def;
}

} // namespace

// The table is created and looked up only after m_db exists, and m_asked decides whether it gets
// the asked column.
ExportDatabase::ExportDatabase(const std::filesystem::path& path, bool asked)
    : m_db(Database::create(path, common::kExportLocale))
    , m_asked(asked)
{
    const TableDef def = exportTableDef(asked);
    m_db->createTable(def);
    m_table = m_db->table(def.name);
}

ExportDatabase::~ExportDatabase()
{
    // FileError derives from Error, so no failure of closing leaves the destructor.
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
    // Numbers run from 1, so at the cap m_records already equals the largest allowed number.
    if (m_records == common::kExportMaxRecords)
        throw Error("an export holds at most " + std::to_string(common::kExportMaxRecords) + " records");
    const int number = m_records + 1;
    Record record = m_table->newRecord();
    record.set(0, std::int64_t(number));
    // Field 0 is the running number, so value i of the row goes to field i + 1, and errors report
    // the row index i; the asked column is reported as row.size().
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
    // The count advances only after the insert succeeds, so a failed record's number is reused by
    // the next one.
    m_table->insert(record);
    m_records = number;
}

void ExportDatabase::close()
{
    m_db->close();
}

} // namespace jet
