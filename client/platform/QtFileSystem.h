// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// FileSystem over QFile, QDir and QLockFile.
#pragma once

#include "FileSystem.h"

namespace zelvora {

/// FileSystem over QFile, QDir, QStandardPaths and QLockFile.
class QtFileSystem : public FileSystem
{
public:
    // exists() and size() count only a regular file; a folder under the name gives false or -1.
    bool exists(const QString& path) const override;
    qint64 size(const QString& path) const override;
    // remove() is also true when nothing is under the name.
    bool remove(const QString& path) override;
    // write() overwrites the file in place and then cuts it to size, instead of emptying it first.
    bool write(const QString& path, const QByteArray& bytes) override;
    std::optional<QByteArray> read(const QString& path) const override;
    FileOutcome deleteFile(const QString& path) override;
    FileOutcome createFile(const QString& path, const QByteArray& bytes) override;
    FileOutcome checkReplaceable(const QString& path) const override;
    // replaceFile() syncs the source to disk before renaming it, and afterwards syncs the folder
    // that holds it.
    FileOutcome replaceFile(const QString& from, const QString& to) override;
    QString programFolder() const override;
    QString cacheFolder() const override;
    bool isWritableFolder(const QString& path) const override;
    bool makeFolder(const QString& path) override;
    // lock() uses flock(), retrying every 2 ms until the wait runs out.
    std::unique_ptr<FileLock> lock(const QString& path, std::chrono::milliseconds wait) override;
};

} // namespace zelvora
