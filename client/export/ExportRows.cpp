// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The rows that leave the window, and the texts they leave it as.
#include "ExportRows.h"

#include "IPListView.h"
#include "common/Gbk.h"

#include <algorithm>

namespace zelvora {

namespace {

// Builds the header line that the CSV file and the clipboard text share. The two differ only in
// the separator. The asked column's name is added only when the rows carry asked lines, so the
// header has as many fields as each row line.
std::u16string header(const ExportRows& rows, char16_t separator)
{
    std::u16string text = common::exportHeader(separator);
    if (rows.hasAsked) {
        text += separator;
        text += common::kExportAskedColumn.name;
    }
    text += common::kExportLineEnd;
    return text;
}

} // namespace

ExportRows exportedRows(const RowsView& rows, bool all)
{
    ExportRows out;
    const int count = rows.rowCount();
    // A list holds rows of one kind.
    out.hasAsked = count > 0 && rows.row(0).Asked.has_value();
    // Room is kept for every row even when only the selected ones are taken. std::max keeps a
    // negative count from wrapping into a huge size_t.
    out.rows.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        // Without @p all, an unselected row is skipped, so the rows keep their list order with
        // gaps closed.
        if (!all && !rows.isSelected(i))
            continue;
        const IPListRow row = rows.row(i);
        out.rows.push_back({row.ID.toStdU16String(), row.StartIP.toStdU16String(), row.EndIP.toStdU16String(),
                            row.Zone1.toStdU16String(), row.Zone2.toStdU16String()});
        // An asked line is pushed for every row taken, with empty text for a row that has none.
        // This keeps asked index for index with rows, which csvFile and clipboardText rely on
        // through asked.at().
        if (out.hasAsked)
            out.asked.push_back(row.Asked.value_or(QString()).toStdU16String());
    }
    return out;
}

QByteArray csvFile(const ExportRows& rows)
{
    std::u16string text;
    text.reserve(128 * (rows.rows.size() + 1)); // a row of the table takes some 70 characters
    text += header(rows, u',');
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        // Row i takes asked line i, the two vectors having been filled in step by exportedRows.
        if (rows.hasAsked)
            common::appendCsvLine(text, rows.rows[i], rows.asked.at(i));
        else
            common::appendCsvLine(text, rows.rows[i]);
    }
    // The whole text is built in UTF-16 first and converted to GBK in one pass at the end.
    const std::string gbk = common::utf16ToGbk(text);
    return QByteArray(gbk.data(), qsizetype(gbk.size()));
}

QString clipboardText(const ExportRows& rows)
{
    std::u16string text;
    text.reserve(128 * (rows.rows.size() + 1));
    text += header(rows, u'\t');
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        const common::ExportRow& row = rows.rows[r];
        // Each text goes in as it stands, joined by TAB; unlike the CSV lines, none is quoted.
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += u'\t';
            text += row[i];
        }
        if (rows.hasAsked) {
            text += u'\t';
            text += rows.asked.at(r);
        }
        text += common::kExportLineEnd;
    }
    return QString::fromStdU16String(text);
}

} // namespace zelvora
