// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// WriteExportFile on real files, read back by real readers: Python's csv module, mdbtools and mdb-reader.
#include "ExportFile.h"

#include "FakeViews.h"
#include "QtFileSystem.h"
#include "TestSupport.h"
#include "common/Gbk.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Table name that mdb-export, mdb-count and mdb-reader are asked for; the postgres schema from
// mdb-schema shows it lowercased, which is why the schema check searches for the lowercase form.
const std::string kTable = "Zelvora_导出的IP地址";

// Qt converts to UTF-8, the form the shell commands take and the external tools print, so results
// compare byte for byte.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// On failure, ASSERT_TRUE leaves only this void helper; the calling test keeps running.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Eight rows; the second has an empty text, the fifth a comma in a text and the seventh a double quote.
FakeRows eightRows()
{
    FakeRows rows;
    for (int i = 0; i < 8; ++i) {
        // The empty text is a null QString, so the Access checks can tell how an empty Zone2 is
        // stored.
        const QString zone2 = i == 1 ? QString()
            : i == 4                 ? u"Zenlayer_Inc,AS21859"_s
            : i == 6                 ? u"他说\"好\""_s
                                     : u"电信"_s;
        rows.addRow({QString::number(1001 + i), u"001.000.%1.000"_s.arg(i, 3, 10, QChar(u'0')),
                     u"001.000.%1.255"_s.arg(i, 3, 10, QChar(u'0')), u"中国 福建"_s, zone2});
    }
    return rows;
}

class ExportFileTest : public ::testing::Test
{
protected:
    // Every test gets its own temporary folder, so names like ip.csv never collide across tests.
    QString path(const QString& name) const { return m_folder.filePath(name); }
    std::optional<ExportFailure> write(const QString& name, bool all, ExportFormat format,
                                       const RowsView& rows)
    {
        // The format goes in as its int value; nullopt means success, hence the ASSERT_FALSE
        // checks on its result.
        return WriteExportFile(m_files, path(name), all, int(format), rows);
    }
    // External readers run with the test folder as their working directory.
    jettest::Outcome run(const std::string& command) { return jettest::run(command, m_scratch); }

    QTemporaryDir m_folder;
    // This must stay declared after m_folder, because its initializer reads m_folder.path() and
    // members initialize in declaration order.
    std::filesystem::path m_scratch = m_folder.path().toStdString();
    QtFileSystem m_files;
};

