// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// Export, copy and select all from the real window's menus, context menu and keys, offscreen.
#include "FormWidgets.h"
#include "ProgramSettings.h"
#include "WindowScene.h"
#include "common/Gbk.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// This is the warning's first line; the reason follows after a line break.
const QString kFailed = u"IP地址导出失败。"_s;

// With OnInvalid::Replace, bad bytes are replaced instead of failing, and the result is
// dereferenced without a check.
QString fromGbk(const QByteArray& bytes)
{
    return QString::fromStdU16String(*common::gbkToUtf16(
        std::string_view(bytes.constData(), size_t(bytes.size())), common::OnInvalid::Replace));
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// A file that cannot be opened reads as empty, so a missing file simply fails the comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Three rows sit in the real window built around a fake transfer: row 12 has an empty last column
// and row 13 one holding a comma, so CSV quoting shows.
class ExportCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scene.rows.addRow({u"11"_s, u"001.000.001.000"_s, u"001.000.003.255"_s, u"中国 福建"_s, u"电信"_s});
        m_scene.rows.addRow({u"12"_s, u"001.000.004.000"_s, u"001.000.007.255"_s, u"澳大利亚"_s, u""_s});
        m_scene.rows.addRow({u"13"_s, u"001.000.008.000"_s, u"001.000.015.255"_s, u"日本 东京都"_s,
                             u"Zenlayer_Inc,AS21859"_s});
        m_scene.session.availability().tick();
    }

    // Commands are found by object name; the result is null when no action has that name.
    QAction* item(const QString& name) { return m_scene.window.findChild<QAction*>(name); }
    // Replaces the selection with whole rows at the given indexes; an empty list clears it, and
    // the current index is left as it was.
    void select(std::initializer_list<int> rows)
    {
        QItemSelectionModel* selection = m_scene.rows.widget()->selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(m_scene.rows.widget()->model()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QString path(const QString& name) const { return m_scene.folder.filePath(name); }

    FakeTransfer m_transfer;
    WindowScene m_scene {m_transfer};
};

// The menu items and the context items (m_r_1_1, m_r_1_2) ask with the same Chinese title in
// either caption language. They offer CSV then Access with CSV preselected and write GBK CSV with
// CRLF lines, quoting the field that holds a comma. Selected rows 0 and 2 give rows 11 and 13, and
// the "all" items write every row.
TEST_F(ExportCommandTest, EachItemAsksForItsScopeAndReportsTheFileItWrote)
{
    const QString header = u"序号,开始IP地址,结束IP地址,国家/省/直辖市,城市/区县/组织\r\n"_s;
    const QString row11 = u"11,001.000.001.000,001.000.003.255,中国 福建,电信\r\n"_s;
    const QString row12 = u"12,001.000.004.000,001.000.007.255,澳大利亚,\r\n"_s;
    const QString row13 = u"13,001.000.008.000,001.000.015.255,日本 东京都,\"Zenlayer_Inc,AS21859\"\r\n"_s;
    const struct
    {
        const char* item;
        CaptionLanguage language;
        QString title;
        QString file;
    } cases[] = {
        {"m_file_outputsel", CaptionLanguage::Chinese, u"导出被选定的IP地址"_s, header + row11 + row13},
        {"m_r_1_1", CaptionLanguage::English, u"导出被选定的IP地址"_s, header + row11 + row13},
        {"m_file_outputall", CaptionLanguage::English, u"导出所有显示的IP地址"_s,
         header + row11 + row12 + row13},
        {"m_r_1_2", CaptionLanguage::Chinese, u"导出所有显示的IP地址"_s, header + row11 + row12 + row13},
    };
    QDir(m_scene.folder.path()).mkdir(u"导出文件"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        m_scene.window.applyCaptionSet(c.language);
        select({0, 2});
        // A file of the name is there already: the dialog asked, the export replaces it.
        const QString chosen = path(u"导出文件/ip.csv"_s);
        QFile old(chosen);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100'000, 'x'));
        old.close();
        m_scene.saveDialog.asked.clear();
        m_scene.messages.shown.clear();
        // The type index is 1-based: 1 picks the first entry, CSV.
        m_scene.saveDialog.answer = SaveDialog::Choice {chosen, 1};

        item(QLatin1String(c.item))->trigger();

        ASSERT_EQ(m_scene.saveDialog.asked.size(), 1u);
        const SaveDialog::Request& asked = m_scene.saveDialog.asked[0];
        EXPECT_EQ(asked.title, c.title);
        ASSERT_EQ(asked.types.size(), 2);
        EXPECT_EQ(asked.types[0].description, u"CSV (逗号分隔符) (*.csv)"_s);
        EXPECT_EQ(asked.types[0].pattern, u"*.csv"_s);
        EXPECT_EQ(asked.types[1].description, u"Access 2000 数据库 (*.mdb)"_s);
        EXPECT_EQ(asked.types[1].pattern, u"*.mdb"_s);
        EXPECT_EQ(asked.typeIndex, 1);
        EXPECT_EQ(asked.name, QString());
        EXPECT_EQ(asked.defaultSuffix, u"csv"_s);

        const QByteArray written = readFile(chosen);
        EXPECT_EQ(fromGbk(written), c.file);
        // A byte-for-byte check that the file is GBK, not merely text that decodes.
        EXPECT_EQ(written, QByteArray::fromStdString(common::utf16ToGbk(c.file.toStdU16String())));
        ASSERT_EQ(m_scene.messages.shown.size(), 1u);
        EXPECT_EQ(m_scene.messages.shown[0].title, m_scene.window.windowCaption());
        // The path as chosen, not in upper case: that would name another file here.
        EXPECT_EQ(m_scene.messages.shown[0].text, u"IP地址被成功导出到文件“"_s + chosen + u"”中。"_s);
        EXPECT_EQ(m_scene.messages.shown[0].icon, MessageBox::Icon::Information);
    }
}

// A reset answer cancels the dialog: no message, the old file keeps its bytes and no file is
// added.
TEST_F(ExportCommandTest, CancelTouchesNothing)
{
    const QString kept = path(u"kept.csv"_s);
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();
    m_scene.saveDialog.answer.reset();
    item(u"m_file_outputall"_s)->trigger();
    EXPECT_EQ(m_scene.saveDialog.asked.size(), 1u);
    EXPECT_TRUE(m_scene.messages.shown.empty());
    EXPECT_EQ(readFile(kept), "old");
    EXPECT_EQ(QDir(m_scene.folder.path()).entryList(QDir::Files), QStringList {u"kept.csv"_s});
}

// The chosen type decides the format: type 2 writes a file starting with the 19 bytes of
// jetSignature even under a .csv name, and type 1 writes CSV under an .mdb name.
TEST_F(ExportCommandTest, TheChosenTypeDecidesTheFormatWhateverTheName)
{
    const QByteArray jetSignature("\x00\x01\x00\x00Standard Jet DB", 19);
    m_scene.saveDialog.answer = SaveDialog::Choice {path(u"really.csv"_s), 2};
    item(u"m_file_outputall"_s)->trigger();
    EXPECT_TRUE(readFile(path(u"really.csv"_s)).startsWith(jetSignature));

    m_scene.saveDialog.answer = SaveDialog::Choice {path(u"really.mdb"_s), 1};
    item(u"m_file_outputall"_s)->trigger();
    EXPECT_TRUE(fromGbk(readFile(path(u"really.mdb"_s))).startsWith(u"序号,开始IP地址,"_s));

    ASSERT_EQ(m_scene.messages.shown.size(), 2u);
    for (const auto& shown : m_scene.messages.shown)
        EXPECT_EQ(shown.icon, MessageBox::Icon::Information);
}

// For a missing folder the warning names that folder on a second line, and no file is created.
TEST_F(ExportCommandTest, AFailureSaysWhyUnderTheWarning)
{
    m_scene.window.applyCaptionSet(CaptionLanguage::English);
    const QString missing = path(u"no such folder/ip.csv"_s);
    m_scene.saveDialog.answer = SaveDialog::Choice {missing, 1};
    item(u"m_r_1_2"_s)->trigger();
    ASSERT_EQ(m_scene.messages.shown.size(), 1u);
    EXPECT_EQ(m_scene.messages.shown[0].title, m_scene.window.windowCaption());
    EXPECT_EQ(m_scene.messages.shown[0].text,
              kFailed + u"\n文件夹“"_s + path(u"no such folder"_s) + u"”不存在。"_s);
    EXPECT_EQ(m_scene.messages.shown[0].icon, MessageBox::Icon::Warning);
    EXPECT_FALSE(QFile::exists(missing));
}

// The dialog starts from ExportFolder and ExportType in the settings. A type outside 1 to 2, or
// not a number, falls back to 1 (CSV), while a stored folder is passed on as it is.
TEST_F(ExportCommandTest, TheDialogOpensWhereTheLastExportWentWithItsType)
{
    // Nothing kept, or a type that is none of the list's: no folder (the dialog's own default) and CSV.
    const struct
    {
        const char* name;
        std::optional<QString> folder, type;
        QString askedFolder;
        int askedType;
    } cases[] = {
        {"nothing kept", std::nullopt, std::nullopt, QString(), 1},
        {"a type past the list", u"/nowhere"_s, u"3"_s, u"/nowhere"_s, 1},
        {"a type that is no number", std::nullopt, u"2x"_s, QString(), 1},
        {"a type of 0", std::nullopt, u"0"_s, QString(), 1},
        {"both kept", u"/data/导出"_s, u"2"_s, u"/data/导出"_s, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so each case starts from only its own settings.
        m_scene.settings.values.clear();
        if (c.folder)
            m_scene.settings.values.insert(SettingKey::ExportFolder, *c.folder);
        if (c.type)
            m_scene.settings.values.insert(SettingKey::ExportType, *c.type);
        m_scene.saveDialog.asked.clear();
        // With no answer the dialog is cancelled, which the ExportType check below relies on.
        m_scene.saveDialog.answer.reset();
        item(u"m_file_outputall"_s)->trigger();
        ASSERT_EQ(m_scene.saveDialog.asked.size(), 1u);
        EXPECT_EQ(m_scene.saveDialog.asked[0].folder, c.askedFolder);
        EXPECT_EQ(m_scene.saveDialog.asked[0].typeIndex, c.askedType);
        // Cancel keeps what was there.
        EXPECT_EQ(m_scene.settings.values.value(SettingKey::ExportType), c.type.value_or(QString()));
    }

    // An export keeps its folder and type, also when it failed, and the next dialog starts from them.
    QDir(m_scene.folder.path()).mkdir(u"导出"_s);
    // An Access export to an existing folder, then a CSV export to a missing one; each stores its
    // folder and type.
    const struct
    {
        QString file;
        int type;
    } exports[] = {{u"导出/ip.mdb"_s, 2}, {u"no such folder/ip.csv"_s, 1}};
    for (const auto& e : exports) {
        SCOPED_TRACE(utf8(e.file));
        m_scene.saveDialog.answer = SaveDialog::Choice {path(e.file), e.type};
        item(u"m_file_outputsel"_s)->trigger();
        // The folder is stored as the absolute path of the chosen file's folder.
        const QString folder = QFileInfo(path(e.file)).absolutePath();
        EXPECT_EQ(m_scene.settings.values.value(SettingKey::ExportFolder), folder);
        EXPECT_EQ(m_scene.settings.values.value(SettingKey::ExportType), QString::number(e.type));
        m_scene.saveDialog.asked.clear();
        m_scene.saveDialog.answer.reset();
        item(u"m_file_outputall"_s)->trigger();
        ASSERT_EQ(m_scene.saveDialog.asked.size(), 1u);
        EXPECT_EQ(m_scene.saveDialog.asked[0].folder, folder);
        EXPECT_EQ(m_scene.saveDialog.asked[0].typeIndex, e.type);
    }
}

// Copy writes TAB-separated rows with CRLF under a Chinese header in either caption language. Rows
// follow list order, not selection order, so {3, 1} gives 12 then 14, and fields are not quoted.
TEST_F(ExportCommandTest, CopyPutsTheSelectedRowsUnderTheChineseHeader)
{
    m_scene.rows.addRow({u"14"_s, u"001.000.016.000"_s, u"001.000.031.255"_s, u"a\tb"_s, u"c"_s});
    const QString header = u"序号\t开始IP地址\t结束IP地址\t国家/省/直辖市\t城市/区县/组织\r\n"_s;
    const struct
    {
        const char* item;
        CaptionLanguage language;
        std::initializer_list<int> selected;
        QString text;
    } cases[] = {
        {"m_edit_copy",
         CaptionLanguage::English,
         {0, 2},
         header + u"11\t001.000.001.000\t001.000.003.255\t中国 福建\t电信\r\n"_s
             + u"13\t001.000.008.000\t001.000.015.255\t日本 东京都\tZenlayer_Inc,AS21859\r\n"_s},
        // A TAB in a text goes in as it is.
        {"m_r_2_2",
         CaptionLanguage::Chinese,
         {3, 1},
         header + u"12\t001.000.004.000\t001.000.007.255\t澳大利亚\t\r\n"_s
             + u"14\t001.000.016.000\t001.000.031.255\ta\tb\tc\r\n"_s},
        // Nothing selected: the header alone still replaces what the clipboard held.
        {"m_edit_copy", CaptionLanguage::Chinese, {}, header},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        m_scene.window.applyCaptionSet(c.language);
        // The clipboard is filled first so each case proves that copy replaced it.
        QGuiApplication::clipboard()->setText(u"held before"_s);
        select(c.selected);
        item(QLatin1String(c.item))->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.text);
    }
}

// Rows with six fields add a sixth "queried" column with a caption in each language. The model's
// column count follows the rows: 6 while such rows are listed, and 5 after a five-field page or a
// clear.
TEST_F(ExportCommandTest, BulkResultsCarryTheAskedLineAsASixthColumnThatPagesDoNotHave)
{
    const QAbstractItemModel* model = m_scene.rows.widget()->model();
    RowsView& rows = m_scene.rows;
    rows.clearRows();
    rows.addRow({u"1"_s, u"1.0.1.0"_s, u"1.0.3.255"_s, u"中国 福建"_s, u"电信"_s, u"1.0.2.9"_s});
    rows.addRow({u"2"_s, u"abc"_s, {}, u"不是IP地址"_s, {}, u"abc"_s});
    rows.addRow({u"3"_s, u"2001:db8::"_s, u"2001:db8::ffff"_s, u"保留地址"_s, u""_s, u"2001:DB8::1"_s});
    ASSERT_EQ(model->columnCount(), 6);
    for (const auto& [language, caption] : {std::pair {CaptionLanguage::Chinese, u"查询的IP地址"_s},
                                            std::pair {CaptionLanguage::English, u"Queried IP"_s}}) {
        m_scene.window.applyCaptionSet(language);
        EXPECT_EQ(model->headerData(5, Qt::Horizontal).toString(), caption);
    }
    // The queried text keeps its case, so "2001:DB8::1" stays in upper case.
    EXPECT_EQ(model->index(2, 5).data().toString(), u"2001:DB8::1"_s);
    EXPECT_EQ(model->index(1, 3).data().toString(), u"不是IP地址"_s);

    select({0, 1, 2});
    item(u"m_edit_copy"_s)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              u"序号\t开始IP地址\t结束IP地址\t国家/省/直辖市\t城市/区县/组织\t查询的IP地址\r\n"
              "1\t1.0.1.0\t1.0.3.255\t中国 福建\t电信\t1.0.2.9\r\n"
              "2\tabc\t\t不是IP地址\t\tabc\r\n"
              "3\t2001:db8::\t2001:db8::ffff\t保留地址\t\t2001:DB8::1\r\n"_s);

    // A page after them has its five columns again, in the list and on the clipboard.
    rows.clearRows();
    rows.addRow({u"11"_s, u"001.000.001.000"_s, u"001.000.003.255"_s, u"中国 福建"_s, u"电信"_s});
    EXPECT_EQ(model->columnCount(), 5);
    select({0});
    item(u"m_edit_copy"_s)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              u"序号\t开始IP地址\t结束IP地址\t国家/省/直辖市\t城市/区县/组织\r\n"
              "11\t001.000.001.000\t001.000.003.255\t中国 福建\t电信\r\n"_s);
    // An empty result has no asked column, whatever the list held before.
    rows.clearRows();
    rows.addRow({u"1"_s, u"x"_s, {}, u"不是IP地址"_s, {}, u"x"_s});
    // The clear alone brings the count back to 5.
    rows.clearRows();
    EXPECT_EQ(model->columnCount(), 5);
}

