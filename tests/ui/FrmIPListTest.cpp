// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "Program.h"
#include "Startup.h"
#include "StatusTexts.h"
#include "WindowScene.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Wraps qRgb, which packs the three channels with full alpha, so the colour tables below read as
// plain channel triples.
constexpr QRgb rgb(int r, int g, int b)
{
    return qRgb(r, g, b);
}

// What a theme sets: the colours, one for all buttons and one for both lists (0 if they differ), and the
// check marks.
struct Look
{
    QRgb listBack, listText, windowBack, frameBack, buttons, combos;
    bool blueChecked, greenChecked;
    // The defaulted equality compares every field, so one EXPECT_EQ on a whole Look reports any
    // difference. The printer below lets gtest show both sides in hex, with the two check marks
    // printed as 0 or 1 at the end.
    friend bool operator==(const Look&, const Look&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Look& l)
    {
        return out << std::hex << l.listBack << ' ' << l.listText << ' ' << l.windowBack << ' ' << l.frameBack
                   << ' ' << l.buttons << ' ' << l.combos << ' ' << l.blueChecked << l.greenChecked;
    }
};

// findChild searches every descendant for an object of type T with that objectName and returns
// null when there is none.
template<typename T = QWidget> T* child(const QWidget& window, const QString& name)
{
    return window.findChild<T*>(name);
}