TEST_F(ExportFileTest, CsvHoldsTheChosenRowsAndAReaderSeesFiveFieldsOnEachLine)
{
    FakeRows rows = eightRows();
    // selected and written both hold list positions, not IDs; written is in file order.
    const struct
    {
        const char* name;
        bool all;
        QSet<int> selected;
        std::vector<int> written; // list positions
    } cases[] = {
        {"selected 3 and 7", false, {2, 6}, {2, 6}},
        {"nothing selected", false, {}, {}},
        {"all, whatever the selection", true, {5}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    // Every case writes the same ip.csv, so each case after the first also replaces the file the
    // previous one left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rows.selected = c.selected;
        ASSERT_FALSE(write(u"ip.csv"_s, c.all, ExportFormat::Csv, rows));

        // The bytes: GBK without a byte-order mark, CR LF after every line, quotes only where needed.
        QString expected = u"序号,开始IP地址,结束IP地址,国家/省/直辖市,城市/区县/组织\r\n"_s;
        // Only Zone2 is quoted here because it is the only column in these rows that holds a comma
        // or a quote; 他说"好" becomes "他说""好""".
        for (int i : c.written) {
            const IPListRow& r = rows.rows[i];
            QString zone2 = r.Zone2;
            if (zone2.contains(u',') || zone2.contains(u'"'))
                zone2 = u'"' + QString(zone2).replace(u"\""_s, u"\"\""_s) + u'"';
            expected += QStringList {r.ID, r.StartIP, r.EndIP, r.Zone1, zone2}.join(u',') + u"\r\n"_s;
        }
        const QByteArray bytes = readFile(path(u"ip.csv"_s));
        // The CSV bytes must equal the GBK encoding of the expected text, which excludes a
        // byte-order mark and any line ending but CR LF.
        EXPECT_EQ(bytes, QByteArray::fromStdString(common::utf16ToGbk(expected.toStdU16String())));

        // A real CSV reader gets the texts back, five on every line.
        const jettest::Outcome read
            = run("python3 -c "
                  + jettest::quote("import csv, json, sys\n"
                                   "with open(sys.argv[1], encoding='gbk', newline='') as f:\n"
                                   "    for row in csv.reader(f): print(json.dumps(row, ensure_ascii=False))")
                  + " " + jettest::quote(utf8(path(u"ip.csv"_s))));
        // A nonzero status means Python could not decode or parse the file; its stderr is shown.
        ASSERT_EQ(read.status, 0) << read.err;
        const auto lines = jettest::lines(read.out);
        // One header line plus one line per written row; for nothing selected, only the header.
        ASSERT_EQ(lines.size(), c.written.size() + 1);
        EXPECT_EQ(lines[0], R"(["序号", "开始IP地址", "结束IP地址", "国家/省/直辖市", "城市/区县/组织"])");
        for (std::size_t k = 0; k < c.written.size(); ++k) {
            const IPListRow& r = rows.rows[c.written[k]];
            // json.dumps with ensure_ascii=False leaves the Chinese as it is, so escaping the
            // double quote is the only change needed; the empty Zone2 comes back as "".
            QString json;
            for (const QString& text : {r.ID, r.StartIP, r.EndIP, r.Zone1, r.Zone2})
                json += (json.isEmpty() ? u"["_s : u", "_s) + u'"' + QString(text).replace(u"\""_s, u"\\\""_s)
                    + u'"';
            EXPECT_EQ(lines[k + 1], utf8(json + u']'));
        }
    }
}

TEST_F(ExportFileTest, AccessHoldsTheTableWithRunningNumbersForTheChosenRows)
{
    FakeRows rows = eightRows();
    // The selection is an unordered set, yet the records come out in list order 1, 2, 6 (IDs 1002,
    // 1003, 1007) with running IDs 1 to 3.
    rows.selected = {2, 6, 1};
    ASSERT_FALSE(write(u"ip.mdb"_s, false, ExportFormat::Access, rows));
    const std::string file = jettest::quote(utf8(path(u"ip.mdb"_s)));

    // The postgres dialect prints identifiers in lowercase, so the checks below look for "id"
    // rather than "ID".
    const std::string schema = run("mdb-schema --indexes " + file + " postgres").out;
    EXPECT_NE(schema.find("\"zelvora_导出的ip地址\""), std::string::npos) << schema;
    EXPECT_NE(schema.find("PRIMARY KEY (\"id\")"), std::string::npos) << schema;
    // mdb-export prints NULL for the empty Zone2 of ID 1002, the same as for a real Null; only the
    // mdb-reader check below shows it is an empty text.
    EXPECT_EQ(run("mdb-export -0 NULL -d '|' -Q " + file + " " + jettest::quote(kTable)).out,
              "ID|序号|开始IP地址|结束IP地址|国家/省/直辖市|城市/区县/组织\n"
              "1|1002|001.000.001.000|001.000.001.255|中国 福建|NULL\n"
              "2|1003|001.000.002.000|001.000.002.255|中国 福建|电信\n"
              "3|1007|001.000.006.000|001.000.006.255|中国 福建|他说\"好\"\n");

    // mdb-reader tells the empty text from a Null.
    const jettest::Outcome reader = jettest::mdbReader(path(u"ip.mdb"_s).toStdString(), m_scratch);
    ASSERT_EQ(reader.status, 0) << reader.err;
    const auto lines = jettest::lines(reader.out);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "TABLE " + jettest::json(kTable) + " rows=3");
    EXPECT_EQ(lines[7], R"(ROW [1,1002,"001.000.001.000","001.000.001.255","中国 福建",""])");

    // Nothing selected: the table without records.
    rows.selected.clear();
    // Writing again over the existing ip.mdb with nothing selected must still produce the table,
    // with zero records.
    ASSERT_FALSE(write(u"ip.mdb"_s, false, ExportFormat::Access, rows));
    EXPECT_EQ(run("mdb-count " + file + " " + jettest::quote(kTable)).out, "0\n");
}

