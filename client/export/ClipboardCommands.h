// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Copy and select all: the selected rows to the clipboard, and every row into the selection.
#pragma once

namespace zelvora {

class Clipboard;
class CommandTable;
class RowsView;

/// The commands of 复制 and 全选 in the edit menu and in the list's context menu.
class ClipboardCommands
{
public:
    ClipboardCommands(RowsView& rows, Clipboard& clipboard);

    /// Gives copy and select all their handlers.
    void fill(CommandTable& commands);

    /// Puts the selected rows under the header line on the clipboard as TAB-separated text; with none
    /// selected, the header line alone.
    void copy();
    /// Selects every row of the list without moving the focus or scrolling.
    void selectAll();

private:
    RowsView& m_rows;
    Clipboard& m_clipboard;
};

} // namespace zelvora
