// Zelvora2007 - IPv4 allocation browser
// Writing the rows of the list to a new CSV file or Access database.
#include "ExportFile.h"

#include "ExportDatabase.h"
#include "ExportRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// A file operation that failed: the new file could not be made when it is not there (or another one took the
// name first), and writing it failed on the way when it is.
ExportFailure newFileFailure(const FileSystem& files, const QString& path, FileOutcome outcome)
{
    const bool made = outcome.problem != FileProblem::Exists && files.exists(path);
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

std::optional<ExportFailure> writeDatabase(const FileSystem& files, const QString& path,
                                           const ExportRows& rows)
{
    std::optional<jet::ExportDatabase> db;
    try {
        db.emplace(std::filesystem::path(QFile::encodeName(path).toStdString()), rows.hasAsked);
    } catch (const jet::FileError& e) {
        return newFileFailure(files, path, fileOutcomeOf(e.code()));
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
            if (db->records() >= common::ExportMaxRecords)
                failure->step = ExportFailure::Step::RecordLimit;
        }
        if (failure)
            break;
    }
    // Closed also after a failure, so that the file holds the records written before it.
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

QString folderOf(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

// The platform's own words after a sentence of ours, for whoever has to look further.
QString withReason(const QString& sentence, const FileOutcome& outcome)
{
    return outcome.reason.isEmpty() ? sentence + u"。"_s : sentence + u"（%1）。"_s.arg(outcome.reason);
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
    if (FileOutcome deleted = files.deleteFile(path); !deleted.ok())
        return fileFailure(ExportFailure::Step::DeleteOld, path, std::move(deleted));

    const ExportRows exported = exportedRows(rows, all);
    if (format == int(ExportFormat::Access))
        return writeDatabase(files, path, exported);

    FileOutcome written = files.createFile(path, csvFile(exported));
    if (written.ok())
        return std::nullopt;
    return newFileFailure(files, path, std::move(written));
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
            return withReason(u"磁盘空间已满，文件“%1”只写入了一部分"_s.arg(path), failure.file);
        return withReason(u"写入文件“%1”时出错，文件只写入了一部分"_s.arg(path), failure.file);
    case ExportFailure::Step::Value: {
        const common::ExportColumn& column = std::size_t(failure.column) < common::ExportColumns.size()
            ? common::ExportColumns.at(std::size_t(failure.column))
            : common::ExportAskedColumn;
        const QString name = QString::fromStdU16String(std::u16string(column.name));
        if (column.typeCode == common::ExportLongType)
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
        return u"Access 数据库的一个表最多导出 %1 行。"_s.arg(common::ExportMaxRecords);
    case ExportFailure::Step::Database:
        return u"Access 数据库写入出错（%1）。"_s.arg(failure.detail);
    case ExportFailure::Step::Format:
        return u"不认识的文件类型。"_s;
    }
    return {};
}

} // namespace zelvora