TEST_F(ExportFileTest, BulkResultsLeaveWithTheAskedLineInBothFormats)
{
    FakeRows rows;
    // Bulk rows carry a sixth text, the queried address, which adds the 查询的IP地址 column in both
    // formats.
    rows.addRow({u"1"_s, u"1.0.1.0"_s, u"1.0.3.255"_s, u"中国 福建"_s, u"电信"_s, u"1.0.2.9"_s});
    // A queried text that is not an address, with a comma and a quote, and no end address; the CSV
    // must quote it and return an empty field.
    rows.addRow({u"2"_s, u"a,\"b"_s, {}, u"不是IP地址"_s, {}, u"a,\"b"_s});
    rows.addRow({u"3"_s, u"2001:db8::"_s, u"2001:db8::ffff"_s, u"保留地址"_s, {}, u"2001:DB8::1"_s});
    ASSERT_FALSE(write(u"bulk.csv"_s, true, ExportFormat::Csv, rows));
    const jettest::Outcome read
        = run("python3 -c "
              + jettest::quote("import csv, json, sys\n"
                               "with open(sys.argv[1], encoding='gbk', newline='') as f:\n"
                               "    for row in csv.reader(f): print(json.dumps(row, ensure_ascii=False))")
              + " " + jettest::quote(utf8(path(u"bulk.csv"_s))));
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(
        jettest::lines(read.out),
        (std::vector<std::string> {
            R"(["序号", "开始IP地址", "结束IP地址", "国家/省/直辖市", "城市/区县/组织", "查询的IP地址"])",
            R"(["1", "1.0.1.0", "1.0.3.255", "中国 福建", "电信", "1.0.2.9"])",
            R"(["2", "a,\"b", "", "不是IP地址", "", "a,\"b"])",
            R"(["3", "2001:db8::", "2001:db8::ffff", "保留地址", "", "2001:DB8::1"])",
        }));

    // The same table, key and index as a page's, with one text field more.
    rows.selected = {0, 2};
    // Positions 0 and 2 are IDs 1 and 3; the empty Zone2 of ID 3 shows as NULL in mdb-export.
    ASSERT_FALSE(write(u"bulk.mdb"_s, false, ExportFormat::Access, rows));
    const std::string file = jettest::quote(utf8(path(u"bulk.mdb"_s)));
    const std::string schema = run("mdb-schema --indexes " + file + " postgres").out;
    EXPECT_NE(schema.find("PRIMARY KEY (\"id\")"), std::string::npos) << schema;
    EXPECT_EQ(run("mdb-export -0 NULL -d '|' -Q " + file + " " + jettest::quote(kTable)).out,
              "ID|序号|开始IP地址|结束IP地址|国家/省/直辖市|城市/区县/组织|查询的IP地址\n"
              "1|1|1.0.1.0|1.0.3.255|中国 福建|电信|1.0.2.9\n"
              "2|3|2001:db8::|2001:db8::ffff|保留地址|NULL|2001:DB8::1\n");
}

// A full disk, made with a limit on the size of the files this process writes.
class FileSizeLimit
{
public:
    // Only the soft limit is lowered. SIGXFSZ is ignored so that writing past the limit fails with
    // EFBIG instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit and the handler apply to the whole process, so both are restored before the next
    // case writes anything.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old {};
    void (*m_handler)(int);
};

// Real files, with the failures the platform will not make for a test run as root put in by hand.
class FaultyFiles final : public QtFileSystem
{
public:
    // A nonzero error short-circuits to the outcome for that errno without touching the disk; zero
    // passes the call to the real file system.
    FileOutcome createFile(const QString& path, const QByteArray& bytes) override
    {
        return createError ? fileOutcomeOf(createError) : QtFileSystem::createFile(path, bytes);
    }
    FileOutcome replaceFile(const QString& from, const QString& to) override
    {
        return replaceError ? fileOutcomeOf(replaceError) : QtFileSystem::replaceFile(from, to);
    }

    int createError = 0; // an errno value, 0 for none
    int replaceError = 0;
};

// What goes wrong in one export.
struct Fault
{
    int createError = 0, replaceError = 0; // errno values for FaultyFiles
    rlim_t sizeLimit = 0; // on the files written, bytes; 0 for none
    // 1004 and 1006 are the IDs at list positions 3 and 5 of the thousand rows the failure test
    // builds.
    QString zone1Of1004, idOf1006; // in place of the row's own texts when set

