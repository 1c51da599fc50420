// Zelvora2007 - IPv4 allocation browser
// FileSystem over QFile, QDir and QLockFile.
#include "QtFileSystem.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {

// An flock() on the lock file, which the kernel lets go of when the process ends, however it ends. The file
// is deleted while the lock is still held, so that nothing is left behind.
class FlockLock final : public FileLock
{
public:
    FlockLock(int fd, QByteArray path)
        : m_fd(fd)
        , m_path(std::move(path))
    {
    }
    ~FlockLock() override
    {
        ::unlink(m_path.constData());
        ::close(m_fd);
    }

private:
    int m_fd;
    QByteArray m_path;
};

bool sameFile(int fd, const QByteArray& path)
{
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

} // namespace

bool QtFileSystem::exists(const QString& path) const
{
    return QFileInfo(path).isFile();
}

qint64 QtFileSystem::size(const QString& path) const
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
}

bool QtFileSystem::remove(const QString& path)
{
    return !QFileInfo::exists(path) || QFile::remove(path);
}

bool QtFileSystem::write(const QString& path, const QByteArray& bytes)
{
    // Overwritten and then cut to size rather than emptied first: ext4 flushes a file that was emptied and
    // refilled to disk when it is closed, which costs more than everything else the spool file goes through.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.resize(bytes.size());
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

std::optional<QByteArray> QtFileSystem::read(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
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
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/Zelvora2007"_s;
}

bool QtFileSystem::isWritableFolder(const QString& path) const
{
    const QFileInfo info(path);
    return info.isDir() && info.isWritable();
}

bool QtFileSystem::makeFolder(const QString& path)
{
    return QDir().mkpath(path);
}

std::unique_ptr<FileLock> QtFileSystem::lock(const QString& path, std::chrono::milliseconds wait)
{
    // Not QLockFile: it syncs its file to disk on every lock, which costs more than the whole spool cycle.
    const QByteArray name = QFile::encodeName(path);
    const QDeadlineTimer deadline(wait);
    for (;;) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return nullptr;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before us deleted the file as it let go: lock the one that now bears the name.
            if (sameFile(fd, name))
                return std::make_unique<FlockLock>(fd, name);
            ::close(fd);
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK || deadline.hasExpired())
            return nullptr;
        QThread::msleep(2);
    }
}

} // namespace zelvora
