// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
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
#include <cstring>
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

FileOutcome fileOutcomeOf(int code)
{
    FileProblem problem = FileProblem::Other;
    switch (code) {
    case 0:
        return {};
    case ENOENT:
    case ENOTDIR:
        problem = FileProblem::NoFolder;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        problem = FileProblem::NoPermission;
        break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        problem = FileProblem::DiskFull;
        break;
    case EISDIR:
        problem = FileProblem::NotAFile;
        break;
    case EEXIST:
        problem = FileProblem::Exists;
        break;
    default:
        break;
    }
    return {problem, QString::fromLocal8Bit(std::strerror(code))};
}

FileOutcome QtFileSystem::deleteFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat entry;
    if (::lstat(name.constData(), &entry) != 0) // nothing there; making the new file says why the path is bad
        return errno == ENOENT || errno == ENOTDIR ? FileOutcome {} : fileOutcomeOf(errno);
    if (!S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode))
        return {FileProblem::NotAFile, {}};
    return ::unlink(name.constData()) == 0 ? FileOutcome {} : fileOutcomeOf(errno);
}

FileOutcome QtFileSystem::createFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fileOutcomeOf(errno);
    int error = 0;
    for (qsizetype done = 0; done < bytes.size() && !error;) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0)
            error = ENOSPC;
        else if (errno != EINTR)
            error = errno;
    }
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    return fileOutcomeOf(error);
}

FileOutcome QtFileSystem::checkReplaceable(const QString& path) const
{
    struct stat entry;
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileOutcome {} : fileOutcomeOf(errno); // nothing there
    if (!S_ISREG(entry.st_mode) && !S_ISLNK(entry.st_mode))
        return {FileProblem::NotAFile, {}};
    return {};
}

FileOutcome QtFileSystem::replaceFile(const QString& from, const QString& to)
{
    // rename() would put a file in the place of a pipe or device as well.
    if (FileOutcome replaceable = checkReplaceable(to); !replaceable.ok())
        return replaceable;
    const QByteArray source = QFile::encodeName(from);
    // On disk before it takes the name: after a crash the name holds the old file or the new one, not an
    // empty file that was renamed before its blocks were written.
    const int fd = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fileOutcomeOf(errno);
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (synced != 0 && synced != EINVAL)
        return fileOutcomeOf(synced);
    if (::rename(source.constData(), QFile::encodeName(to).constData()) != 0)
        return fileOutcomeOf(errno);
    // The new entry of the folder on disk too; a folder that cannot be synced is no reason to fail.
    const int folder = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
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