class FrmIPListTest : public ::testing::Test
{
protected:
    template<typename T = QWidget> T* find(const QString& name) { return child<T>(m_window, name); }
    QAction* item(const QString& name) { return find<QAction>(name); }
    // Reads the Button role of the palette the theme sets, not the pixels a style paints; the
    // screen test further down checks the painted colours.
    QColor buttonBack(const QString& name)
    {
        return find<QPushButton>(name)->palette().color(QPalette::Button);
    }
    // Twips in the window's pixels.
    int px(qreal twips) { return qRound(twips * m_window.logicalDpiX() / 1440); }
    void showWindow()
    {
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    // Declared before m_scene on purpose: members are built in declaration order, and the scene
    // binds to this transfer in its constructor.
    FakeTransfer m_transfer;
    WindowScene m_scene {m_transfer};
    FrmIPList& m_window = m_scene.window;
};

TEST_F(FrmIPListTest, LanguageChoosesTheCaptionSetAndTheTitleIsComposed)
{
    // Seventeen captions in the order the loop below gathers them: five column headers, four panel
    // labels, then eight buttons.
    const QStringList english {u"ID"_s,         u"Start IP"_s,  u"End IP"_s,       u"Zone1"_s,
                               u"Zone2"_s,      u"IP Total:"_s, u"Every Page:"_s,  u"Page Total:"_s,
                               u"Page NO.:"_s,  u"&Goto"_s,     u"< &Prev Page"_s, u"&Next Page >"_s,
                               u"&Refresh"_s,   u"Local IP"_s,  u"Input IP"_s,     u"Input Pos"_s,
                               u"Browser All"_s};
    const QStringList chinese {
        u"序号"_s,         u"开始IP地址"_s,    u"结束IP地址"_s, u"国家/省/直辖市"_s, u"城市/区县/组织"_s,
        u"IP总数:"_s,      u"每页显示:"_s,     u"总页数:"_s,    u"页号:"_s,          u"跳转(&G)"_s,
        u"< 上一页(&P)"_s, u"下一页(&N) >"_s,  u"刷新(&R)"_s,   u"查询本机IP地址"_s, u"查询指定IP地址"_s,
        u"查询指定地名"_s, u"浏览所有IP地址"_s};
    const struct
    {
        const char* language;
        const QStringList& captions;
    } cases[] = {{"0", english}, {"1", chinese}, {"2", chinese}, {"", english}, {"abc", english}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        FakeTransfer transfer;
        // A fresh scene per case means no caption can carry over from the language before.
        WindowScene scene(transfer);
        FrmIPList& window = scene.window;
        window.applyCaptionSet(captionLanguageOf(QString::fromLatin1(c.language)));

        QStringList captions;
        const QAbstractItemModel* rows = window.findChild<QTreeView*>(u"List1"_s)->model();
        for (int column = 0; column < 5; ++column)
            captions.append(rows->headerData(column, Qt::Horizontal).toString());
        for (int i = 0; i < 4; ++i)
            captions.append(window.findChild<QLabel*>(u"Label2(%1)"_s.arg(i))->text());
        for (const char* name :
             {"CmdGo", "CmdPrev", "CmdNext", "CmdRef", "CmdLocal", "CmdQuery", "CmdQueryDM", "CmdBrowser"})
            captions.append(window.findChild<QPushButton*>(QLatin1String(name))->text());
        EXPECT_EQ(captions, c.captions);
        // The title is composed the same way whichever caption set is chosen.
        EXPECT_EQ(window.windowTitle(), u"Zelvora2007 v1.15 build 0612"_s);
        // These stay Chinese in both sets.
        EXPECT_EQ(window.panel().buttonCaption(Button::CmdTestSpeed), u"测试网络速度"_s);
        EXPECT_EQ(window.findChild<QMenu*>(u"m_file"_s)->title(), u"文件(&F)"_s);
        EXPECT_EQ(window.findChild<QLabel*>(u"Lbl_link"_s)->text(), u"Varnolt官网"_s);
    }
}

TEST_F(FrmIPListTest, ThemesPaintTheirColoursMoveTheCheckAndAreStored)
{
    // Buttons and combos are each folded to a single colour. CmdQueryDM is left out of the loop
    // because it is checked on its own at the end of this test.
    auto look = [&] {
        const QPalette list = find<QTreeView>(u"List1"_s)->palette();
        QRgb buttons = buttonBack(u"CmdGo"_s).rgb();
        for (const char* name : {"CmdPrev", "CmdNext", "CmdRef", "CmdLocal", "CmdQuery", "CmdBrowser"}) {
            if (buttonBack(QLatin1String(name)).rgb() != buttons)
                buttons = 0;
        }
        QRgb combos = find<QComboBox>(u"Combo2"_s)->palette().color(QPalette::Button).rgb();
        if (find<QComboBox>(u"Combo3"_s)->palette().color(QPalette::Button).rgb() != combos)
            combos = 0;
        return Look {list.color(QPalette::Base).rgb(),
                     list.color(QPalette::Text).rgb(),
                     find<QWidget>(u"FormArea"_s)->property("backColor").value<QColor>().rgb(),
                     find<QWidget>(u"Frame1"_s)->property("backColor").value<QColor>().rgb(),
                     buttons,
                     combos,
                     item(u"m_color(0)"_s)->isChecked(),
                     item(u"m_color(1)"_s)->isChecked()};
    };
    const Look blue {rgb(227, 253, 255),
                     rgb(0, 128, 128),
                     rgb(29, 114, 184),
                     rgb(29, 114, 184),
                     rgb(192, 255, 255),
                     rgb(192, 255, 255),
                     true,
                     false};
    const Look green {rgb(217, 240, 228),
                      rgb(29, 114, 184),
                      rgb(0, 128, 128),
                      rgb(0, 128, 128),
                      rgb(217, 255, 228),
                      rgb(217, 255, 228),
                      false,
                      true};
    // At start-up the window shows the blue colours, yet neither theme item is checked yet.
    Look design = blue;
    design.blueChecked = false;
    EXPECT_EQ(look(), design);

    item(u"m_color(1)"_s)->trigger();
    EXPECT_EQ(look(), green);
    EXPECT_EQ(m_scene.settings.values.value(u"coloridx"_s), u"1"_s);
    // An index past the two themes keeps the green look on screen but is still stored as it is.
    // After theme 1, choosing 5 leaves green painted and writes "5" to coloridx.
    chooseTheme(m_window, m_scene.settings, 5);
    EXPECT_EQ(look(), green);
    EXPECT_EQ(m_scene.settings.values.value(u"coloridx"_s), u"5"_s);
    item(u"m_color(0)"_s)->trigger();
    EXPECT_EQ(look(), blue);
    EXPECT_EQ(m_scene.settings.values.value(u"coloridx"_s), u"0"_s);

    // The place-name query and the speed test keep their own colours in every theme.
    for (qint16 theme : {0, 1}) {
        m_window.applyTheme(theme);
        EXPECT_EQ(buttonBack(u"CmdQueryDM"_s).rgb(), rgb(255, 224, 192));
        EXPECT_EQ(buttonBack(u"CmdTestSpeed"_s).rgb(), rgb(255, 192, 192));
    }
}

TEST_F(FrmIPListTest, LayoutKeepsTheSmallestSizeAndGivesThePanelItsRoom)
{
    showWindow();
    // These are the smallest outer sizes. At 96 DPI, 10635 twips give 709 px and 8100 twips give
    // 540 px.
    const QSize smallest(px(10635), px(8100));
    // Ending at the smallest size, where the columns are checked below.
    for (const QSize asked : {QSize(smallest.width() + 150, smallest.height() + 90), QSize(300, 200)}) {
        SCOPED_TRACE(asked.width());
        m_window.resize(asked);
        QCoreApplication::processEvents();
        const QSize outer = m_window.frameGeometry().size();
        // resize sets the client area, so the frame decorations are added to the asked size before
        // comparing. expandedTo then takes the larger of each dimension, which makes the smallest
        // size a limit on the outer frame.
        EXPECT_EQ(outer, (asked + outer - m_window.size()).expandedTo(smallest));

        const QWidget* inner = m_window.centralWidget();
        const QWidget* list = find<QWidget>(u"List1"_s);
        const QWidget* frame = find<QWidget>(u"Frame1"_s);
        const QWidget* bar = find<QWidget>(u"SBar1"_s);
        // The list takes everything but the panel's 2000 twips (133 px at 96 DPI) and the status
        // bar's height.
        EXPECT_EQ(list->geometry(), QRect(0, 0, inner->width() - px(2000), inner->height() - bar->height()));
        // The frame is 2055 twips wide, wider than the 2000 twips left for it, so its right edge
        // runs past the client area. At 96 DPI that is 137 px placed in 133 px.
        EXPECT_EQ(frame->geometry(), QRect(list->width(), 0, px(2055), px(7110)));
        EXPECT_EQ(bar->geometry(), QRect(0, inner->height() - bar->height(), inner->width(), bar->height()));
        EXPECT_GE(bar->height(), px(285));
        // The first QFrame inside the status bar is 275 twips wider than the client area.
        EXPECT_EQ(bar->findChild<QFrame*>()->width(), inner->width() + px(275));
    }

    // The five columns are wider than the list at the smallest size: it scrolls sideways. The ID column is
    // at least as wide as drawn, wider where the font needs it for seven digits.
    const auto* list = find<QTreeView>(u"List1"_s);
    const int idWidth = list->header()->sectionSize(0);
    EXPECT_GE(idWidth, px(670));
    // Each column keeps its drawn width here, so the header length is the plain sum. At 96 DPI
    // that is the ID width plus 109, 109, 123 and 187 px.
    EXPECT_EQ(list->header()->length(), idWidth + 2 * px(1640) + px(1840) + px(2805));
}

TEST_F(FrmIPListTest, StatusBarShowsTheHandOnlyBesideTheDataSource)
{
    showWindow();
    // The hand is enabled once here; the loop then checks that it follows the text shown.
    m_window.giveHandCursorToStatusBar();
    auto* bar = find(u"SBar1"_s);
    // The data-source text comes again after the busy text, to prove the hand returns once the
    // busy text is gone.
    for (const QString& text :
         {StatusText::dataSource(), StatusText::ownAddressBusy(), StatusText::dataSource()}) {
        SCOPED_TRACE(text.toStdString());
        const bool hand = text == StatusText::dataSource();
        m_scene.status.showStatus(text, hand ? SuccessIcon : BusyIcon);
        // The cursor is read only after availability has ticked, which this test runs by hand.
        m_scene.session.availability().tick();
        EXPECT_EQ(bar->testAttribute(Qt::WA_SetCursor), hand);
        // A hand drawn from a pixmap reports BitmapCursor, and an unset cursor reports
        // ArrowCursor.
        EXPECT_EQ(bar->cursor().shape(), hand ? Qt::BitmapCursor : Qt::ArrowCursor);
    }
}

TEST_F(FrmIPListTest, ContextMenuItemsShowTheCaptionsOfTheItemsTheyStandFor)
{
    // Each context-menu item on the left must copy the text of the menu-bar item on the right.
    const std::pair<const char*, const char*> twins[] = {
        {"m_r_1_1", "m_file_outputsel"}, {"m_r_1_2", "m_file_outputall"}, {"m_r_2_2", "m_edit_copy"},
        {"m_r_2_1", "m_edit_selall"},    {"m_r_4_1", "m_view_prev"},      {"m_r_4_2", "m_view_next"},
        {"m_r_3_1", "m_view_refresh"},
    };
    for (const auto& [twin, item] : twins) {
        SCOPED_TRACE(twin);
        EXPECT_EQ(find<QAction>(QLatin1String(twin))->text(), find<QAction>(QLatin1String(item))->text());
        // Two empty texts would also compare equal, so a missing caption is caught here.
        EXPECT_FALSE(find<QAction>(QLatin1String(twin))->text().isEmpty());
    }
    EXPECT_EQ(find<QAction>(u"m_edit_copy"_s)->shortcut(), QKeySequence(u"Ctrl+C"_s));
    EXPECT_EQ(find<QAction>(u"m_edit_selall"_s)->shortcut(), QKeySequence(u"Ctrl+A"_s));
    EXPECT_EQ(find<QAction>(u"m_view_refresh"_s)->shortcut(), QKeySequence(Qt::Key_F5));
}

TEST_F(FrmIPListTest, RowsPerPagePickedInThePanelCountFromTheNextLoad)
{
    auto* rowsPerPage = find<QComboBox>(u"Combo2"_s);
    // Index 2 stands for 200 rows per page. activated is emitted by hand because setCurrentIndex
    // alone does not emit it.
    rowsPerPage->setCurrentIndex(2);
    emit rowsPerPage->activated(2);
    EXPECT_EQ(m_scene.state.nPageLine, 200);
    // Only the stored row count changes; no load is armed until something else starts one.
    EXPECT_FALSE(m_scene.controller.Timer1().isActive());
}

TEST_F(FrmIPListTest, ContextMenuOpensOnTheRightPressOnly)
{
    showWindow();
    // One row is needed so that the right press has a row under the pointer to select.
    m_scene.rows.addRow({u"1"_s, u"1.0.0.0"_s, u"1.0.0.255"_s, u"北京市"_s, u"联通"_s});
    auto* list = find<QTreeView>(u"List1"_s);
    auto* menu = find<QMenu>(u"m_right"_s);
    const QPoint onRow = list->visualRect(list->model()->index(0, 1)).center();
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton, Qt::RightButton}) {
        SCOPED_TRACE(int(button));
        QTest::mousePress(list->viewport(), button, {}, onRow);
        EXPECT_EQ(menu->isVisible(), button == Qt::RightButton);
        // The menu is hidden after each press, so the check after the release shows the release
        // does not open it again.
        menu->hide();
        QTest::mouseRelease(list->viewport(), button, {}, onRow);
        EXPECT_FALSE(menu->isVisible());
    }
    // The right press selected the row under the pointer first, for the menu's commands to act on.
    EXPECT_TRUE(list->selectionModel()->isRowSelected(0, {}));
}

