// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "ReplySpool.h"

#include "Fakes.h"
#include "QtFileSystem.h"
#include "QtHttpTransfer.h"
#include "ScriptedHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using Reply = ScriptedHttpServer::Reply;

namespace {

// The fixture wires a local scripted HTTP server, a real transfer with a 300 ms timeout and a
// ReplySpool writing into a fresh temporary folder. The lock wait is cut to 200 ms so a test that
// meets a held lock fails quickly.
class ReplySpoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every path below lives in this folder, so nothing can run without it.
        ASSERT_TRUE(m_folder.isValid());
        m_spool.setLockWait(200ms);
    }
    QString spoolPath() const { return m_folder.filePath(kIPListSpool); }
    // Hidden files are included so a leftover lock or spool file of any name shows up.
    QStringList filesLeft() const { return QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden); }
    std::optional<QStringList> fetch()
    {
        return m_spool.FetchReplyLines(m_server.root(), m_transfer, kIPListSpool);
    }

    ScriptedHttpServer m_server;
    QtHttpTransfer m_transfer {300ms};
    QtFileSystem m_files;
    QTemporaryDir m_folder;
    // m_spool is declared after m_files and m_folder, so both exist when it is built from them;
    // the folder is given with a trailing separator, the form chooseSpoolFolder returns.
    ReplySpool m_spool {m_files, m_folder.path() + QDir::separator()};
};

struct LinesCase
{
    QByteArray body;
    QStringList lines;
};

// The body goes into the spool file and comes back as lines. "\r\n" and a lone "\r" each act as
// two breaks, so an empty line sits between two lines, while "\n" is one break; "A\n\r\nB"
// therefore gives A, two empty lines, B. The rows with breaks at either end pin how those are kept
// or dropped.
TEST_F(ReplySpoolTest, NormalisesLineBreaksThroughTheSpoolFile)
{
    const QString e; // an empty line
    const LinesCase cases[] = {
        {"A\r\nB\r\nC\r\n", {"A", e, "B", e, "C"}},
        {"A\r\nB\r\nC", {"A", e, "B", e, "C"}},
        {"A\rB\rC\r", {"A", e, "B", e, "C"}},
        {"A\nB\nC", {"A", "B", "C"}},
        {"A\nB\nC\n", {"A", "B", "C", e}},
        {"\r\n\r\nA\r\nB", {"A", e, "B"}},
        {"A\r\n\r\nB", {"A", e, e, e, "B"}},
        {"A\r\nB\r\n\r\n", {"A", e, "B", e, e}},
        {"A\n\r\nB", {"A", e, e, "B"}},
        {"\r\n", {e}},
        {"  ", {"  "}},
        // The bytes are GBK: 北京 comes back as text.
        {"\xb1\xb1\xbe\xa9*1\r\n", {u"北京*1"_s}},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        m_server.setBody(c.body);
        // Each case also checks that reading removes the spool file.
        EXPECT_EQ(fetch(), c.lines);
        EXPECT_EQ(filesLeft(), QStringList());
    }
}

// A 200 reply with an empty body, the Silent and Close replies, and a connection to a closed port
// all make the fetch fail, and none of them leaves a spool file.
TEST_F(ReplySpoolTest, FailsWithoutABodyAndLeavesNoSpoolFile)
{
    const Reply replies[]
        = {{Reply::Kind::Answer, "", 200}, {Reply::Kind::Silent, "", 200}, {Reply::Kind::Close, "", 200}};
    for (const Reply& reply : replies) {
        m_server.setReply(reply);
        EXPECT_FALSE(fetch());
        EXPECT_EQ(filesLeft(), QStringList());
    }
    const QString refused = u"http://127.0.0.1:%1/"_s.arg(ScriptedHttpServer::closedPort());
    EXPECT_FALSE(m_spool.FetchReplyLines(refused, m_transfer, kIPListSpool));
    EXPECT_EQ(filesLeft(), QStringList());
}

// A spool file with no lock held on it is overwritten; its old content never appears in the lines.
TEST_F(ReplySpoolTest, ReplacesASpoolFileLeftByAKilledRun)
{
    QFile left(spoolPath());
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write("[9-9-9-9]\r\nleft over from an earlier run\r\n");
    left.close();

    m_server.setBody("A\r\nB");
    EXPECT_EQ(fetch(), QStringList({"A", "", "B"}));
    EXPECT_EQ(filesLeft(), QStringList());
}

