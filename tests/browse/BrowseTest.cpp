// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "BrowseScene.h"
#include "Gbk.h"
#include "StatusTexts.h"

#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

struct ItemCase
{
    const char16_t* item;
    std::optional<Command> command;
};

TEST(CommandTableTest, FollowsItemsToTheCommandTheyRun)
{
    const ItemCase cases[] = {
        {u"CmdPrev", Command::PreviousPage},
        {u"m_view_prev", Command::PreviousPage},
        {u"m_r_4_1", Command::PreviousPage},
        {u"CmdNext", Command::NextPage},
        {u"m_view_next", Command::NextPage},
        {u"m_r_4_2", Command::NextPage},
        {u"CmdRef", Command::Refresh},
        {u"m_view_refresh", Command::Refresh},
        {u"m_r_3_1", Command::Refresh},
        {u"CmdGo", Command::Jump},
        {u"CmdBrowser", Command::BrowseAll},
        {u"m_view_browserall", Command::BrowseAll},
        {u"CmdQueryDM", Command::PlaceNameQuery},
        {u"m_view_querydm", Command::PlaceNameQuery},
        {u"CmdQuery", Command::TypedAddress},
        {u"CmdLocal", Command::OwnAddress},
        {u"CmdTestSpeed", Command::SpeedTest},
        {u"m_r_1_1", Command::ExportSelected},
        {u"m_r_1_2", Command::ExportAll},
        {u"m_r_2_1", Command::SelectAll},
        {u"m_r_2_2", Command::Copy},
        {u"m_help_homepage", Command::Homepage},
        {u"Lbl_link", Command::Homepage},
        {u"SBar1", Command::Homepage},
        {u"m_help_reback", Command::FeedbackBoard},
        {u"m_help_mail", Command::FeedbackMail},
        {u"m_help_about", Command::About},
        {u"m_file_exit", std::nullopt},
        {u"Combo3", std::nullopt},
    };
    for (const ItemCase& c : cases) {
        const QString item = QString::fromUtf16(c.item);
        SCOPED_TRACE(item.toStdString());
        EXPECT_EQ(commandOfItem(item), c.command);
    }
}

// Handlers are set for Refresh and Copy only. runItem first maps the item to its command and then
// runs that command's handler, so it returns false for an item with no command and for a command
// with no handler.
TEST(CommandTableTest, RunsOnlyTheHandlersThatTheirOwnersGave)
{
    CommandTable commands;
    QStringList ran;
    commands.set(Command::Refresh, [&] { ran.append(u"refresh"_s); });
    commands.set(Command::Copy, [&] { ran.append(u"copy"_s); });
    // m_r_3_1 maps to Refresh, which has a handler, so it runs and returns true.
    EXPECT_TRUE(commands.runItem(u"m_r_3_1"));
    EXPECT_TRUE(commands.run(Command::Copy));
    // SpeedTest has no handler, so this returns false; CmdTestSpeed on the next line fails the
    // same way after mapping to SpeedTest, and m_file_exit maps to no command at all.
    EXPECT_FALSE(commands.run(Command::SpeedTest));
    EXPECT_FALSE(commands.runItem(u"CmdTestSpeed"));
    EXPECT_FALSE(commands.runItem(u"m_file_exit"));
    // Only the two successful calls appended anything, and in the order they were made; the three
    // false calls ran nothing.
    EXPECT_EQ(ran, (QStringList {u"refresh"_s, u"copy"_s}));
    EXPECT_TRUE(commands.has(Command::Refresh));
    EXPECT_FALSE(commands.has(Command::About));
}

// Each test gets a fresh transfer that answers every page request with the ten-page table, and a
// scene built over it. m_transfer must be declared before m_scene because the scene is constructed
// with a reference to it.
class BrowseTest : public ::testing::Test
{
protected:
    void SetUp() override { m_transfer.respond = tenPageTable; }

