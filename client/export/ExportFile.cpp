// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Writing the rows of the list to a new CSV file or Access database.
#include "ExportFile.h"

#include "ExportDatabase.h"
#include "ExportRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {

ExportFailure fileFailure(ExportFailure::Step step, const QString& path, FileOutcome outcome)
{
    ExportFailure failure;
    failure.step = step;
    failure.path = path;
    failure.file = std::move(outcome);
    return failure;
}

// A file operation on the new file under @p temporary that failed: the file could not be made when it is not
// there (or another one took the name first), and writing it failed on the way when it is. The failure names
// the chosen @p path, which is what the user knows.
ExportFailure newFileFailure(const FileSystem& files, const QString& temporary, const QString& path,
                             FileOutcome outcome)
{
    const bool made = outcome.problem != FileProblem::Exists && files.exists(temporary);
    return fileFailure(made ? ExportFailure::Step::Write : ExportFailure::Step::Create, path,
                       std::move(outcome));
}

ExportFailure databaseFailure(const QString& path, const jet::Error& error)
{
    ExportFailure failure;
    failure.path = path;
    failure.detail = QString::fromUtf8(error.what());
    return failure;
}

std::optional<ExportFailure> writeDatabase(const FileSystem& files, const QString& temporary,
                                           const QString& path, const ExportRows& rows)
{
    std::optional<jet::ExportDatabase> db;
    try {
        db.emplace(std::filesystem::path(QFile::encodeName(temporary).toStdString()), rows.hasAsked);
    } catch (const jet::FileError& e) {
        return newFileFailure(files, temporary, path, fileOutcomeOf(e.code()));
    } catch (const jet::Error& e) {
        return databaseFailure(path, e);
    }

    std::optional<ExportFailure> failure;
    for (std::size_t i = 0; i < rows.rows.size(); ++i) {
        const common::ExportRow& row = rows.rows[i];
        try {
            if (rows.hasAsked)
                db->add(row, rows.asked.at(i));
            else
                db->add(row);
        } catch (const jet::ExportValueError& e) {
            failure = databaseFailure(path, e);
            failure->step = ExportFailure::Step::Value;
            failure->column = int(e.column());
            failure->rowId = QString::fromStdU16String(row[0]);
            failure->text
                = QString::fromStdU16String(e.column() < row.size() ? row[e.column()] : rows.asked.at(i));
        } catch (const jet::FileError& e) {
            failure = fileFailure(ExportFailure::Step::Write, path, fileOutcomeOf(e.code()));
        } catch (const jet::Error& e) {
            failure = databaseFailure(path, e);
            if (db->records() >= common::kExportMaxRecords)
                failure->step = ExportFailure::Step::RecordLimit;
        }
        if (failure)
            break;
    }
    // Closed also after a failure, so that the file is let go of before it is deleted.
    try {
        db->close();
    } catch (const jet::FileError& e) {
        if (!failure)
            failure = fileFailure(ExportFailure::Step::Write, path, fileOutcomeOf(e.code()));
    } catch (const jet::Error& e) {
        if (!failure)
            failure = databaseFailure(path, e);
    }
    return failure;
}

std::optional<ExportFailure> writeCsv(FileSystem& files, const QString& temporary, const QString& path,
                                      const ExportRows& rows)
{
    FileOutcome written = files.createFile(temporary, csvFile(rows));
    if (written.ok())
        return std::nullopt;
    return newFileFailure(files, temporary, path, std::move(written));
}

// A hidden name beside @p path for the file while it is written: in the same folder, so that the rename that
// gives it the chosen name stays on one file system, and unique enough that a clash is rare (and retried).
// The chosen name goes in cut short, so that a long one still leaves room for the rest.
QString temporaryName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1).left(64);
    const quint64 tag = QRandomGenerator::system()->generate64();
    return folder + u'.' + name + u'.' + QString::number(tag, 36) + u".part"_s;
}

QString folderOf(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

// The platform's own words after a sentence of ours, for whoever has to look further.
QString withReason(const QString& sentence, const FileOutcome& outcome)
{
    return outcome.reason.isEmpty() ? sentence + u"。"_s : sentence + u"（%1）。"_s.arg(outcome.reason);
}

// Whether the failure may be for want of the right to write in the folder.
bool mayLackPermission(const ExportFailure& failure)
{
    switch (failure.step) {
    case ExportFailure::Step::DeleteOld:
    case ExportFailure::Step::Create:
    case ExportFailure::Step::Write:
    case ExportFailure::Step::Replace:
        return failure.file.problem == FileProblem::NoPermission
            || failure.file.problem == FileProblem::Other;
    case ExportFailure::Step::Value:
    case ExportFailure::Step::RecordLimit:
    case ExportFailure::Step::Database:
    case ExportFailure::Step::Format:
        break;
    }
    return false;
}

} // namespace