TEST_F(ReplySpoolTest, FailsWhenTheSpoolFileCannotBeWritten)
{
    // The "missing" folder is never created, so the spool file cannot be written and the fetch
    // fails.
    ReplySpool nowhere(m_files, m_folder.filePath(u"missing"_s) + QDir::separator());
    m_server.setBody("A\r\nB");
    EXPECT_FALSE(nowhere.FetchReplyLines(m_server.root(), m_transfer, kIPListSpool));
}

// Another copy of the program spools under the same name: its file is neither read nor touched.
TEST_F(ReplySpoolTest, KeepsOutOfASpoolFileThatAnotherCopyHolds)
{
    QtFileSystem otherCopy;
    // Holding the ".lock" file through a second QtFileSystem plays another running copy; the zero
    // wait makes the lock attempt succeed only if the lock is free at once.
    auto theirLock = otherCopy.lock(spoolPath() + u".lock"_s, 0ms);
    ASSERT_TRUE(theirLock);
    QFile theirs(spoolPath());
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("their reply");
    theirs.close();

    m_server.setBody("our reply");
    // With the lock held the fetch fails after the 200 ms wait set in SetUp, and the other copy's
    // file keeps its bytes.
    EXPECT_FALSE(fetch());
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), QByteArray("their reply"));
    theirs.close();

    // Once the lock is released and their file removed, the next fetch spools normally and cleans
    // up after itself.
    theirLock.reset();
    QFile::remove(spoolPath());
    EXPECT_EQ(fetch(), QStringList({"our reply"}));
    EXPECT_EQ(filesLeft(), QStringList());
}

// An installed program's folder is read-only: the spool files go to the user's cache folder instead.
TEST(SpoolFolderTest, IsTheProgramFolderWhenWritableElseTheCacheFolder)
{
    // The fake calls only the cache folder writable, so the program folder is passed over and the
    // cache folder is chosen and created on the way.
    struct Files : QtFileSystem
    {
        QString programFolder() const override { return program; }
        QString cacheFolder() const override { return cache; }
        bool isWritableFolder(const QString& path) const override { return path == cache; }
        QString program, cache;
    } files;
    QTemporaryDir root;
    files.program = root.filePath(u"bin"_s);
    files.cache = root.filePath(u"cache/Zelvora2007"_s);

    EXPECT_EQ(chooseSpoolFolder(files), files.cache + QDir::separator());
    EXPECT_TRUE(QFileInfo(files.cache).isDir());

    // With the real file system the program folder is expected, which holds only when the folder
    // the tests run from is writable.
    QtFileSystem real;
    EXPECT_EQ(chooseSpoolFolder(real), QDir::toNativeSeparators(real.programFolder()) + QDir::separator());
}

// Root can write /usr/bin; an installed copy still spools to the cache folder, a copy in a build or an
// unpacked folder beside it to its own folder.
TEST(SpoolFolderTest, InstalledProgramSpoolsToTheCacheFolderEvenWhereItCouldWrite)
{
    // isWritableFolder is left as the real check here, so the created usr/bin counts as writable.
    struct Files : QtFileSystem
    {
        QString programFolder() const override { return program; }
        QString cacheFolder() const override { return cache; }
        QString program, cache;
    } files;
    QTemporaryDir root;
    files.program = root.filePath(u"usr/bin"_s);
    files.cache = root.filePath(u"cache/Zelvora2007"_s);
    QDir().mkpath(files.program);
    // The marker path is relative to the program folder; a file there marks an installed copy.
    const QString marker = u"../share/applications/zelvora.desktop"_s;

    // Before the marker exists the writable program folder is chosen; once it is created the cache
    // folder wins even though usr/bin is still writable.
    EXPECT_EQ(chooseSpoolFolder(files, marker), QDir::toNativeSeparators(files.program) + QDir::separator());
    QDir().mkpath(root.filePath(u"usr/share/applications"_s));
    QFile(root.filePath(u"usr/share/applications/zelvora.desktop"_s)).open(QIODevice::WriteOnly);
    EXPECT_EQ(chooseSpoolFolder(files, marker), QDir::toNativeSeparators(files.cache) + QDir::separator());
}

} // namespace
