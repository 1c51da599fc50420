// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// The Access file of an address-list export, written row by row.
#pragma once

#include "common/ExportTable.h"
#include "jet/Database.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace jet {

// A value of a row that its database field cannot take.
class ExportValueError : public Error
{
public:
    ExportValueError(const std::string& what, std::size_t column, int record)
        : Error(what)
        , m_column(column)
        , m_record(record)
    {
    }
    // 0..4: index into zelvora::common::kExportColumns; 5: the asked line (ExportAskedColumn)
    std::size_t column() const { return m_column; }
    int record() const { return m_record; } // the running number the record would have had (1-based)

private:
    std::size_t m_column;
    int m_record;
};

// The Access file of an address-list export: the table ExportTableName with the field "ID" (long, the running
// number, primary index "ID_IDX") followed by the five ExportColumns (text fields with their sizes,
// zero-length allowed), locale ExportLocale. The answers of a bulk lookup have ExportAskedColumn after them.
class ExportDatabase
{
public:
    // Creates the file, which must not exist yet, with the table and its index. Throws Error / FileError.
    explicit ExportDatabase(const std::filesystem::path& path, bool asked = false);
    ~ExportDatabase(); // closes if close() was not called, ignoring errors; what was added stays in the file
    ExportDatabase(const ExportDatabase&) = delete;
    ExportDatabase& operator=(const ExportDatabase&) = delete;

    // Adds one record: the next running number, then the row's five texts (the first converted to a number by
    // the engine). Throws ExportValueError when a text does not fit its field (too long, ID not a number),
    // Error when the running number would pass ExportMaxRecords, the file would grow past what the writer
    // can describe (125 MiB) or the file is closed, FileError on I/O.
    // After a throw the records added before stay, and the next record takes the running number the failed
    // one would have had.
    void add(const zelvora::common::ExportRow& row);
    // The same for a database made with the asked column, @p asked its text.
    void add(const zelvora::common::ExportRow& row, std::u16string_view asked);
    int records() const { return m_records; }
    // Writes what is still held in memory and closes the file; throws FileError when that fails. Closing
    // again does nothing.
    void close();

private:
    std::unique_ptr<Database> m_db;
    std::optional<Table> m_table;
    int m_records = 0;
    bool m_asked = false;
};

} // namespace jet
