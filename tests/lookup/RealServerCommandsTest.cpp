// Zelvora2007 - IPv4 allocation browser
// The lookups, the speed test and the help menu's addresses of the real window against the real query server
// and table.
#include "Endpoints.h"
#include "HelpTexts.h"
#include "QtHttpRequests.h"
#include "QtHttpTransfer.h"
#include "RealQueryServer.h"
#include "StatusTexts.h"
#include "WindowScene.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <map>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Each test gets its own running query server, started from the executable and the table named by
// build macros, plus one HTTP transfer object that the window's requests go through.
class RealServerCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.start(QStringLiteral(ZELVORA_SERVER_EXE), QStringLiteral(ZELVORA_REAL_DB));
    }

    RealQueryServer m_server;
    QtHttpTransfer m_transfer;
};

TEST_F(RealServerCommandsTest, LooksUpAddressesAndMeasuresTheSpeed)
{
    // The scene wires a real window to the live server's root address, with test doubles for the
    // input prompt, message boxes, clock and status bar.
    WindowScene scene(m_transfer, m_server.root());

    // The text the input prompt will return when the query button asks for an address.
    scene.input.answer = u"1.0.1.5"_s;
    scene.window.findChild<QPushButton*>(u"CmdQuery"_s)->click();
    ASSERT_EQ(scene.messages.shown.size(), 1u);
    EXPECT_EQ(scene.messages.shown[0].text, u"查询IP地址: 1.0.1.5\r\n\r\nIP所在地: 中国 福建 电信"_s);

    scene.window.findChild<QPushButton*>(u"CmdLocal"_s)->click();
    ASSERT_EQ(scene.messages.shown.size(), 2u);
    EXPECT_TRUE(scene.messages.shown[1].text.startsWith(u"本机IP地址: 127.0.0.1\r\n\r\nIP所在地: "_s))
        << scene.messages.shown[1].text.toStdString();
    // The lookup of the local address also stores the address in the shared window state.
    EXPECT_EQ(scene.state.sLocalIP, u"127.0.0.1"_s);

    // The scene's clock reads 0 and 0.05 s around the download of the server's 1 MiB file.
    scene.clock.readings = {0.0, 0.05};
    scene.window.findChild<QPushButton*>(u"CmdTestSpeed"_s)->click();
    ASSERT_EQ(scene.messages.shown.size(), 3u);
    // 1 MiB in 0.05 s is 20 MiB per second, times 8 bits gives 160 Mbps; these are the two numbers
    // in the text below.
    EXPECT_EQ(scene.messages.shown[2].icon, MessageBox::Icon::Information);
    // 1 MiB in 0.05 s.
    EXPECT_EQ(scene.messages.shown[2].text, u"您的计算机连接到Varnolt的速度约为 160 Mbps(20 M 字节/秒)"_s);
    EXPECT_EQ(scene.status.statusIcon(), SuccessIcon);
}

TEST_F(RealServerCommandsTest, HelpAddressesLeadToRealPagesAndTheAboutBoxGetsTheDataVersion)
{
    const Endpoints endpoints(m_server.root());
    QtHttpRequests requests;
    std::map<QString, std::optional<QByteArray>> answers;
    // All three GETs are in flight at once. Each callback stores its body, or nullopt on failure,
    // under its own address, so the order in which answers arrive does not matter.
    for (const QString& address : {endpoints.homepage(), endpoints.feedbackBoard(), endpoints.health()})
        requests.get(address, std::chrono::seconds(30), [&answers, address](std::optional<QByteArray> body) {
            answers[address] = std::move(body);
        });
    // qWaitFor runs the event loop until all three callbacks have fired, for up to 60 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }, 60000));

    const auto& home = answers[endpoints.homepage()];
    ASSERT_TRUE(home.has_value());
    EXPECT_TRUE(home->contains("<dd>1,571,170 段</dd>"));
    const auto& board = answers[endpoints.feedbackBoard()];
    ASSERT_TRUE(board.has_value());
    EXPECT_TRUE(board->contains("<form class=\"post\" method=\"post\" action=\"/MessBoard.asp\""));

    const auto& health = answers[endpoints.health()];
    ASSERT_TRUE(health.has_value());
    // The health page's body is parsed into the server's data version and range count, which the
    // About box line is built from.
    const auto data = readServerData(*health);
    ASSERT_TRUE(data.has_value()) << health->toStdString();
    EXPECT_EQ(serverDataLine(ServerDataState::Known, data),
              u"服务器的IP地址数据版本：2026-09-16，共 1571170 条IP地址段记录。"_s);
}

} // namespace
