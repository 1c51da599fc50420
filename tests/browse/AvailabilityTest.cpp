// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "BrowseScene.h"
#include "BusyGate.h"
#include "StatusTexts.h"

#include <QTest>

#include <functional>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// The order here sets the order of the digits in the availability text.
constexpr Button kQueryButtons[]
    = {Button::CmdQueryDM, Button::CmdTestSpeed, Button::CmdBrowser, Button::CmdLocal, Button::CmdQuery};
constexpr MenuItem kIdleItems[]
    = {MenuItem::m_view_refresh,   MenuItem::m_r_3_1,           MenuItem::m_view_querydm,
       MenuItem::m_view_testspeed, MenuItem::m_view_browserall, MenuItem::m_view_localip,
       MenuItem::m_view_queryip,   MenuItem::m_view_bulkip};
constexpr MenuItem kRowItems[]
    = {MenuItem::m_edit_copy, MenuItem::m_edit_selall, MenuItem::m_file_outputsel, MenuItem::m_file_outputall,
       MenuItem::m_r_1_1,     MenuItem::m_r_1_2,       MenuItem::m_r_2_1,          MenuItem::m_r_2_2};

// Which of the query commands (buttons and menu items) and of the list items are enabled, as a text.
struct Availability
{
    QString query, rows;
    friend bool operator==(const Availability&, const Availability&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Availability& a)
    {
        return out << "query [" << a.query.toStdString() << "] rows [" << a.rows.toStdString() << "]";
    }
};

// Builds "query" as one digit per button, a space, then one per idle menu item, and "rows" as one
// digit per row item, with 1 for enabled. For example, everything enabled gives "11111 11111111"
// and "11111111".
Availability availability(const BrowseScene& scene)
{
    QString query, rows;
    for (Button b : kQueryButtons)
        query += scene.panel.isButtonEnabled(b) ? u'1' : u'0';
    query += u' ';
    for (MenuItem item : kIdleItems)
        query += scene.menus.isItemEnabled(item) ? u'1' : u'0';
    for (MenuItem item : kRowItems)
        rows += scene.menus.isItemEnabled(item) ? u'1' : u'0';
    return {query, rows};
}

// Row items follow whether the list holds rows, and query commands follow whether the system is
// idle, so the four constants cover each mix.
const Availability kIdle {u"11111 11111111"_s, u"11111111"_s};
const Availability kIdleEmpty {u"11111 11111111"_s, u"00000000"_s};
const Availability kBusy {u"00000 00000000"_s, u"11111111"_s};
const Availability kBusyEmpty {u"00000 00000000"_s, u"00000000"_s};

// Runs the event loop until @p done holds, for at most a few seconds.
bool waitFor(const std::function<bool()>& done)
{
    // At most 100 waits of 30 ms, about three seconds. The last check means a condition met during
    // the final wait still counts.
    for (int i = 0; i < 100 && !done(); ++i)
        QTest::qWait(30);
    return done();
}

class AvailabilityTest : public ::testing::Test
{
protected:
    // With Timer2 and Timer3 running, availability and the animation also change between the
    // test's own ticks, which is why the later checks wait.
    void SetUp() override
    {
        m_transfer.respond = tenPageTable;
        // As when the window is first shown: a tick at once, then Timer2 and Timer3 run.
        m_timer2.tick();
        m_timer2.Timer2().start();
        m_timer3.Timer3().start();
    }

    FakeTransfer m_transfer;
    BrowseScene m_scene {m_transfer};
    // Aliases named after the timer each object drives.
    CommandAvailability& m_timer2 = m_scene.availability;
    StatusAnimation& m_timer3 = m_scene.animation;
};