TEST_F(FrmIPListTest, ShortcutsAndTwinsRunTheirCommandsOnlyWhileEnabled)
{
    // Every request is answered from the ten-page table, so the next and previous commands have
    // pages to move between.
    m_transfer.respond = tenPageTable;
    showWindow();
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    // The first load brings page 1 and records exactly one address, which is the starting point
    // for the table below.
    m_scene.controller.refresh();
    ASSERT_TRUE(m_scene.settle());
    ASSERT_EQ(m_transfer.addresses.size(), 1);

    // Each entry starts a command one way and gives the page that should be loaded after it
    // settles. Going back from page 2 yields 1.
    const struct
    {
        const char* name;
        std::function<void()> start;
        int page;
    } starts[] = {
        {"F5", [&] { QTest::keyClick(&m_window, Qt::Key_F5); }, 1},
        {"refresh in the context menu", [&] { item(u"m_r_3_1"_s)->trigger(); }, 1},
        {"next page in the menu bar", [&] { item(u"m_view_next"_s)->trigger(); }, 2},
        {"previous page in the context menu", [&] { item(u"m_r_4_1"_s)->trigger(); }, 1},
        {"browse all", [&] { find<QPushButton>(u"CmdBrowser"_s)->click(); }, 1},
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.name);
        s.start();
        // settle returns false when nothing was armed, so a shortcut or item that started no load
        // fails here.
        ASSERT_TRUE(m_scene.settle());
        EXPECT_EQ(m_scene.state.nPageNum, s.page);
    }

    // Ctrl+C and Ctrl+A reach their items from the list too, while the list holds rows; without rows the
    // items are disabled and the keys run nothing.
    QWidget* list = find<QTreeView>(u"List1"_s)->viewport();
    // The spies count triggers across both passes. The first pass adds one each, and the empty
    // pass must add none, so both counts stay at 1.
    QSignalSpy copies(item(u"m_edit_copy"_s), &QAction::triggered);
    QSignalSpy selections(item(u"m_edit_selall"_s), &QAction::triggered);
    for (bool rows : {true, false}) {
        SCOPED_TRACE(rows);
        if (!rows)
            m_scene.rows.clearRows();
        m_scene.session.availability().tick();
        // Focus goes to the list so that the key clicks reach the viewport, as they would from the
        // user.
        find<QTreeView>(u"List1"_s)->setFocus();
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(copies.count(), 1);
        EXPECT_EQ(selections.count(), 1);
    }
}

