// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The speed-test command, from its button and menu item, on the real window.
#include "StatusTexts.h"
#include "WindowScene.h"

#include <QAction>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// The order here sets each character's position in the string that buttons() builds, so
// "000000000" means all nine of these buttons are disabled.
constexpr Button kAllButtons[]
    = {Button::CmdGo,    Button::CmdPrev,    Button::CmdNext,    Button::CmdRef,      Button::CmdLocal,
       Button::CmdQuery, Button::CmdBrowser, Button::CmdQueryDM, Button::CmdTestSpeed};

// Reads the panel's enabled flags into a string of '1' and '0', one character per button in
// kAllButtons order, so a single comparison can check all of them.
QString buttons(const WindowScene& scene)
{
    QString states;
    for (Button b : kAllButtons)
        states += scene.panel.isButtonEnabled(b) ? u'1' : u'0';
    return states;
}

TEST(SpeedTestCommandTest, ShowsTheMeasuredRateThenGivesTheButtonsBack)
{
    const struct
    {
        const char* name;
        // The object name of a QPushButton or, when no button has that name, of a QAction.
        const char* item;
        std::optional<QByteArray> file;
        double seconds;
        QString text;
        MessageBox::Icon icon;
        int statusIcon;
    } cases[] = {
        {"200 K a second", "CmdTestSpeed", QByteArray(200 * 1024, 'x'), 1.0,
         u"您的计算机连接到Varnolt的速度约为 1.6 Mbps(200 K 字节/秒)"_s, MessageBox::Icon::Information,
         SuccessIcon},
        {"from the menu", "m_view_testspeed", QByteArray(3 * 1024 * 1024, 'x'), 1.0,
         u"您的计算机连接到Varnolt的速度约为 24 Mbps(3 M 字节/秒)"_s, MessageBox::Icon::Information,
         SuccessIcon},
        {"a few bytes", "CmdTestSpeed", QByteArray(3, 'x'), 1.0,
         u"您的计算机连接到Varnolt的速度约为 0 Kbps(0 K 字节/秒)"_s, MessageBox::Icon::Information,
         SuccessIcon},
        // 100 MiB in less than 5 µs, which counts as 10 µs: far beyond 32 bits a second.
        {"too fast to time", "CmdTestSpeed", QByteArray(100 * 1024 * 1024, 'x'), 0.000004,
         u"您的计算机连接到Varnolt的速度约为 80000000 Mbps(10000000 M 字节/秒)"_s,
         MessageBox::Icon::Information, SuccessIcon},
        {"no file", "CmdTestSpeed", std::nullopt, 1.0,
         u"无法连接到网络速度测试服务器，请检查网络连接或稍后重试。"_s, MessageBox::Icon::Warning,
         FailureIcon},
        {"empty file", "CmdTestSpeed", QByteArray(), 1.0,
         u"无法连接到网络速度测试服务器，请检查网络连接或稍后重试。"_s, MessageBox::Icon::Warning,
         FailureIcon},
    };
    // Each case builds its own transfer and scene, so no button state or recorded message carries
    // over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTransfer transfer;
        WindowScene scene(transfer, u"http://ip.example.net"_s);
        scene.window.show();
        // As after page 1 of several: no previous page.
        scene.panel.setButtonEnabled(Button::CmdNext, true);
        scene.panel.setButtonEnabled(Button::CmdRef, true);
        // The snapshot is taken after a tick, so the final comparison, which also follows a tick,
        // checks against the same settled availability.
        scene.session.availability().tick();
        const QString before = buttons(scene);
        QString during;
        // Only the speed.txt request returns the case's file. Any other address, such as the
        // SPDTSTCNT.ASP request, gets "[1]". While the file is being fetched, the callback ticks
        // availability and records the buttons, so the test sees their state in the middle of the
        // command.
        transfer.respond = [&](const QString& address) -> std::optional<QByteArray> {
            if (!address.endsWith(u"speed.txt"_s))
                return QByteArray("[1]");
            scene.session.availability().tick();
            during = buttons(scene);
            return c.file;
        };
        // The clock gives two readings that are c.seconds apart. For example, 50.0 and 51.0 give
        // one second, so 200 * 1024 bytes gives 200 K a second, which is 1.6 Mbps.
        scene.clock.readings = {50.0, 50.0 + c.seconds};
        if (auto* button = scene.window.findChild<QPushButton*>(QLatin1String(c.item)))
            button->click();
        else
            scene.window.findChild<QAction*>(QLatin1String(c.item))->trigger();

        // Both addresses are expected in this order in every case, including when the file is
        // missing or empty.
        EXPECT_EQ(transfer.addresses,
                  (QStringList {u"http://ip.example.net/speedtest/speed.txt"_s,
                                u"http://ip.example.net/speedtest/SPDTSTCNT.ASP"_s}));
        EXPECT_EQ(during, u"000000000"_s);
        ASSERT_EQ(scene.messages.shown.size(), 1u);
        EXPECT_EQ(scene.messages.shown[0].title, u"测试网络速度"_s);
        EXPECT_EQ(scene.messages.shown[0].text, c.text);
        EXPECT_EQ(scene.messages.shown[0].icon, c.icon);
        // FakeMessageBox records the status text at the moment the box is shown, so this checks
        // the busy text while the box is open.
        EXPECT_EQ(scene.messages.shown[0].statusWhileOpen, StatusText::speedTestBusy());
        EXPECT_EQ(scene.status.statusText(), c.text);
        EXPECT_EQ(scene.status.statusIcon(), c.statusIcon);
        scene.session.availability().tick();
        EXPECT_EQ(buttons(scene), before);
    }
}

} // namespace