    static Fault onCreate(int error)
    {
        // Each factory sets exactly one fault and leaves all other members at their none value.
        return make([&](Fault& f) { f.createError = error; });
    }
    static Fault onReplace(int error)
    {
        return make([&](Fault& f) { f.replaceError = error; });
    }
    static Fault fullAt(rlim_t bytes)
    {
        return make([&](Fault& f) { f.sizeLimit = bytes; });
    }
    static Fault zone1(const QString& text)
    {
        return make([&](Fault& f) { f.zone1Of1004 = text; });
    }
    static Fault id(const QString& text)
    {
        return make([&](Fault& f) { f.idOf1006 = text; });
    }
    template<typename Set> static Fault make(Set set)
    {
        Fault f;
        set(f);
        return f;
    }
};

// Every name in the folder, hidden ones included, with the bytes of each file.
QMap<QString, QByteArray> folderContents(const QString& folder)
{
    // Entries that are not regular files, such as the taken folder and the pipe, are recorded as
    // "<other>", so the pipe is never opened for reading.
    QMap<QString, QByteArray> contents;
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        contents.insert(entry.fileName(),
                        entry.isFile() ? readFile(entry.filePath()) : QByteArray("<other>"));
    return contents;
}

TEST_F(ExportFileTest, AFailureLeavesNothingBehindKeepsTheOldFileAndSaysWhy)
{
    QDir(m_folder.path()).mkdir(u"taken"_s);
    // The pipe and the taken folder exist under export names, so the old name cannot be deleted
    // and replaced.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"pipe"_s)).constData(), 0644), 0);
    writeFile(path(u"plain.txt"_s), "text");
    // These two older files must survive every failing case byte for byte.
    writeFile(path(u"ip.csv"_s), "an older csv file");
    writeFile(path(u"ip.mdb"_s), "an older mdb file");
    const QString permission = u"IP地址导出失败，没有对此目录的写入权限。\n"_s;
    const QString failed = u"IP地址导出失败。\n"_s;
    // Reasons come from fileOutcomeOf itself, so the test does not depend on the platform's
    // wording of an errno.
    const QString tooBig = fileOutcomeOf(EFBIG).reason;
    const QString denied = fileOutcomeOf(EACCES).reason;
    const struct
    {
        const char* name;
        QString file;
        ExportFormat format;
        Fault fault;
        ExportFailure::Step step;
        QString message;
    } cases[] = {
        {"a folder under the name",
         u"taken"_s,
         ExportFormat::Csv,
         {},
         ExportFailure::Step::DeleteOld,
         failed + u"“%1”不是普通文件，不能被替换。"_s.arg(path(u"taken"_s))},
        {"a pipe under the name",
         u"pipe"_s,
         ExportFormat::Access,
         {},
         ExportFailure::Step::DeleteOld,
         failed + u"“%1”不是普通文件，不能被替换。"_s.arg(path(u"pipe"_s))},
        {"a missing folder",
         u"missing/ip.csv"_s,
         ExportFormat::Csv,
         {},
         ExportFailure::Step::Create,
         failed + u"文件夹“%1”不存在。"_s.arg(path(u"missing"_s))},
        {"a file where a folder should be",
         u"plain.txt/ip.mdb"_s,
         ExportFormat::Access,
         {},
         ExportFailure::Step::Create,
         failed + u"文件夹“%1”不存在。"_s.arg(path(u"plain.txt"_s))},
        {"no right to make a file", u"ip.csv"_s, ExportFormat::Csv, Fault::onCreate(EACCES),
         ExportFailure::Step::Create,
         permission + u"没有在文件夹“%1”中新建文件的权限（%2）。"_s.arg(m_folder.path(), denied)},
        {"a text too long for its field", u"ip.mdb"_s, ExportFormat::Access,
         Fault::zone1(QString(256, u'区')), ExportFailure::Step::Value,
         failed
             + u"序号为 1004 的行的“国家/省/直辖市”有 256 个字符，超过了 Access 数据库字段的 255 个字符。"_s},
        {"an ID that is no number", u"ip.mdb"_s, ExportFormat::Access, Fault::id(u"第六"_s),
         ExportFailure::Step::Value,
         failed + u"“序号”列的“第六”不是数字，不能存入 Access 数据库的数字字段。"_s},
        {"a full disk, CSV", u"ip.csv"_s, ExportFormat::Csv, Fault::fullAt(16384), ExportFailure::Step::Write,
         failed + u"磁盘空间已满，文件“%1”未能写完（%2）。"_s.arg(path(u"ip.csv"_s), tooBig)},
        {"a full disk, Access", u"ip.mdb"_s, ExportFormat::Access, Fault::fullAt(16384),
         ExportFailure::Step::Write,
         failed + u"磁盘空间已满，文件“%1”未能写完（%2）。"_s.arg(path(u"ip.mdb"_s), tooBig)},
        {"the name refused to the new file", u"ip.csv"_s, ExportFormat::Csv, Fault::onReplace(EACCES),
         ExportFailure::Step::Replace,
         permission + u"写好的新文件无法替换“%1”（%2）。"_s.arg(path(u"ip.csv"_s), denied)},
        {"a failure of no known kind", u"ip.mdb"_s, ExportFormat::Access, Fault::onReplace(EXDEV),
         ExportFailure::Step::Replace,
         permission
             + u"写好的新文件无法替换“%1”（%2）。"_s.arg(path(u"ip.mdb"_s), fileOutcomeOf(EXDEV).reason)},
    };
    // The snapshot is taken once, after the setup above; every case must leave the folder exactly
    // like this.
    const QMap<QString, QByteArray> before = folderContents(m_folder.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRows rows;
        for (int i = 0; i < 1000; ++i)
            rows.addRow({QString::number(1001 + i), u"001.000.000.000"_s, u"001.000.000.255"_s, u"中国"_s,
                         u"电信"_s});
        // 256 copies of 区 is one character past the 255-character Access field named in the
        // expected message.
        if (!c.fault.zone1Of1004.isEmpty())
            rows.rows[3].Zone1 = c.fault.zone1Of1004;
        if (!c.fault.idOf1006.isEmpty())
            rows.rows[5].ID = c.fault.idOf1006;
        FaultyFiles files;
        files.createError = c.fault.createError;
        files.replaceError = c.fault.replaceError;
        std::optional<ExportFailure> failure;
        {
            std::optional<FileSizeLimit> limit;
            if (c.fault.sizeLimit)
                limit.emplace(c.fault.sizeLimit);
            failure = WriteExportFile(files, path(c.file), true, int(c.format), rows);
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, c.step);
        EXPECT_EQ(failureMessage(*failure), c.message);
        // No half-written file, under any name, and every file that was there is whole.
        EXPECT_EQ(folderContents(m_folder.path()), before);
    }
}

