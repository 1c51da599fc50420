// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The lookups, the speed test and the help menu's addresses of the real window against the real query server
// and table.
#include "Endpoints.h"
#include "HelpTexts.h"
#include "QtHttpRequests.h"
#include "QtHttpTransfer.h"
#include "RealQueryServer.h"
#include "StatusTexts.h"
#include "WindowScene.h"

#include <QAction>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// The fixture shares one real query server across every test in the suite, while each test gets
// its own HTTP transfer.
class RealServerCommandsTest : public ::testing::Test
{
protected:
    // One server for the suite: it takes a while to read the table.
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<RealQueryServer>();
        // The server program and the table come from the macros ZELVORA_SERVER_EXE and
        // ZELVORA_REAL_DB, which must be defined when this test is built.
        s_server->start(QStringLiteral(ZELVORA_SERVER_EXE), QStringLiteral(ZELVORA_REAL_DB));
    }
    // Resetting the pointer destroys the server after the last test of the suite.
    static void TearDownTestSuite() { s_server.reset(); }

    static inline std::unique_ptr<RealQueryServer> s_server;
    // gtest builds each fixture after SetUpTestSuite has run, so s_server is set by the time this
    // reference is bound.
    RealQueryServer& m_server = *s_server;
    QtHttpTransfer m_transfer;
};

TEST_F(RealServerCommandsTest, LooksUpAddressesAndMeasuresTheSpeed)
{
    // The scene wires the window to this test's transfer and to the real server's root address.
    WindowScene scene(m_transfer, m_server.root());

    // The scene's input box answers the query prompt with this address, so the CmdQuery click
    // shows exactly one message.
    scene.input.answer = u"1.0.1.5"_s;
    scene.window.findChild<QPushButton*>(u"CmdQuery"_s)->click();
    ASSERT_EQ(scene.messages.shown.size(), 1u);
    EXPECT_EQ(scene.messages.shown[0].text, u"查询IP地址: 1.0.1.5\r\n\r\nIP所在地: 中国 福建 电信"_s);

    // The server sees the client on the same machine, so the local address is 127.0.0.1. Only the
    // prefix is checked, so the location that follows it is not pinned.
    scene.window.findChild<QPushButton*>(u"CmdLocal"_s)->click();
    ASSERT_EQ(scene.messages.shown.size(), 2u);
    EXPECT_TRUE(scene.messages.shown[1].text.startsWith(u"本机IP地址: 127.0.0.1\r\n\r\nIP所在地: "_s))
        << scene.messages.shown[1].text.toStdString();
    EXPECT_EQ(scene.state.sLocalIP, u"127.0.0.1"_s);

    // The scene's clock reads 0 and 0.05 s around the download of the server's 1 MiB file.
    scene.clock.readings = {0.0, 0.05};
    // 1 MiB read in 0.05 s is 20 MiB a second, and 20 × 8 gives the 160 Mbps in the message.
    scene.window.findChild<QPushButton*>(u"CmdTestSpeed"_s)->click();
    ASSERT_EQ(scene.messages.shown.size(), 3u);
    EXPECT_EQ(scene.messages.shown[2].icon, MessageBox::Icon::Information);
    // 1 MiB in 0.05 s.
    EXPECT_EQ(scene.messages.shown[2].text, u"您的计算机连接到Varnolt的速度约为 160 Mbps(20 M 字节/秒)"_s);
    // A successful measurement also sets the success icon in the status bar.
    EXPECT_EQ(scene.status.statusIcon(), SuccessIcon);
}

TEST_F(RealServerCommandsTest, HelpAddressesLeadToRealPagesAndTheAboutBoxGetsTheDataVersion)
{
    // The endpoints are built from the same root the window uses, so these are the addresses its
    // help menu opens.
    const Endpoints endpoints(m_server.root());
    QtHttpRequests requests;
    std::map<QString, std::optional<QByteArray>> answers;
    // All three GETs start at once with a 30-second limit each. Each callback stores the body, or
    // nullopt on failure, under its address.
    for (const QString& address : {endpoints.homepage(), endpoints.feedbackBoard(), endpoints.health()})
        requests.get(address, std::chrono::seconds(30), [&answers, address](std::optional<QByteArray> body) {
            answers[address] = std::move(body);
        });
    // qWaitFor runs the event loop, which is what lets the replies arrive. The test stops if the
    // three answers are not in within 60 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }, 60000));

    const auto& home = answers[endpoints.homepage()];
    ASSERT_TRUE(home.has_value());
    // The range count on the home page matches the 1571170 records in the health line below.
    EXPECT_TRUE(home->contains("<dd>1,571,170 段</dd>"));
    const auto& board = answers[endpoints.feedbackBoard()];
    ASSERT_TRUE(board.has_value());
    EXPECT_TRUE(board->contains("<form class=\"post\" method=\"post\" action=\"/MessBoard.asp\""));

    const auto& health = answers[endpoints.health()];
    ASSERT_TRUE(health.has_value());
    const auto data = readServerData(*health);
    // If the health body cannot be parsed, the failure message prints that body.
    ASSERT_TRUE(data.has_value()) << health->toStdString();
    EXPECT_EQ(serverDataLine(ServerDataState::Known, data),
              u"服务器的IP地址数据版本：2026-09-16，共 1571170 条IP地址段记录。"_s);
}

