// Zelvora2007 - IPv4 allocation browser
// The lookups and the speed test of the real window against the real query server and table.
#include "QtHttpTransfer.h"
#include "RealQueryServer.h"
#include "StatusTexts.h"
#include "WindowScene.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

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
    WindowScene scene(m_transfer, m_server.root());

    scene.input.answer = u"1.0.1.5"_s;
    scene.window.findChild<QPushButton*>(u"CmdQuery"_s)->click();
    ASSERT_EQ(scene.messages.shown.size(), 1u);
    EXPECT_EQ(scene.messages.shown[0].text, u"查询IP地址: 1.0.1.5\r\n\r\nIP所在地: 中国 福建 电信"_s);

    scene.window.findChild<QPushButton*>(u"CmdLocal"_s)->click();
    ASSERT_EQ(scene.messages.shown.size(), 2u);
    EXPECT_TRUE(scene.messages.shown[1].text.startsWith(u"本机IP地址: 127.0.0.1\r\n\r\nIP所在地: "_s))
        << scene.messages.shown[1].text.toStdString();
    EXPECT_EQ(scene.state.sLocalIP, u"127.0.0.1"_s);

    // The scene's clock reads 0 and 0.05 s around the download of the server's 1 MiB file.
    scene.clock.readings = {0.0, 0.05};
    scene.window.findChild<QPushButton*>(u"CmdTestSpeed"_s)->click();
    ASSERT_EQ(scene.messages.shown.size(), 3u);
    EXPECT_EQ(scene.messages.shown[2].icon, MessageBox::Icon::Information);
    // 1 MiB in 0.05 s.
    EXPECT_EQ(scene.messages.shown[2].text, u"您的计算机连接到Varnolt的速度约为 160 Mbps(20 M 字节/秒)"_s);
    EXPECT_EQ(scene.status.statusIcon(), SuccessIcon);
}

} // namespace