// Before the first page the system is not idle: CmdRef starts disabled.
TEST_F(AvailabilityTest, CommandsFollowTheIdleFlagAndTheListThroughLoads)
{
    // Nothing has loaded yet: every command and every row item is off.
    EXPECT_EQ(availability(m_scene), kBusyEmpty);

    struct
    {
        const char* name;
        std::optional<QByteArray> reply;
        Availability after;
    } cases[] = {
        {"first page", tenPageTable(u"?PageNum=1&PageLine=50"_s), kIdle},
        {"failed load", std::nullopt, kIdle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Availability> during;
        bool refreshArmedByKey = true;
        // respond runs while the transfer is in progress, so `during` captures the state mid-load.
        // Clicking refresh there checks that the disabled item does not arm Timer1.
        m_transfer.respond = [&](const QString&) {
            during = availability(m_scene);
            // F5 right after the idle flag went: its item is disabled already, so it starts nothing.
            m_scene.click(u"m_view_refresh"_s);
            refreshArmedByKey = m_scene.controller.Timer1().isActive();
            return c.reply;
        };
        // The query part is checked as soon as the load settles. The whole text is compared only
        // after a tick of Timer2, which updates the row items.
        m_scene.controller.refresh();
        ASSERT_TRUE(m_scene.settle());
        ASSERT_TRUE(during);
        EXPECT_EQ(during->query, kBusy.query);
        EXPECT_FALSE(refreshArmedByKey);
        EXPECT_EQ(availability(m_scene).query, c.after.query);
        // In the failed-load case the rows of the first page remain, so the result is still kIdle.
        m_timer2.tick();
        EXPECT_EQ(availability(m_scene), c.after);
    }

    // The ticks of Timer2 follow the rows.
    m_scene.rows.clearRows();
    // Timer2 runs from SetUp, so its own ticks must bring the row items in line with the emptied
    // and refilled list.
    EXPECT_TRUE(waitFor([&] { return availability(m_scene) == kIdleEmpty; }));
    m_scene.rows.addRow({u"1"_s, {}, {}, {}, {}});
    EXPECT_TRUE(waitFor([&] { return availability(m_scene) == kIdle; }));
}

// Each page button drives two menu items, checked both when it is enabled and when it is disabled.
TEST_F(AvailabilityTest, PageItemsFollowTheirButtons)
{
    m_scene.controller.refresh();
    ASSERT_TRUE(m_scene.settle());
    const struct
    {
        Button button;
        MenuItem items[2];
    } mirrors[] = {
        {Button::CmdPrev, {MenuItem::m_view_prev, MenuItem::m_r_4_1}},
        {Button::CmdNext, {MenuItem::m_view_next, MenuItem::m_r_4_2}},
    };
    for (const auto& mirror : mirrors) {
        for (bool enabled : {true, false}) {
            m_scene.panel.setButtonEnabled(mirror.button, enabled);
            for (MenuItem item : mirror.items)
                EXPECT_EQ(m_scene.menus.isItemEnabled(item), enabled);
        }
    }
}

TEST_F(AvailabilityTest, BusyGateLocksEightButtonsAndGivesTheirStatesBack)
{
    m_scene.controller.refresh();
    ASSERT_TRUE(m_scene.settle());
    // Page 1 of 10: no previous page, a next one.
    ASSERT_FALSE(m_scene.panel.isButtonEnabled(Button::CmdPrev));
    ASSERT_TRUE(m_scene.panel.isButtonEnabled(Button::CmdNext));
    const Button gated[] = {Button::CmdGo,      Button::CmdPrev,    Button::CmdNext,  Button::CmdRef,
                            Button::CmdBrowser, Button::CmdQueryDM, Button::CmdLocal, Button::CmdQuery};
    {
        // While the gate lives, all eight buttons are off. CmdTestSpeed is not among them, yet the
        // query text still reads fully busy.
        BusyGate gate(m_scene.panel);
        for (Button b : gated)
            EXPECT_FALSE(m_scene.panel.isButtonEnabled(b));
        EXPECT_EQ(availability(m_scene).query, kBusy.query);
    }
    // Leaving the scope gives back the states from before the gate, so CmdPrev stays disabled on
    // page 1.
    for (Button b : gated)
        EXPECT_EQ(m_scene.panel.isButtonEnabled(b), b != Button::CmdPrev);
    EXPECT_EQ(availability(m_scene), kIdle);
}

TEST_F(AvailabilityTest, StatusBarShowsTheHandOnlyBesideTheDataSource)
{
    // The data-source text recurs so that a switch back to it after a busy text is checked too.
    const QString texts[] = {StatusText::dataSource(), StatusText::ownAddressBusy(), StatusText::dataSource(),
                             StatusText::serverUnreachable()};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const bool hand = text == StatusText::dataSource();
        m_scene.status.showStatus(text, hand ? SuccessIcon : BusyIcon);
        m_timer2.tick();
        EXPECT_EQ(m_scene.status.statusPointer(), hand ? StatusPointer::Custom : StatusPointer::Default);
    }
}

