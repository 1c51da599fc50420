// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The export commands: the rows on show to a CSV file or an Access database.
#pragma once

#include "SaveDialog.h"

namespace zelvora {

class CommandTable;
class FileSystem;
class MessageBox;
class RowsView;
class SettingsStore;
class TitleView;

/// The commands of the two export items of the file menu and their twins in the list's context menu: the
/// user names a file and picks its type in the save dialog, the selected rows or every row of the list are
/// written to it, and a message box tells how it went.
class ExportCommand
{
public:
    struct Services
    {
        SaveDialog& dialog;
        MessageBox& messages;
        FileSystem& files;
        SettingsStore& settings; ///< the folder and type of the last export, for the next one
    };

    ExportCommand(const RowsView& rows, const TitleView& title, Services services);

    /// Gives the two export commands their handlers.
    void fill(CommandTable& commands);

    /// Exports every row of the list when @p all is set, the selected rows otherwise.
    void ExportIPList(bool all);

    /// What the save dialog is asked for the export of every row (@p all) or of the selected ones, before
    /// the folder and type of the last export are filled in.
    static SaveDialog::Request saveRequest(bool all);

private:
    const RowsView& m_rows;
    const TitleView& m_title;
    Services m_services;
};

} // namespace zelvora
