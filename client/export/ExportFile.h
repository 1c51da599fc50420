// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Writing the rows of the list to a new CSV file or Access database.
#pragma once

#include "FileSystem.h"

#include <QString>

#include <optional>

namespace zelvora {

class RowsView;

/// The file types of an export, numbered as the save dialog lists them.
enum class ExportFormat
{
    Csv = 1,
    Access = 2,
};

/// What stopped an export file from being written whole.
struct ExportFailure
{
    enum class Step
    {
        DeleteOld, ///< what has the name is no file that can be replaced
        Create, ///< the new file could not be made
        Write, ///< writing the new file failed on the way
        Replace, ///< the complete new file could not take the name
        Value, ///< a text of a row does not fit its database field
        RecordLimit, ///< more rows than the database's running number counts
        Database, ///< the database writer failed otherwise
        Format, ///< no such file type
    };

    Step step = Step::Database;
    QString path; ///< the name chosen, also when the failure was on the way to it
    FileOutcome file; ///< DeleteOld, Create, Write, Replace
    int column = -1; ///< Value: the column, in the order of the export table
    QString rowId; ///< Value: the row's ID
    QString text; ///< Value: the text that does not fit
    QString detail; ///< Database and Value: the writer's own words
};

/// Writes the rows of the list in list order, all of them when @p all is set and the selected ones otherwise,
/// to a new file in @p format (an ExportFormat number) that takes the name @p path, and the place of the file
/// that had it, only once it is complete. Nothing when the file was written whole. On a failure nothing is
/// left behind and a file that had the name is kept as it was.
std::optional<ExportFailure> WriteExportFile(FileSystem& files, const QString& path, bool all, int format,
                                             const RowsView& rows);

/// Why the export failed, in a sentence for the line under the failure message.
QString failureCause(const ExportFailure& failure);

/// The failure message: a first line that speaks of the right to write in the folder only where that may be
/// the cause (the platform said so, or gave a reason that names no other), then failureCause().
QString failureMessage(const ExportFailure& failure);

} // namespace zelvora
