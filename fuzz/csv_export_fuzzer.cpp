// Zelvora2007 - fuzzing
// SPDX-License-Identifier: MIT
// Fuzzes zelvora-mdb's reading of a CSV export: the bytes are the CSV file. Whatever the tool writes is read
// back with the tests' Jet reader: on success it must hold every record of the file, on failure the records
// before the one it stopped at, each with the texts of its record.

#include "CsvExport.h"
#include "JetReader.h"
#include "common/ExportTable.h"
#include "common/Gbk.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "csv_export_fuzzer: %s\n", what.c_str());
    std::abort();
}

// One folder per process, made for each input and deleted after it.
const fs::path& scratch()
{
    static const fs::path folder
        = fs::temp_directory_path() / ("zelvora-csv-fuzz-" + std::to_string(::getpid()));
    return folder;
}

// The records after the header as the tool is to read them: a line, or more lines joined with their line ends
// while a quoted text is open; an empty last line is no record. The list stops before the first record that
// cannot be read (not GBK, a misplaced double quote, a quoted text open at the end); it keeps records of any
// number of fields, which the tool must refuse.
std::vector<std::vector<std::u16string>> dataRecords(std::string_view file)
{
    struct Line
    {
        std::string_view text, end;
    };
    std::vector<Line> lines;
    while (!file.empty()) {
        const size_t lf = file.find('\n');
        Line line {file.substr(0, lf), lf == std::string_view::npos ? "" : "\n"};
        if (line.text.ends_with('\r')) {
            line.text.remove_suffix(1);
            if (!line.end.empty())
                line.end = "\r\n";
        }
        lines.push_back(line);
        file.remove_prefix(lf == std::string_view::npos ? file.size() : lf + 1);
    }
    if (!lines.empty())
        lines.erase(lines.begin());
    if (!lines.empty() && lines.back().text.empty())
        lines.pop_back();

    std::vector<std::vector<std::u16string>> records;
    std::u16string text;
    for (const Line& line : lines) {
        const std::optional<std::u16string> decoded
            = zelvora::common::gbkToUtf16(line.text, zelvora::common::OnInvalid::Fail);
        if (!decoded)
            break;
        text += *decoded;
        std::vector<std::u16string> fields;
        const zelvora::common::CsvLine shape = zelvora::common::splitCsvLine(text, fields);
        if (shape == zelvora::common::CsvLine::Malformed)
            break;
        if (shape == zelvora::common::CsvLine::OpenQuote) {
            text.append(line.end.begin(), line.end.end());
            continue;
        }
        records.push_back(std::move(fields));
        text.clear();
    }
    return records;
}

void checkStored(const fs::path& mdb, const std::vector<std::vector<std::u16string>>& records, bool converted)
{
    const jettest::JetFile file(mdb);
    const auto table = file.table(std::u16string(zelvora::common::kExportTableName));
    if (!table)
        fail("the catalog does not list the export table");
    const std::vector<jettest::Row> rows = file.rows(*table);
    if (rows.size() != table->rowCount)
        fail("the table's row count is not the number of its rows");
    if (converted ? rows.size() != records.size() : rows.size() > records.size())
        fail("the table holds " + std::to_string(rows.size()) + " rows for " + std::to_string(records.size())
             + " records");
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::u16string>& fields = records[i];
        const jettest::Row& row = rows[i];
        if (fields.size() != 5 || row.size() != 6)
            fail("row " + std::to_string(i + 1) + " was written from a record without five fields");
        if (row[0] != jettest::Cell(std::int64_t(i + 1)) || !std::holds_alternative<std::int64_t>(row[1]))
            fail("row " + std::to_string(i + 1) + " does not have its running number and a number");
        for (size_t f = 1; f < 5; ++f) {
            if (row[f + 1] != jettest::Cell(fields[f]))
                fail("row " + std::to_string(i + 1) + " does not hold the texts of its record");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fs::create_directories(scratch());
    const fs::path csv = scratch() / "in.csv";
    const fs::path mdb = scratch() / "out.mdb";
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::ofstream(csv, std::ios::binary | std::ios::trunc).write(input.data(), std::streamsize(size));

    std::string error;
    const bool converted = jet::convertCsvExport(csv, mdb, error);
    if (converted != error.empty())
        fail("the outcome and the error message disagree: " + error);
    if (converted || fs::exists(mdb))
        checkStored(mdb, dataRecords(input), converted);

    fs::remove_all(scratch());
    return 0;
}