TEST_F(AvailabilityTest, HourglassTurnsWhileABusyTextIsUp)
{
    // Timer3 is stopped so that only the test's ticks advance the frames.
    m_timer3.Timer3().stop();
    m_scene.status.showStatus(StatusText::typedAddressBusy(u"10.0.0.1"_s), BusyIcon);
    const struct
    {
        int icon;
        int interval;
    } frames[] = {{2, 220}, {3, 110}, {4, 110}, {5, 110}, {2, 220}, {3, 110}};
    for (const auto& frame : frames) {
        m_timer3.tick();
        EXPECT_EQ(m_scene.status.statusIcon(), frame.icon);
        EXPECT_EQ(m_timer3.Timer3().interval(), frame.interval);
    }
    EXPECT_EQ(m_scene.state.nAnimFrame, 2);

    // Idle ticks reset the frame and keep the interval of the last busy tick.
    m_scene.status.showStatus(StatusText::dataSource(), SuccessIcon);
    m_timer3.tick();
    EXPECT_EQ(m_scene.state.nAnimFrame, 0);
    EXPECT_EQ(m_timer3.Timer3().interval(), 110);
    EXPECT_EQ(m_scene.status.statusIcon(), SuccessIcon);
}

TEST_F(AvailabilityTest, ResultTextGetsTheIconOfItsClass)
{
    const struct
    {
        QString text;
        int shown;
        int after;
    } cases[] = {
        {StatusText::dataSource(), FailureIcon, SuccessIcon},
        {StatusText::ownAddressFound(u"1.2.3.4"_s, u"北京市"_s), BusyIcon + 3, SuccessIcon},
        {StatusText::typedAddressFound(u"1.2.3.4"_s, u"北京市"_s), FailureIcon, SuccessIcon},
        {StatusText::speedMeasured(u"1.5Mbps"_s, u"192KB/s"_s), FailureIcon, SuccessIcon},
        {StatusText::serverUnreachable(), SuccessIcon, FailureIcon},
        {StatusText::ownAddressUnreachable(), BusyIcon, FailureIcon},
        {StatusText::speedTestUnreachable(), SuccessIcon, FailureIcon},
        // Busy, though it holds "您的计算机": the hourglass turns on.
        {StatusText::speedTestBusy(), SuccessIcon, BusyIcon},
        {StatusText::bulkBusy({10, 5}), FailureIcon, BusyIcon},
        {StatusText::bulkFinished({3, 3, 2, 1, 0}), FailureIcon, SuccessIcon},
        {StatusText::bulkCancelled({10, 5, 5, 0, 0}), SuccessIcon, FailureIcon},
        {StatusText::bulkBroken({10, 0}), SuccessIcon, FailureIcon},
        // Outside the table: whatever is shown stays.
        {u"您的计算机"_s.prepend(u' '), FailureIcon, FailureIcon},
        {u"IP地址分配数据来自"_s, FailureIcon, FailureIcon},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Each case starts from frame 0. `shown` is set to an icon other than the expected one, so
        // the tick has to change it, except for texts outside the table, where it stays.
        m_scene.state.nAnimFrame = 0;
        m_scene.status.showStatus(c.text, c.shown);
        m_timer3.tick();
        EXPECT_EQ(m_scene.status.statusIcon(), c.after);
    }
}

} // namespace
