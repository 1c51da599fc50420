// Zelvora2007 - code shared by the client, the server and the Access writer
// SPDX-License-Identifier: MIT
// The one table of an address-list export: its five columns as the CSV file, the Access database and the
// clipboard carry them, and the CSV line that holds one row.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelvora::common {

// A column of the export, in the order of a row's texts: ID, StartIP, EndIP, Zone1, Zone2.
struct ExportColumn
{
    std::u16string_view name; // Chinese whatever the caption set
    int typeCode; // the database's field type: 4 long integer, 10 text
    int size; // text fields: at most this many characters; 0 for numbers
};

inline constexpr int kExportLongType = 4;
inline constexpr int kExportTextType = 10;

inline constexpr std::array<ExportColumn, 5> kExportColumns {{
    {u"序号", kExportLongType, 0},
    // 45: the longest text form of an IPv6 address, one with an IPv4 tail; bulk results carry them.
    {u"开始IP地址", kExportTextType, 45},
    {u"结束IP地址", kExportTextType, 45},
    // 255, the most a text field takes: the table's zone texts run past 50 characters.
    {u"国家/省/直辖市", kExportTextType, 255},
    {u"城市/区县/组织", kExportTextType, 255},
}};

// The texts of one row, in the order of ExportColumns.
using ExportRow = std::array<std::u16string, kExportColumns.size()>;

// The column that the answers of a bulk lookup have after the five, and pages and searches do not: the line
// that was asked, as the user typed it.
inline constexpr ExportColumn kExportAskedColumn {u"查询的IP地址", kExportTextType, 255};

// The Access database of an export: one table whose first field, the key, holds the running number of the
// row, then the five columns; text fields allow empty texts.
inline constexpr std::u16string_view kExportTableName = u"Zelvora_导出的IP地址";
inline constexpr std::u16string_view kExportKeyField = u"ID";
inline constexpr std::u16string_view kExportKeyIndex = u"ID_IDX";
inline constexpr std::string_view kExportLocale = ";LANGID=0x0809;CP=1252;COUNTRY=0";
// The running number is a long integer, so it counts to 2^31 - 1. The file stops growing far earlier (a Jet
// file holds at most 2 GB), and the writer then fails with its own error.
inline constexpr int kExportMaxRecords = 2147483647;

inline constexpr std::u16string_view kExportLineEnd = u"\r\n";

// The column names joined by separator: the first line of a CSV file (",") or of the clipboard text (TAB),
// without its line end.
std::u16string exportHeader(char16_t separator);

// Appends one CSV line, CR LF included: the texts joined by ",". A text holding a comma, a double quote, CR
// or LF is put in double quotes with each of its double quotes doubled, as RFC 4180 has it; every other
// text goes in unchanged.
void appendCsvLine(std::u16string& out, const ExportRow& row);
// The same with the asked line of a bulk lookup's answer as a sixth text.
void appendCsvLine(std::u16string& out, const ExportRow& row, std::u16string_view asked);

// How splitCsvLine() found a line.
enum class CsvLine
{
    Complete,
    OpenQuote, // a quoted text goes on past the line's end: read the next line and split both as one
    Malformed // a double quote inside an unquoted text, or text after a closing quote
};

// Splits a line (without its line end) into its texts, undoing the quoting of appendCsvLine(). A line
// without double quotes splits at every comma.
CsvLine splitCsvLine(std::u16string_view line, std::vector<std::u16string>& fields);

} // namespace zelvora::common