    // Loads page @p page, as a refresh of it would.
    void show(qint32 page)
    {
        // Setting the page and then refreshing arms Timer1. settle returns false when nothing was
        // armed, so the ASSERT catches a refresh that did not start a load.
        m_scene.state.nPageNum = page;
        m_scene.controller.refresh();
        ASSERT_TRUE(m_scene.settle());
    }
    QString asked(const char* key) const
    {
        // Reads one query item from the address of the most recent request, for example "4" for
        // PageNum after a load of page 4.
        return QUrlQuery(QUrl(m_transfer.addresses.last()).query()).queryItemValue(QLatin1String(key));
    }
    void click(const char* item) { m_scene.click(QLatin1String(item)); }

    FakeTransfer m_transfer;
    BrowseScene m_scene {m_transfer};
    BrowseController& m_controller = m_scene.controller;
    FakePanel& m_panel = m_scene.panel;
    BrowseState& m_state = m_scene.state;
};

// Each case starts on page 3. Next should load page 4, previous page 3 − 1 = 2, and jump the page
// picked in Combo3, where index 6 means page 7 because indexes count from 0. Every case checks the
// request, the state, the combo selection and the first row, which the table names P<page>R1.
TEST_F(BrowseTest, NextPreviousAndJumpLoadTheirPage)
{
    struct
    {
        const char* name;
        std::function<void()> command;
        qint32 page;
    } cases[] = {
        {"next", [&] { click("CmdNext"); }, 4},
        {"previous", [&] { click("CmdPrev"); }, 2},
        {"jump to the picked page",
         [&] {
             m_panel.setCurrentIndex(Combo::Combo3, 6);
             click("CmdGo");
         },
         7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reloading page 3 before each case keeps one case's page move from carrying into the
        // next.
        show(3);
        c.command();
        ASSERT_TRUE(m_scene.settle());
        EXPECT_EQ(asked("PageNum"), QString::number(c.page));
        EXPECT_EQ(m_state.nPageNum, c.page);
        // The page combo follows the loaded page at index page − 1, for example page 4 at index 3.
        EXPECT_EQ(m_panel.currentIndex(Combo::Combo3), c.page - 1);
        EXPECT_EQ(m_scene.rows.row(0).ID, u"P%1R1"_s.arg(c.page));
    }

    // Picking a page without jumping loads nothing.
    m_panel.setCurrentIndex(Combo::Combo3, 1);
    // Only CmdGo turns the combo selection into a load; picking a page alone arms no timer.
    EXPECT_FALSE(m_controller.Timer1().isActive());
}

// Previous and next from a menu item, before the items have followed their disabled buttons.
TEST_F(BrowseTest, PageCommandsBeyondTheEndsOnlyDisableTheirButton)
{
    // After page 1 loads, CmdPrev is disabled. Re-enabling it by hand stands for a menu item that
    // is still enabled, so the command runs at the edge of the table.
    show(1);
    EXPECT_FALSE(m_panel.isButtonEnabled(Button::CmdPrev));
    m_panel.setButtonEnabled(Button::CmdPrev, true);
    m_scene.commands.runItem(u"m_r_4_1");
    // Previous still lowers the page number, from 1 to 0, but it only disables the button and arms
    // nothing.
    EXPECT_EQ(m_state.nPageNum, 0);
    EXPECT_FALSE(m_panel.isButtonEnabled(Button::CmdPrev));
    EXPECT_FALSE(m_controller.Timer1().isActive());
    // A later refresh asks for the page number the command left behind, which is 0.
    m_controller.refresh();
    ASSERT_TRUE(m_scene.settle());
    EXPECT_EQ(asked("PageNum"), u"0"_s);

    // Page 10 is the last of ten. Next raises the state to 11 but, just as at page 1, only
    // disables its button.
    show(10);
    EXPECT_FALSE(m_panel.isButtonEnabled(Button::CmdNext));
    m_panel.setButtonEnabled(Button::CmdNext, true);
    m_scene.commands.runItem(u"m_view_next");
    EXPECT_EQ(m_state.nPageNum, 11);
    EXPECT_FALSE(m_panel.isButtonEnabled(Button::CmdNext));
    EXPECT_FALSE(m_controller.Timer1().isActive());
}

TEST_F(BrowseTest, LoadCycleShowsBusyWhileWaitingThenTheDataSource)
{
    QString statusWhileWaiting;
    int iconWhileWaiting = -1;
    bool anyPageButtonEnabled = true;
    // The respond callback runs while the reply is awaited, so it records the status, the icon and
    // the button states as they stand in the middle of the load.
    m_transfer.respond = [&](const QString& address) {
        statusWhileWaiting = m_scene.status.statusText();
        iconWhileWaiting = m_scene.status.statusIcon();
        // None of the four page buttons may be enabled while the load waits.
        anyPageButtonEnabled = m_panel.isButtonEnabled(Button::CmdGo)
            || m_panel.isButtonEnabled(Button::CmdPrev) || m_panel.isButtonEnabled(Button::CmdNext)
            || m_panel.isButtonEnabled(Button::CmdRef);
        return tenPageTable(address);
    };
    show(2);
    EXPECT_EQ(statusWhileWaiting, StatusText::pageLoadBusy());
    EXPECT_EQ(iconWhileWaiting, BusyIcon);
    EXPECT_FALSE(anyPageButtonEnabled);
    // Once the reply is handled, the busy text gives way to the data-source text with the success
    // icon, and no box is shown.
    EXPECT_EQ(m_scene.status.statusText(), StatusText::dataSource());
    EXPECT_EQ(m_scene.status.statusIcon(), SuccessIcon);
    EXPECT_TRUE(m_scene.messages.shown.empty());
}

TEST_F(BrowseTest, FailedLoadWarnsThenShowsTheFailureAndKeepsThePage)
{
    show(3);
    // With no respond callback and no reply, the transfer behaves as if no connection could be
    // made.
    m_transfer.respond = nullptr;
    m_transfer.reply = std::nullopt;
    click("CmdNext");
    ASSERT_TRUE(m_scene.settle());

    // Exactly one warning box is shown. statusWhileOpen records the busy text, so the box opens
    // before the status switches to the failure text.
    ASSERT_EQ(m_scene.messages.shown.size(), 1u);
    const FakeMessageBox::Shown& box = m_scene.messages.shown.front();
    EXPECT_EQ(box.title, u"Zelvora"_s);
    EXPECT_EQ(box.text, StatusText::serverUnreachable());
    EXPECT_EQ(box.icon, MessageBox::Icon::Warning);
    EXPECT_EQ(box.statusWhileOpen, StatusText::pageLoadBusy());
    EXPECT_EQ(m_scene.status.statusText(), StatusText::serverUnreachable());
    EXPECT_EQ(m_scene.status.statusIcon(), FailureIcon);

    // The page number has already moved to 4, the page that was asked for, while the rows and the
    // combo still show page 3 (index 2). All four page buttons are enabled again.
    EXPECT_EQ(m_state.nPageNum, 4);
    for (Button b : {Button::CmdNext, Button::CmdPrev, Button::CmdGo, Button::CmdRef})
        EXPECT_TRUE(m_panel.isButtonEnabled(b));
    EXPECT_EQ(m_scene.rows.row(0).ID, u"P3R1"_s);
    EXPECT_EQ(m_panel.currentIndex(Combo::Combo3), 2);

    m_transfer.respond = tenPageTable;
    click("CmdRef");
    ASSERT_TRUE(m_scene.settle());
    // Because the state holds 4, refresh retries the failed page instead of reloading page 3.
    EXPECT_EQ(asked("PageNum"), u"4"_s);
}

// Without a header the buttons follow a page count of 0: no next page, no jump.
TEST(BrowseFirstLoadTest, FailedFirstLoadLeavesRefreshAndPreviousFromTheSavedPage)
{
    // Each case gives a first load that fails, either with no connection or with a reply that
    // holds only whitespace and line breaks, and the page that was saved before it.
    struct
    {
        const char* name;
        std::optional<QByteArray> reply;
        qint32 savedPage;
        bool previous;
    } cases[] = {
        {"no connection, page 1", std::nullopt, 1, false},
        {"no connection, page 5", std::nullopt, 5, true},
        {"blank reply, page 1", QByteArray("\r\n  \r\n"), 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTransfer transfer;
        transfer.reply = c.reply;
        BrowseScene scene(transfer);
        scene.state.nPageNum = c.savedPage;
        // Arming Timer1 directly stands for the load at start, not a refresh.
        scene.controller.armTimer1();
        ASSERT_TRUE(scene.settle());
        EXPECT_EQ(scene.messages.shown.size(), 1u);
        // With no header, the page count is 0, which disables next and go. Previous stays enabled
        // only when the saved page is above 1 (page 5, not page 1), and refresh is always left
        // enabled.
        EXPECT_EQ(scene.state.nPageCount, 0);
        EXPECT_FALSE(scene.panel.isButtonEnabled(Button::CmdNext));
        EXPECT_FALSE(scene.panel.isButtonEnabled(Button::CmdGo));
        EXPECT_EQ(scene.panel.isButtonEnabled(Button::CmdPrev), c.previous);
        EXPECT_TRUE(scene.panel.isButtonEnabled(Button::CmdRef));
    }
}

TEST_F(BrowseTest, RowsPerPageCountFromTheNextLoad)
{
    show(5);
    // Combo2 index 2 gives the 200 rows-per-page choice. The new value takes effect in the state
    // at once, but no load is armed.
    m_panel.setCurrentIndex(Combo::Combo2, 2);
    m_controller.pickPageLine(m_panel.currentText(Combo::Combo2));
    EXPECT_EQ(m_state.nPageLine, 200);
    EXPECT_FALSE(m_controller.Timer1().isActive());

    click("CmdRef");
    ASSERT_TRUE(m_scene.settle());
    // The next refresh keeps page 5 and sends the new page size.
    EXPECT_EQ(asked("PageNum"), u"5"_s);
    EXPECT_EQ(asked("PageLine"), u"200"_s);
}

TEST(PlaceNameQueryTest, TrimsDoublesQuotesSavesAndLoadsPage1)
{
    struct
    {
        const char* name;
        QString answer;
        // sent has each single quote doubled; saved is the trimmed name without that doubling.
        QString sent; // the name as asked for; null when nothing is loaded
        QString saved;
    } cases[] = {
        {"padded", u"  上海 "_s, u"上海"_s, u"上海"_s},
        {"quote", u"a'b"_s, u"a''b"_s, u"a'b"_s},
        {"spaces only", u"   "_s, QString(), QString()},
        {"empty or Cancel", QString(), QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTransfer transfer;
        transfer.respond = tenPageTable;
        BrowseScene scene(transfer);
        // Starting on page 3 shows that a place-name query always asks for page 1.
        scene.state.nPageNum = 3;
        scene.input.answer = c.answer;
        scene.click(u"CmdQueryDM"_s);

        ASSERT_EQ(scene.input.asked.size(), 1u);
        EXPECT_EQ(scene.input.asked[0].title, u"查询指定地名"_s);
        EXPECT_EQ(scene.input.asked[0].prompt, u"输入要查询的地名："_s);
        // With no name saved yet, the prompt is prefilled with 北京.
        EXPECT_EQ(scene.input.asked[0].text, u"北京"_s);
        // An answer that is empty or only spaces loads nothing, saves nothing and leaves the query
        // type at 0.
        if (c.sent.isNull()) {
            EXPECT_FALSE(scene.controller.Timer1().isActive());
            EXPECT_TRUE(scene.settings.values.isEmpty());
            EXPECT_EQ(scene.state.nQType, 0);
            continue;
        }
        ASSERT_TRUE(scene.settle());
        EXPECT_EQ(scene.state.sQStr, c.sent);
        EXPECT_EQ(scene.settings.values.value(u"qstr"_s), c.saved);
        const QUrlQuery query(QUrl(transfer.addresses.last()).query());
        EXPECT_EQ(query.queryItemValue(u"PageNum"_s), u"1"_s);
        EXPECT_EQ(query.queryItemValue(u"qtype"_s), u"1"_s);
        // qstr is compared in its fully encoded form: the sent name, quotes already doubled,
        // converted to GBK and then percent-encoded.
        EXPECT_EQ(query.queryItemValue(u"qstr"_s, QUrl::FullyEncoded).toLatin1(),
                  encodeGbk(c.sent).toPercentEncoding());
    }
}

TEST(PlaceNameQueryTest, AResultWithNoRowsSaysSoInTheStatus)
{
    FakeTransfer transfer;
    BrowseScene scene(transfer);
    for (const QString& name : {u"火星"_s, u"a'b"_s}) {
        // A reply whose two header lines say 0 rows, with no rows between them. The status then
        // quotes the name as it was typed, with its quote not doubled, and still counts as a
        // success.
        transfer.reply = QByteArray("[0-0-0-50]\r\n[0-0-0-50]\r\n");
        scene.input.answer = name;
        scene.click(u"CmdQueryDM"_s);
        ASSERT_TRUE(scene.settle());
        EXPECT_EQ(scene.rows.rowCount(), 0);
        EXPECT_EQ(scene.status.statusText(), u"没有找到与“"_s + name + u"”相符的IP地址段"_s);
        EXPECT_EQ(scene.status.statusIcon(), SuccessIcon);
        EXPECT_EQ(StatusText::classOf(scene.status.statusText()), StatusText::Class::Success);
    }
    // The whole table is never "nothing found", even when a server has no rows.
    scene.click(u"CmdBrowser"_s);
    // Browse all over the same empty reply shows the data-source text instead.
    ASSERT_TRUE(scene.settle());
    EXPECT_EQ(scene.status.statusText(), StatusText::dataSource());
}

// After a query for 上海, a move to page 2 and then browse all, the request asks for page 1 with
// qtype 0, yet sQStr keeps the name.
TEST_F(BrowseTest, BrowseAllAfterAPlaceNameQueryKeepsTheName)
{
    m_scene.input.answer = u"上海"_s;
    click("CmdQueryDM");
    ASSERT_TRUE(m_scene.settle());
    click("CmdNext");
    ASSERT_TRUE(m_scene.settle());

    click("CmdBrowser");
    ASSERT_TRUE(m_scene.settle());
    EXPECT_EQ(asked("PageNum"), u"1"_s);
    EXPECT_EQ(asked("qtype"), u"0"_s);
    EXPECT_EQ(m_state.sQStr, u"上海"_s);

    // Clearing the answer cancels the second dialog, so only its prefilled text, the kept name, is
    // checked.
    m_scene.input.answer.clear();
    click("CmdQueryDM");
    EXPECT_EQ(m_scene.input.asked.back().text, u"上海"_s);
}

TEST_F(BrowseTest, ArmingTwiceBeforeTheTickLoadsOnce)
{
    // Arming twice before the tick must still give a single load cycle.
    m_controller.refresh();
    m_controller.refresh();
    ASSERT_TRUE(m_scene.settle());
    // An idle 20 ms loop gives any second tick time to fire before the request count is checked.
    QEventLoop idle;
    QTimer::singleShot(20, &idle, &QEventLoop::quit);
    idle.exec();
    EXPECT_EQ(m_transfer.addresses.size(), 1);
}

// The window keeps handling events while a reply is awaited; a load asked for then follows the running one
// instead of starting inside it.
TEST_F(BrowseTest, ALoadAskedForDuringALoadFollowsIt)
{
    // During the first request, refresh is run from a menu item and the event loop is spun for 20
    // ms. No second request may start while the first is still running.
    m_transfer.respond = [&](const QString& address) {
        if (m_transfer.addresses.size() == 1) {
            m_scene.commands.runItem(u"m_view_refresh");
            QEventLoop waiting;
            QTimer::singleShot(20, &waiting, &QEventLoop::quit);
            waiting.exec();
            EXPECT_EQ(m_transfer.addresses.size(), 1);
        }
        return tenPageTable(address);
    };
    m_controller.armTimer1();
    // The first settle waits for the running cycle and the second for the refresh that was queued
    // behind it, so two requests are made in all.
    ASSERT_TRUE(m_scene.settle());
    ASSERT_TRUE(m_scene.settle());
    EXPECT_EQ(m_transfer.addresses.size(), 2);
    EXPECT_TRUE(m_scene.messages.shown.empty());
}

} // namespace
