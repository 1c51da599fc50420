// Zelvora2007 - IPv4 allocation browser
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
