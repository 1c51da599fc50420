// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The bulk input dialog service: the user pastes lines of text or opens a text file.
#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace zelvora {

/// A modal dialog with a multi-line text field, a button that opens a text file into it, OK and Cancel.
class BulkInputDialog
{
public:
    /// What opening a file gave: its text, or why there is none.
    struct Loaded
    {
        std::optional<QString> text;
        QString problem; ///< shown to the user when there is no text
    };

    struct Request
    {
        QString title;
        QString prompt; ///< above the text field
        QString openCaption; ///< the button that opens a file
        QString openTitle; ///< the title of the open dialog
        QString fileTypes; ///< the open dialog's filters, separated by ";;"
        QString text; ///< in the field at first, selected, so that what is typed or pasted replaces it
        /// Reads the file the user chose; the dialog puts the text in its field in place of what was there.
        std::function<Loaded(const QString& path)> load;
    };

    virtual ~BulkInputDialog() = default;

    /// Shows the dialog and returns once the user has closed it: the text of the field on OK, nothing on
    /// Cancel.
    virtual std::optional<QString> ask(const Request& request) = 0;
};

} // namespace zelvora