TEST_F(ExportFileTest, TheNewFileTakesTheNameWithTheRightsOfANewFile)
{
    FakeRows rows = eightRows();
    // A read-only file under the name, and a link to a file elsewhere: both are replaced, what the link
    // pointed to is not touched.
    writeFile(path(u"old.csv"_s), "an older file");
    // Owner-read only: the export must still replace it, and the new file must not inherit these
    // rights.
    QFile::setPermissions(path(u"old.csv"_s), QFileDevice::ReadOwner);
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath(u"target.csv"_s), "kept");
    ASSERT_TRUE(QFile::link(elsewhere.filePath(u"target.csv"_s), path(u"link.csv"_s)));
    // umask can only be read by setting it, so it is set to zero and at once put back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (const QString& name : {u"old.csv"_s, u"link.csv"_s, u"new.mdb"_s}) {
        SCOPED_TRACE(utf8(name));
        ASSERT_FALSE(
            write(name, true, name.endsWith(u".mdb"_s) ? ExportFormat::Access : ExportFormat::Csv, rows));
        struct stat made;
        // lstat does not follow links, so a link still standing under link.csv would fail the
        // regular-file check.
        ASSERT_EQ(::lstat(QFile::encodeName(path(name)).constData(), &made), 0);
        EXPECT_TRUE(S_ISREG(made.st_mode));
        // For example, with umask 022 the new file must be 0644, whatever mode the file it
        // replaced had.
        EXPECT_EQ(made.st_mode & 0777, 0666 & ~mask);
    }
    // The read-only file now holds the export, starting with the GBK header.
    EXPECT_TRUE(
        readFile(path(u"old.csv"_s)).startsWith(QByteArray::fromStdString(common::utf16ToGbk(u"序号,"))));
    EXPECT_EQ(readFile(elsewhere.filePath(u"target.csv"_s)), "kept");
    // Sorted by name, these three are the only entries, so no temporary file is left behind.
    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList {u"link.csv"_s, u"new.mdb"_s, u"old.csv"_s}));
}

} // namespace
