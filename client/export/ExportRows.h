// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The rows that leave the window, and the texts they leave it as.
#pragma once

#include "common/ExportTable.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace zelvora {

class RowsView;

/// Rows as they leave the window: the five texts of each, and for the answers of a bulk lookup the line each
/// asked, which goes after them as common::kExportAskedColumn.
struct ExportRows
{
    std::vector<common::ExportRow> rows;
    bool hasAsked = false;
    std::vector<std::u16string> asked; ///< one for each row when hasAsked
};

/// The rows of the list in list order: every row when @p all is set, the selected ones otherwise. The asked
/// lines come along when the list holds the answers of a bulk lookup.
ExportRows exportedRows(const RowsView& rows, bool all);

/// The CSV file of @p rows: the header line, then a line for each row, each ending in CR LF, in GBK without a
/// byte-order mark. Only a text holding a comma, a double quote or a line break is quoted.
QByteArray csvFile(const ExportRows& rows);

/// The clipboard text of @p rows: the header line, then a line for each row, their texts separated by TAB,
/// each line ending in CR LF. Nothing is quoted.
QString clipboardText(const ExportRows& rows);

} // namespace zelvora