std::optional<ExportFailure> WriteExportFile(FileSystem& files, const QString& path, bool all, int format,
                                             const RowsView& rows)
{
    if (format != int(ExportFormat::Csv) && format != int(ExportFormat::Access)) {
        ExportFailure failure;
        failure.step = ExportFailure::Step::Format;
        failure.path = path;
        return failure;
    }
    // Refused before the rows are written rather than after.
    if (FileOutcome replaceable = files.checkReplaceable(path); !replaceable.ok())
        return fileFailure(ExportFailure::Step::DeleteOld, path, std::move(replaceable));

    const ExportRows exported = exportedRows(rows, all);
    std::optional<ExportFailure> failure;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString temporary = temporaryName(path);
        failure = format == int(ExportFormat::Access) ? writeDatabase(files, temporary, path, exported)
                                                      : writeCsv(files, temporary, path, exported);
        if (!failure) {
            FileOutcome replaced = files.replaceFile(temporary, path);
            if (replaced.ok())
                return std::nullopt;
            files.deleteFile(temporary);
            const auto step = replaced.problem == FileProblem::NotAFile ? ExportFailure::Step::DeleteOld
                                                                        : ExportFailure::Step::Replace;
            return fileFailure(step, path, std::move(replaced));
        }
        // Another file that has the temporary name is not ours to delete: try another name.
        if (failure->step == ExportFailure::Step::Create && failure->file.problem == FileProblem::Exists)
            continue;
        files.deleteFile(temporary);
        break;
    }
    return failure;
}

QString failureCause(const ExportFailure& failure)
{
    const QString path = QDir::toNativeSeparators(failure.path);
    switch (failure.step) {
    case ExportFailure::Step::DeleteOld:
        if (failure.file.problem == FileProblem::NotAFile)
            return u"“%1”不是普通文件，不能被替换。"_s.arg(path);
        return withReason(u"已有的文件“%1”无法删除"_s.arg(path), failure.file);
    case ExportFailure::Step::Create:
        switch (failure.file.problem) {
        case FileProblem::NoFolder:
            return u"文件夹“%1”不存在。"_s.arg(folderOf(failure.path));
        case FileProblem::NoPermission:
            return withReason(u"没有在文件夹“%1”中新建文件的权限"_s.arg(folderOf(failure.path)),
                              failure.file);
        case FileProblem::DiskFull:
            return withReason(u"磁盘空间已满"_s, failure.file);
        default:
            return withReason(u"无法新建文件“%1”"_s.arg(path), failure.file);
        }
    case ExportFailure::Step::Write:
        if (failure.file.problem == FileProblem::DiskFull)
            return withReason(u"磁盘空间已满，文件“%1”未能写完"_s.arg(path), failure.file);
        return withReason(u"写入文件“%1”时出错，文件未能写完"_s.arg(path), failure.file);
    case ExportFailure::Step::Replace:
        return withReason(u"写好的新文件无法替换“%1”"_s.arg(path), failure.file);
    case ExportFailure::Step::Value: {
        const common::ExportColumn& column = std::size_t(failure.column) < common::kExportColumns.size()
            ? common::kExportColumns.at(std::size_t(failure.column))
            : common::kExportAskedColumn;
        const QString name = QString::fromStdU16String(std::u16string(column.name));
        if (column.typeCode == common::kExportLongType)
            return u"“%1”列的“%2”不是数字，不能存入 Access 数据库的数字字段。"_s.arg(name, failure.text);
        if (failure.text.size() > column.size)
            return u"序号为 %1 的行的“%2”有 %3 个字符，超过了 Access 数据库字段的 %4 个字符。"_s
                .arg(failure.rowId, name)
                .arg(failure.text.size())
                .arg(column.size);
        return u"序号为 %1 的行的“%2”不能存入 Access 数据库（%3）。"_s.arg(failure.rowId, name,
                                                                           failure.detail);
    }
    case ExportFailure::Step::RecordLimit:
        return u"Access 数据库的一个表最多导出 %1 行。"_s.arg(common::kExportMaxRecords);
    case ExportFailure::Step::Database:
        return u"Access 数据库写入出错（%1）。"_s.arg(failure.detail);
    case ExportFailure::Step::Format:
        return u"不认识的文件类型。"_s;
    }
    return {};
}

QString failureMessage(const ExportFailure& failure)
{
    // A user told "no permission" of a folder they may write to looks in the wrong place.
    const QString first
        = mayLackPermission(failure) ? u"IP地址导出失败，没有对此目录的写入权限。"_s : u"IP地址导出失败。"_s;
    return first + u'\n' + failureCause(failure);
}

} // namespace zelvora