TEST_F(FrmIPListTest, EachNewPageOfRowsOpensAtItsFirstRow)
{
    showWindow();
    auto* list = find<QTreeView>(u"List1"_s);
    // Each call fills the list with 1000 rows numbered from first to first + 999.
    const auto fill = [&](int first) {
        m_window.rows().clearRows();
        for (int i = first; i < first + 1000; ++i)
            m_window.rows().addRow({QString::number(i), u"1.0.0.0"_s, u"1.0.0.255"_s, u"z1"_s, u"z2"_s});
        QCoreApplication::processEvents();
    };
    fill(1);
    list->scrollToBottom();
    QCoreApplication::processEvents();
    // This guards the test itself: without a real scroll, the check after the refill would prove
    // nothing.
    ASSERT_GT(list->verticalScrollBar()->value(), 0);
    fill(1001);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    // The topmost visible row is row 0, not merely a scroll value of 0.
    EXPECT_EQ(list->indexAt(QPoint(1, 1)).row(), 0);
}

TEST_F(FrmIPListTest, LastColumnTakesTheFreeWidthAndDraggedWidthsStayForTheSession)
{
    showWindow();
    auto* list = find<QTreeView>(u"List1"_s);
    QHeaderView* header = list->header();
    const auto widths = [&] {
        QList<int> all;
        for (int column = 0; column < header->count(); ++column)
            all.append(header->sectionSize(column));
        return all;
    };
    // A bulk page gives each row an Asked value, which adds a sixth column.
    const auto page = [&](bool bulk) {
        m_window.rows().clearRows();
        for (int i = 1; i <= 3; ++i) {
            IPListRow row {QString::number(i), u"1.0.0.0"_s, u"1.0.0.255"_s, u"z1"_s, u"z2"_s};
            if (bulk)
                row.Asked = u"1.0.0.9"_s;
            m_window.rows().addRow(row);
        }
        QCoreApplication::processEvents();
    };
    const auto resizeWidth = [&](int width) {
        m_window.resize(width, m_window.height());
        QCoreApplication::processEvents();
    };
    // The header spans the viewport exactly when the last column has stretched to the remaining
    // room.
    const auto fills = [&] { return header->length() == list->viewport()->width(); };

    // At the window's design size the columns have their drawn widths and the list scrolls sideways.
    const int id = header->sectionSize(0);
    // The ID width is measured rather than computed, since it may grow to fit seven digits in the
    // font.
    const QList<int> drawn {id, px(1640), px(1640), px(1840), px(2805)};
    page(false);
    EXPECT_EQ(widths(), drawn);
    EXPECT_GT(header->length(), list->viewport()->width());

    // Wider, the last column takes the room beside the others; narrower again, it goes back.
    resizeWidth(1600);
    EXPECT_EQ(widths().mid(0, 4), drawn.mid(0, 4));
    EXPECT_GT(header->sectionSize(4), drawn[4]);
    EXPECT_TRUE(fills());
    resizeWidth(px(10635));
    EXPECT_EQ(widths(), drawn);

    // What the user drags stays through resizes, new pages and bulk results.
    resizeWidth(1600);
    // This stands in for a user dragging Zone1 wider by 300 px, while the window is wide enough
    // for the header to fill.
    header->resizeSection(3, px(1840) + 300);
    EXPECT_TRUE(fills());
    for (int width : {1200, 1700}) {
        resizeWidth(width);
        page(false);
        EXPECT_EQ(header->sectionSize(3), px(1840) + 300) << width;
        EXPECT_TRUE(fills()) << width;
    }
    // Bulk results have the asked line last: it takes the room, and Zone2 its own width back.
    page(true);
    ASSERT_EQ(header->count(), 6);
    EXPECT_EQ(widths().mid(0, 5), (QList<int> {id, px(1640), px(1640), px(1840) + 300, px(2805)}));
    EXPECT_TRUE(fills());
    // A drag made while bulk columns show must also survive the switch back to five columns.
    header->resizeSection(1, px(1640) + 50);
    page(false);
    ASSERT_EQ(header->count(), 5);
    EXPECT_EQ(widths().mid(0, 4), (QList<int> {id, px(1640) + 50, px(1640), px(1840) + 300}));
    EXPECT_TRUE(fills());
}