TEST_F(RealServerCommandsTest, BulkLookupListsTheRealTableAnswersLineByLine)
{
    QtHttpRequests requests;
    // Unlike the first test, this scene sends through a QtHttpRequests, which the bulk lookup
    // uses.
    WindowScene scene(m_transfer, m_server.root(), false, &requests);
    // The first page makes the system idle, as at start.
    scene.controller.refresh();
    // The test stops here if the start-up refresh never settles.
    ASSERT_TRUE(scene.settle());
    // lookUp puts the text in the bulk dialog's answer and triggers the menu action. It then waits
    // up to 120 s for the lookup to stop running and returns false on a timeout.
    const auto lookUp = [&](const QString& text) {
        scene.bulkDialog.answer = text;
        scene.window.findChild<QAction*>(u"m_view_bulkip"_s)->trigger();
        return QTest::qWaitFor([&] { return !scene.session.bulkLookup().running(); }, 120000);
    };

    // The trailing CRLF adds no fifth row. The blank third line still counts as a row that is not
    // an address, and the leading space of " 240e::1" is gone from Asked.
    ASSERT_TRUE(lookUp(u"1.0.1.5\r\nnot an address\r\n\r\n 240e::1\r\n"_s));
    ASSERT_EQ(scene.rows.rowCount(), 4);
    EXPECT_EQ(scene.rows.row(0),
              (IPListRow {u"1"_s, u"1.0.1.0"_s, u"1.0.3.255"_s, u"中国 福建"_s, u"电信"_s, u"1.0.1.5"_s}));
    EXPECT_EQ(scene.rows.row(1),
              (IPListRow {u"2"_s, u"not an address"_s, {}, u"不是IP地址"_s, {}, u"not an address"_s}));
    EXPECT_EQ(scene.rows.row(2), (IPListRow {u"3"_s, {}, {}, u"不是IP地址"_s, {}, u""_s}));
    EXPECT_EQ(scene.rows.row(3).StartIP, u"240e::"_s);
    EXPECT_EQ(scene.rows.row(3).Asked, u"240e::1"_s);
    EXPECT_EQ(scene.rows.row(3).Zone1, u"中国 北京"_s);
    // The two counts add up to four: the IPv4 and IPv6 lines were found, and the text line and the
    // blank line are not addresses.
    EXPECT_EQ(scene.status.statusText(), u"批量查询：共 4 行，2 个地址已找到，2 行不是IP地址"_s);
    EXPECT_TRUE(scene.messages.shown.empty());

    // Many lines go in several requests, and come back in order.
    QStringList lines;
    // Every line with i % 1000 == 999 is text, which gives 12 such lines and 12333 addresses. The
    // others run through 1.0.1–4.x. For example, i = 12344 gives (48 % 4) + 1 = 1 and 12344 % 256
    // = 56, so 1.0.1.56.
    for (int i = 0; i < 12'345; ++i)
        lines.append(i % 1000 == 999 ? u"x%1"_s.arg(i) : u"1.0.%1.%2"_s.arg((i / 256) % 4 + 1).arg(i % 256));
    ASSERT_TRUE(lookUp(lines.join(u'\n')));
    ASSERT_EQ(scene.rows.rowCount(), 12'345);
    EXPECT_EQ(
        scene.rows.row(12'344),
        (IPListRow {u"12345"_s, u"1.0.1.0"_s, u"1.0.3.255"_s, u"中国 福建"_s, u"电信"_s, u"1.0.1.56"_s}));
    // The last line of the second request.
    EXPECT_EQ(scene.rows.row(9'999),
              (IPListRow {u"10000"_s, u"x9999"_s, {}, u"不是IP地址"_s, {}, u"x9999"_s}));
    EXPECT_EQ(scene.status.statusText(), u"批量查询：共 12345 行，12333 个地址已找到，12 行不是IP地址"_s);
    // Progress is recorded only at 5000 and at 10000, not at the final 12345.
    EXPECT_EQ(scene.progress.values, (QList<int> {5000, 10000}));
    EXPECT_TRUE(scene.messages.shown.empty());
}

} // namespace
