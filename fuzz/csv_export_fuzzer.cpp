// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// Fuzzes zelvora-mdb's reading of a CSV export: the bytes are the CSV file. Whatever the tool writes is read
// back with the tests' Jet reader: on success it must hold every row of the file, on failure the rows before
// the one it stopped at, each with the texts of its line.

#include "CsvExport.h"
#include "JetReader.h"
#include "common/Gbk.h"
#include "jet/Text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The data lines as std::getline gives them, without a CR at the end; a last empty line is no row.
std::vector<std::string_view> dataLines(std::string_view file)
{
    std::vector<std::string_view> lines;
    while (!file.empty()) {
        const size_t end = file.find('\n');
        std::string_view line = file.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
    }
    if (!lines.empty())
        lines.erase(lines.begin());
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

std::vector<std::u16string> fieldsOf(std::string_view line)
{
    const std::optional<std::u16string> text
        = zelvora::common::gbkToUtf16(line, zelvora::common::OnInvalid::Fail);
    if (!text)
        fail("a row was written from a line that is not GBK");
    std::vector<std::u16string> fields(1);
    for (char16_t c : *text) {
        if (c == u',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

void checkStored(const fs::path& mdb, const std::vector<std::string_view>& lines, bool converted)
{
    const jettest::JetFile file(mdb);
    const auto table = file.table(jet::fromUtf8("Zelvora_导出的IP地址"));
    if (!table)
        fail("the catalog does not list the export table");
    const std::vector<jettest::Row> rows = file.rows(*table);
    if (rows.size() != table->rowCount)
        fail("the table's row count is not the number of its rows");
    if (converted ? rows.size() != lines.size() : rows.size() > lines.size())
        fail("the table holds " + std::to_string(rows.size()) + " rows for " + std::to_string(lines.size())
             + " lines");
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::vector<std::u16string> fields = fieldsOf(lines[i]);
        const jettest::Row& row = rows[i];
        if (fields.size() != 5 || row.size() != 6)
            fail("row " + std::to_string(i + 1) + " was written from a line without five fields");
        if (row[0] != jettest::Cell(std::int64_t(i + 1)) || !std::holds_alternative<std::int64_t>(row[1]))
            fail("row " + std::to_string(i + 1) + " does not have its running number and a number");
        for (size_t f = 1; f < 5; ++f) {
            if (row[f + 1] != jettest::Cell(fields[f]))
                fail("row " + std::to_string(i + 1) + " does not hold the text of its line");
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
        checkStored(mdb, dataLines(input), converted);

    fs::remove_all(scratch());
    return 0;
}
