// Zelvora2007 - IPv4 allocation browser
// The rows that leave the window, and the texts they leave it as.
#include "ExportRows.h"

#include "IPListView.h"
#include "common/Gbk.h"

#include <algorithm>

namespace zelvora {

ExportRows exportedRows(const RowsView& rows, bool all)
{
    ExportRows out;
    const int count = rows.rowCount();
    out.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        if (!all && !rows.isSelected(i))
            continue;
        const IPListRow row = rows.row(i);
        out.push_back({row.ID.toStdU16String(), row.StartIP.toStdU16String(), row.EndIP.toStdU16String(),
                       row.Zone1.toStdU16String(), row.Zone2.toStdU16String()});
    }
    return out;
}

QByteArray csvFile(const ExportRows& rows)
{
    std::u16string text;
    text.reserve(128 * (rows.size() + 1)); // a row of the table takes some 70 characters
    text += common::exportHeader(u',');
    text += common::ExportLineEnd;
    for (const common::ExportRow& row : rows)
        common::appendCsvLine(text, row);
    const std::string gbk = common::utf16ToGbk(text);
    return QByteArray(gbk.data(), qsizetype(gbk.size()));
}

QString clipboardText(const ExportRows& rows)
{
    std::u16string text;
    text.reserve(128 * (rows.size() + 1));
    text += common::exportHeader(u'\t');
    text += common::ExportLineEnd;
    for (const common::ExportRow& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += u'\t';
            text += row[i];
        }
        text += common::ExportLineEnd;
    }
    return QString::fromStdU16String(text);
}

} // namespace zelvora
