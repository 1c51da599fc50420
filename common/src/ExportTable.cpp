// Zelvora2007 - code shared by the client, the server and the Access writer
// SPDX-License-Identifier: MIT

#include "common/ExportTable.h"

namespace zelvora::common {

// The separator goes only between names, in kExportColumns order. A comma gives the CSV header and
// a TAB the clipboard header.
std::u16string exportHeader(char16_t separator)
{
    std::u16string header;
    for (const ExportColumn& column : kExportColumns) {
        if (!header.empty())
            header += separator;
        header += column.name;
    }
    return header;
}

namespace {

void appendCsvText(std::u16string& out, std::u16string_view text)
{
    // A text without these characters goes in bare, so an empty text gives an empty field.
    if (text.find_first_of(u",\"\r\n") == std::u16string_view::npos) {
        out += text;
        return;
    }
    out += u'"';
    for (char16_t c : text) {
        // Each quote is doubled: a"b,c is written as "a""b,c".
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

void appendCsvTexts(std::u16string& out, const ExportRow& row)
{
    // Commas go only between texts, so the five texts give four commas.
    bool first = true;
    for (const std::u16string& text : row) {
        if (!first)
            out += u',';
        first = false;
        appendCsvText(out, text);
    }
}

} // namespace

void appendCsvLine(std::u16string& out, const ExportRow& row)
{
    appendCsvTexts(out, row);
    out += kExportLineEnd;
}

void appendCsvLine(std::u16string& out, const ExportRow& row, std::u16string_view asked)
{
    appendCsvTexts(out, row);
    // The asked line is a sixth field, quoted by the same rule.
    out += u',';
    appendCsvText(out, asked);
    out += kExportLineEnd;
}

CsvLine splitCsvLine(std::u16string_view line, std::vector<std::u16string>& fields)
{
    // The fields start as one empty text, so an empty line yields one empty field and "a," yields
    // two.
    fields.assign(1, {});
    enum
    {
        FieldStart,
        Unquoted,
        Quoted,
        QuoteInQuoted // a quote inside a quoted text: the closing one, or the first of a doubled pair
    } state
        = FieldStart;
    for (char16_t c : line) {
        switch (state) {
        case FieldStart:
        case Unquoted:
            if (c == u',') {
                fields.emplace_back();
                state = FieldStart;
            } else if (c == u'"') {
                // A quote is allowed only at the very start of a field, where it opens a quoted
                // text.
                if (state == Unquoted)
                    return CsvLine::Malformed;
                state = Quoted;
            } else {
                fields.back() += c;
                state = Unquoted;
            }
            break;
        case Quoted:
            if (c == u'"')
                state = QuoteInQuoted;
            else
                fields.back() += c;
            break;
        // Traced on "a""b",c: the doubled quote adds one quote and the comma ends the field,
        // giving a"b and c. Any other character after a closing quote is malformed.
        case QuoteInQuoted:
            if (c == u'"') {
                fields.back() += c;
                state = Quoted;
            } else if (c == u',') {
                fields.emplace_back();
                state = FieldStart;
            } else {
                return CsvLine::Malformed;
            }
            break;
        }
    }
    // Ending in QuoteInQuoted means the closing quote came last, which is complete. Ending inside
    // the quotes is OpenQuote, and the caller must join the next line.
    return state == Quoted ? CsvLine::OpenQuote : CsvLine::Complete;
}

} // namespace zelvora::common
