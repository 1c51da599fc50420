// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "QtFileSystem.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

TEST(FileSystemTest, LockKeepsOthersOutUntilReleasedAndLeavesNothing)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"IPLIST.tmp.lock"_s);
    QtFileSystem files;

    // A 0ms wait allows one attempt; the second call waits 50ms and must still fail while held is
    // alive.
    auto held = files.lock(path, 0ms);
    ASSERT_TRUE(held);
    EXPECT_FALSE(files.lock(path, 50ms)) << "a second holder got in";
    // Releasing the handle frees the lock and also removes its file.
    held.reset();
    EXPECT_FALSE(QFile::exists(path));

    // A lock file whose holder died without letting go is no obstacle.
    QFile left(path);
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    // The empty leftover file is taken at once, and the returned handle, never stored, releases it
    // and removes the file at the end of the statement.
    EXPECT_TRUE(files.lock(path, 0ms));
    EXPECT_FALSE(QFile::exists(path));

    // No lock can be made in a folder that does not exist.
    EXPECT_FALSE(files.lock(folder.filePath(u"missing/x.lock"_s), 0ms));
}

} // namespace
