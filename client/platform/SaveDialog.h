// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The save dialog service: the user names a new file and picks its type.
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zelvora {

/// A modal Save As dialog, asking before it accepts the name of a file that is there already.
class SaveDialog
{
public:
    /// One entry of the dialog's type list.
    struct FileType
    {
        QString description; ///< shown to the user: "CSV (逗号分隔符) (*.csv)"
        QString pattern; ///< the names it shows: "*.csv"
    };

    struct Request
    {
        QString title;
        QList<FileType> types;
        int typeIndex = 1; ///< the preselected entry of types, from 1
        QString name; ///< the name offered at first; empty for none
        /// The folder the dialog opens in; empty, or a folder that is not there, for the user's documents.
        QString folder;
        /// The suffix, without its dot, of a name typed without one; the pattern of the chosen type gives it
        /// when it names one suffix, this one otherwise.
        QString defaultSuffix;
    };

    struct Choice
    {
        QString path;
        int typeIndex; ///< the chosen entry of the request's types, from 1
    };

    virtual ~SaveDialog() = default;

    /// Shows the dialog and returns once the user has closed it; nothing when they cancelled.
    virtual std::optional<Choice> ask(const Request& request) = 0;
};

} // namespace zelvora
