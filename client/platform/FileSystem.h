// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The file system service: whole-file reads and writes, folders and cross-process locks.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace zelvora {

/// Held while it lives; releasing it lets the next holder in.
class FileLock
{
public:
    virtual ~FileLock() = default;
};

/// Why a file operation failed, in terms its user can act on.
enum class FileProblem
{
    None,
    NoFolder, ///< a folder of the path is not there
    NoPermission, ///< the folder or the file may not be written
    DiskFull, ///< no room left, or a size limit reached
    NotAFile, ///< a folder, device, pipe or socket stands under the name
    Exists, ///< a file of the name is there already
    Other,
};

/// The outcome of a file operation: the problem and the platform's own words for it.
struct FileOutcome
{
    FileProblem problem = FileProblem::None;
    QString reason;

    bool ok() const { return problem == FileProblem::None; }
};

/// The outcome that the platform's error number @p code (errno) stands for.
FileOutcome fileOutcomeOf(int code);

/// The file operations the client needs, on paths in the platform's form.
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    virtual bool exists(const QString& path) const = 0;
    /// Size in bytes, or -1 when the file does not exist.
    virtual qint64 size(const QString& path) const = 0;
    /// Deletes a file; false when it exists and could not be deleted.
    virtual bool remove(const QString& path) = 0;
    /// Creates the file or empties it, writes @p bytes and closes it.
    virtual bool write(const QString& path, const QByteArray& bytes) = 0;
    virtual std::optional<QByteArray> read(const QString& path) const = 0;

    /// Deletes the file under @p path, whatever its permissions; a symbolic link is deleted, not what it
    /// points to. Nothing there is a success. A folder, device, pipe or socket is refused (NotAFile) and
    /// kept.
    virtual FileOutcome deleteFile(const QString& path) = 0;
    /// Makes a new file under @p path, which must not be there yet, and writes @p bytes to it. What was
    /// written before a failure stays on disk.
    virtual FileOutcome createFile(const QString& path, const QByteArray& bytes) = 0;
    /// Whether a new file may take the place of what is under @p path: nothing, a file or a symbolic link.
    /// A folder, device, pipe or socket is refused (NotAFile).
    virtual FileOutcome checkReplaceable(const QString& path) const = 0;
    /// Puts the complete file @p from, in the same folder, under the name @p to in one step, after it is on
    /// disk: whoever opens @p to finds the old file whole or the new one whole, never a part. What had the
    /// name (a file, or a symbolic link itself) is gone afterwards. A folder, device, pipe or socket under
    /// @p to is refused (NotAFile); on every failure both names stay as they were.
    virtual FileOutcome replaceFile(const QString& from, const QString& to) = 0;

    /// The folder that holds the program file, without a trailing separator.
    virtual QString programFolder() const = 0;
    /// The per-user cache folder of the program, without a trailing separator; not necessarily there yet.
    virtual QString cacheFolder() const = 0;
    virtual bool isWritableFolder(const QString& path) const = 0;
    /// Creates the folder and its parents; true when it exists afterwards.
    virtual bool makeFolder(const QString& path) = 0;

    /// Takes the lock named by @p path, shared with other processes, waiting at most @p wait for another
    /// holder to let go. Null when the lock could not be had. A lock left by a process that died is taken
    /// over.
    virtual std::unique_ptr<FileLock> lock(const QString& path, std::chrono::milliseconds wait) = 0;
};

} // namespace zelvora