TEST_F(FrmIPListTest, CutCellsShowTheirWholeTextAsATipAndOthersNone)
{
    showWindow();
    auto* list = find<QTreeView>(u"List1"_s);
    const QString longName = u"亚太互联网络信息中心(CLOUDFLARE.COM)美国 加利福尼亚州 旧金山"_s;
    const auto tipAt = [&](int row, int column) -> QString {
        // A tip fades out rather than going at once.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
        const QRect cell = list->visualRect(list->model()->index(row, column));
        // A cell that is scrolled out of view has an empty rect, and the marker keeps that case
        // apart from "no tip".
        if (cell.isEmpty())
            return u"<hidden>"_s;
        QHelpEvent help(QEvent::ToolTip, cell.center(), list->viewport()->mapToGlobal(cell.center()));
        // sendEvent delivers the help event at once, so the tip is already decided when the next
        // line reads it.
        QCoreApplication::sendEvent(list->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    m_window.rows().clearRows();
    m_window.rows().addRow({u"1"_s, u"1.0.0.0"_s, u"1.0.0.255"_s, longName, u"z2"_s});
    m_window.rows().addRow({u"2"_s, u"1.0.1.0"_s, u"1.0.1.255"_s, u"中国"_s, u"z2"_s});
    QCoreApplication::processEvents();
    // Row 0's long name is cut by its column and gets a tip; the short name and the address in
    // column 1 fit and get none.
    EXPECT_EQ(tipAt(0, 3), longName);
    EXPECT_EQ(tipAt(1, 3), QString());
    EXPECT_EQ(tipAt(0, 1), QString());

    // Made wide enough, the name is no longer cut and has no tip.
    list->header()->resizeSection(3, list->fontMetrics().horizontalAdvance(longName) + 40);
    QCoreApplication::processEvents();
    EXPECT_EQ(tipAt(0, 3), QString());

    // A message of a bulk lookup too long for its column.
    const QString message = u"不是IP地址：这一行既不是 IPv4 地址也不是 IPv6 地址，请检查输入的内容是否完整"_s;
    m_window.rows().clearRows();
    // A bulk row: the address and the asked text are the same bad input, and the message sits in
    // column 3.
    m_window.rows().addRow({u"1"_s, u"abc"_s, {}, message, {}, u"abc"_s});
    // Column 3 is set back to its drawn width, which the message overflows.
    list->header()->resizeSection(3, px(1840));
    QCoreApplication::processEvents();
    EXPECT_EQ(tipAt(0, 3), message);
}

TEST_F(FrmIPListTest, PageSelectorTakesPageNumbersInOneStepBesideOtherItems)
{
    m_scene.panel.clearItems(Combo::Combo3);
    // One call adds all 31424 numbers. Nothing was selected after the clear, so the current index
    // stays at -1.
    m_scene.panel.addPageNumbers(1, 31424);
    EXPECT_EQ(m_scene.panel.count(Combo::Combo3), 31424);
    EXPECT_EQ(m_scene.panel.currentIndex(Combo::Combo3), -1);
    // Index 31423 is the last item, and its text is the last page number.
    m_scene.panel.setCurrentIndex(Combo::Combo3, 31423);
    EXPECT_EQ(m_scene.panel.currentText(Combo::Combo3), u"31424"_s);

    // Other items and further ranges keep their order, and the selection stays.
    m_scene.panel.clearItems(Combo::Combo3);
    m_scene.panel.addItems(Combo::Combo3, {u"1"_s});
    m_scene.panel.setCurrentIndex(Combo::Combo3, 0);
    m_scene.panel.addPageNumbers(2, 3);
    m_scene.panel.addItems(Combo::Combo3, {u"x"_s});
    m_scene.panel.addPageNumbers(5, 6);
    // A range of one page adds one item, and a reversed range such as 3 to 2 adds nothing.
    m_scene.panel.addPageNumbers(7, 7);
    m_scene.panel.addPageNumbers(3, 2);
    EXPECT_EQ(m_scene.panel.items(Combo::Combo3),
              (QStringList {u"1"_s, u"2"_s, u"3"_s, u"x"_s, u"5"_s, u"6"_s, u"7"_s}));
    EXPECT_EQ(m_scene.panel.currentIndex(Combo::Combo3), 0);
}

// The window as a person sees it: the colours of both themes on screen, and a picture beside the status text.
TEST(FrmIPListScreenTest, ShowsThemeColoursAndTheStatusPicture)
{
    FakeTransfer transfer;
    transfer.respond = tenPageTable;
    // With asMade set, the page controls are left as built, and session.load fills them from the
    // table instead.
    WindowScene scene(transfer, QStringLiteral("http://127.0.0.1:1"), true);
    FrmIPList& window = scene.window;
    scene.session.load();
    window.show();
    // The load is settled before exposure, so the grab shows the rows and status as they are after
    // start-up.
    ASSERT_TRUE(scene.settle());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Styles shade button faces, so button colours are compared per channel within a slack instead
    // of exactly.
    auto near = [](QRgb actual, QRgb expected, int slack) {
        return qAbs(qRed(actual) - qRed(expected)) <= slack
            && qAbs(qGreen(actual) - qGreen(expected)) <= slack
            && qAbs(qBlue(actual) - qBlue(expected)) <= slack;
    };
    const struct
    {
        qint16 theme;
        QRgb window, list, button;
    } themes[] = {
        {0, rgb(29, 114, 184), rgb(227, 253, 255), rgb(192, 255, 255)},
        {1, rgb(0, 128, 128), rgb(217, 240, 228), rgb(217, 255, 228)},
    };
    for (const auto& t : themes) {
        SCOPED_TRACE(t.theme);
        window.applyTheme(t.theme);
        // Each pass makes the window 60 px taller, which leaves form area below the panel for the
        // sample point there.
        window.resize(window.width(), window.height() + 60);
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        auto at = [&](const QWidget* widget, QPoint point) {
            // At a scale factor of 2 the grabbed image holds device pixels, so widget coordinates
            // are scaled before sampling.
            return shot.pixel(widget->mapTo(&window, point) * shot.devicePixelRatio());
        };

        const QWidget* frame = child<QWidget>(window, u"Frame1"_s);
        // Between the rows-per-page label and the buttons, and below the panel.
        EXPECT_EQ(at(frame, QPoint(3, 3)), t.window);
        EXPECT_EQ(at(child<QWidget>(window, u"FormArea"_s), QPoint(frame->x() + 20, frame->height() + 10)),
                  t.window);
        const QTreeView* list = child<QTreeView>(window, u"List1"_s);
        EXPECT_EQ(at(list->viewport(), QPoint(20, list->viewport()->height() - 5)), t.list);
        const QPushButton* go = child<QPushButton>(window, u"CmdGo"_s);
        EXPECT_TRUE(near(at(go, QPoint(6, go->height() / 2)), t.button, 8))
            << std::hex << at(go, QPoint(6, go->height() / 2));
        const QPushButton* speed = child<QPushButton>(window, u"CmdTestSpeed"_s);
        EXPECT_TRUE(near(at(speed, QPoint(6, speed->height() / 2)), rgb(255, 192, 192), 8))
            << std::hex << at(speed, QPoint(6, speed->height() / 2));

        // The tick beside the data-source text: green pixels where the picture stands.
        const QLabel* picture = child<QWidget>(window, u"SBar1"_s)->findChildren<QLabel*>().value(0);
        ASSERT_NE(picture, nullptr);
        int green = 0;
        for (int y = 0; y < picture->height(); ++y) {
            for (int x = 0; x < picture->width(); ++x) {
                const QRgb pixel = at(picture, QPoint(x, y));
                // A pixel counts when green is strong and red and blue are low, which is what a
                // green tick gives. More than ten such pixels must be found.
                green += qGreen(pixel) > 120 && qRed(pixel) < 130 && qBlue(pixel) < 100;
            }
        }
        EXPECT_GT(green, 10);
    }
}

} // namespace

namespace {

// The message and input boxes and the save dialog take their buttons' texts from Qt.
TEST(DialogLanguageTest, StandardButtonsSpeakTheLanguageOfTheCaptions)
{
    // One translator is reused, so each case's install has to replace what the case before left.
    QTranslator translator;
    const struct
    {
        const char* language;
        QString ok, cancel;
    } cases[] = {{"1", u"确定"_s, u"取消"_s}, {"0", u"OK"_s, u"Cancel"_s}, {"x", u"OK"_s, u"Cancel"_s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        installDialogLanguage(translator, captionLanguageOf(QString::fromLatin1(c.language)));
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        // Access-key ampersands are removed, since the translated texts may mark them differently.
        EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text().remove(u'&'), c.ok);
        EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(u'&'), c.cancel);
    }
}

} // namespace
