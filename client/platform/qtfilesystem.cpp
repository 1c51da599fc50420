// Zelvora2007 - IPv4 allocation browser
// FileSystem over QFile, QDir and QLockFile.
#include "qtfilesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace Zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Holds the lock for as long as the object lives: QLockFile lets go of a lock it holds when it is
// destroyed, so dropping the returned pointer unlocks.
class QtFileLock final : public FileLock
{
public:
    explicit QtFileLock(const QString& path)
        : m_lock(path)
    {
    }
    QLockFile m_lock;
};

} // namespace

bool QtFileSystem::exists(const QString& path) const
{
    // Only a regular file counts; a folder of that name gives false.
    return QFileInfo(path).isFile();
}

qint64 QtFileSystem::size(const QString& path) const
{
    const QFileInfo info(path);
    // -1 stands for a path that is missing or is a folder, so a file of 0 bytes is still told
    // apart.
    return info.isFile() ? info.size() : -1;
}

bool QtFileSystem::remove(const QString& path)
{
    // A path that is already gone counts as removed, so removing twice still succeeds.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

bool QtFileSystem::write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    // Closing flushes the buffered bytes, so a write that fails only on that flush shows up in
    // error() here and not in the byte count.
    return written && file.error() == QFileDevice::NoError;
}

std::optional<QByteArray> QtFileSystem::read(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // A read error gives nothing, never a short array.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QString QtFileSystem::programFolder() const
{
    return QCoreApplication::applicationDirPath();
}

QString QtFileSystem::cacheFolder() const
{
    // The program's own folder under the user's cache location; it is not created here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/Zelvora2007"_s;
}

bool QtFileSystem::isWritableFolder(const QString& path) const
{
    const QFileInfo info(path);
    return info.isDir() && info.isWritable();
}

bool QtFileSystem::makeFolder(const QString& path)
{
    // mkpath also makes every missing parent, and succeeds when the folder is already there.
    return QDir().mkpath(path);
}

std::unique_ptr<FileLock> QtFileSystem::lock(const QString& path, std::chrono::milliseconds wait)
{
    auto held = std::make_unique<QtFileLock>(path);
    // tryLock waits up to @p wait milliseconds; nullptr means someone else held the file all that
    // time.
    if (!held->m_lock.tryLock(int(wait.count())))
        return nullptr;
    return held;
}

} // namespace Zelvora