// Select all, from the menu and from the context menu, selects every row and keeps the current
// index, the scroll position and the focus on CmdGo.
TEST_F(ExportCommandTest, SelectAllNeitherMovesTheFocusNorScrolls)
{
    // 300 rows numbered 100 to 399 follow the three from SetUp, enough for the list to scroll.
    for (int i = 0; i < 300; ++i)
        m_scene.rows.addRow(
            {QString::number(100 + i), u"001.001.000.000"_s, u"001.001.000.255"_s, u"x"_s, u"y"_s});
    m_scene.window.show();
    // Scrolling has no effect until the window is shown and exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_scene.window));
    AddressList* list = m_scene.rows.widget();
    const QModelIndex current = list->model()->index(150, 0);
    list->setCurrentIndex(current);
    list->scrollTo(current, QAbstractItemView::PositionAtCenter);
    QWidget* focus = m_scene.window.findChild<QWidget*>(u"CmdGo"_s);
    focus->setFocus();
    const int scrolled = list->verticalScrollBar()->value();
    // This makes sure the list really scrolled; otherwise the scroll check below would hold
    // trivially.
    ASSERT_GT(scrolled, 0);

    for (const char* name : {"m_edit_selall", "m_r_2_1"}) {
        SCOPED_TRACE(name);
        // The selection is cleared first so every selected row must come from the trigger.
        select({});
        item(QLatin1String(name))->trigger();
        for (int row = 0; row < m_scene.rows.rowCount(); ++row)
            ASSERT_TRUE(m_scene.rows.isSelected(row)) << row;
        EXPECT_EQ(list->currentIndex(), current);
        EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
        EXPECT_EQ(QApplication::focusWidget(), focus);
    }

    // Then copy takes them all, in list order.
    item(u"m_edit_copy"_s)->trigger();
    // Splitting on CRLF gives the header, one line per row and an empty string after the final
    // break: 1 + 303 + 1.
    const QStringList lines = QGuiApplication::clipboard()->text().split(u"\r\n"_s);
    ASSERT_EQ(lines.size(), 1 + m_scene.rows.rowCount() + 1);
    EXPECT_TRUE(lines[1].startsWith(u"11\t"_s));
    EXPECT_TRUE(lines[303].startsWith(u"399\t"_s));
    EXPECT_EQ(lines.last(), QString());
}

} // namespace
