// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Copy and select all: the selected rows to the clipboard, and every row into the selection.
#include "ClipboardCommands.h"

#include "Clipboard.h"
#include "Commands.h"
#include "ExportRows.h"
#include "IPListView.h"

namespace zelvora {

ClipboardCommands::ClipboardCommands(RowsView& rows, Clipboard& clipboard)
    : m_rows(rows)
    , m_clipboard(clipboard)
{
}

void ClipboardCommands::fill(CommandTable& commands)
{
    commands.set(Command::Copy, [this] { copy(); });
    commands.set(Command::SelectAll, [this] { selectAll(); });
}

void ClipboardCommands::copy()
{
    m_clipboard.setText(clipboardText(exportedRows(m_rows, false)));
}

void ClipboardCommands::selectAll()
{
    m_rows.selectAll();
}

} // namespace zelvora
