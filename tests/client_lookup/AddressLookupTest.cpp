// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The own-address and typed-address commands, from their buttons and menu items, on the real window.
#include "Gbk.h"
#include "QtHttpTransfer.h"
#include "ScriptedHttpServer.h"
#include "StatusTexts.h"
#include "WindowScene.h"

#include <QAction>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;
using Reply = ScriptedHttpServer::Reply;

namespace {

// All nine buttons, in the order of the characters in the buttons() string.
constexpr Button kAllButtons[]
    = {Button::CmdGo,    Button::CmdPrev,    Button::CmdNext,    Button::CmdRef,      Button::CmdLocal,
       Button::CmdQuery, Button::CmdBrowser, Button::CmdQueryDM, Button::CmdTestSpeed};

class AddressLookupTest : public ::testing::Test
{
protected:
    // A button is clicked, a menu item chosen.
    void click(const QString& item)
    {
        // Buttons and menu items are found by object name, so one helper can click either kind.
        if (auto* button = m_scene.window.findChild<QPushButton*>(item))
            button->click();
        else
            m_scene.window.findChild<QAction*>(item)->trigger();
    }
    QString buttons() const
    {
        QString states;
        for (Button b : kAllButtons)
            states += m_scene.panel.isButtonEnabled(b) ? u'1' : u'0';
        return states;
    }
    // Lists every file in the scene's temporary folder, hidden ones included. The tests expect it
    // to be empty after each lookup, so a lookup leaves nothing spooled behind.
    QStringList spoolFiles() const
    {
        return QDir(m_scene.folder.path()).entryList(QDir::Files | QDir::Hidden);
    }

    // m_server is declared before m_scene because the scene is built from the server's root
    // address.
    ScriptedHttpServer m_server;
    QtHttpTransfer m_transfer {2s};
    WindowScene m_scene {m_transfer, m_server.root()};
};

TEST_F(AddressLookupTest, OwnAddressFromItsButtonAndMenuItemIsShownThenKept)
{
    // The reply is two bracketed lines: the address, then its location. The box shows them on
    // separate lines with a blank line between, and the status joins them on one line with an
    // ideographic space.
    m_server.setBody(encodeGbk(u"[1.2.3.4]\r\n[中国 北京 电信]\r\n"_s));
    for (const QString& item : {u"CmdLocal"_s, u"m_view_localip"_s}) {
        SCOPED_TRACE(item.toStdString());
        m_scene.messages.shown.clear();
        click(item);
        ASSERT_EQ(m_scene.messages.shown.size(), 1u);
        const FakeMessageBox::Shown& box = m_scene.messages.shown.front();
        EXPECT_EQ(box.title, u"查询本机IP地址"_s);
        EXPECT_EQ(box.text, u"本机IP地址: 1.2.3.4\r\n\r\nIP所在地: 中国 北京 电信"_s);
        EXPECT_EQ(box.icon, MessageBox::Icon::Information);
        EXPECT_EQ(box.statusWhileOpen, StatusText::ownAddressBusy());
        EXPECT_EQ(m_scene.status.statusText(), u"本机IP地址: 1.2.3.4　IP所在地: 中国 北京 电信"_s);
        EXPECT_EQ(m_scene.status.statusIcon(), SuccessIcon);
        EXPECT_EQ(m_scene.state.sLocalIP, u"1.2.3.4"_s);
        // The own-address request is sent with no query string.
        EXPECT_EQ(m_server.targets().last(), QByteArray("/cgi-bin/getclientip.asp"));
        EXPECT_EQ(spoolFiles(), QStringList());
    }
    // The English captions title the boxes too.
    m_scene.window.applyCaptionSet(CaptionLanguage::English);
    click(u"CmdLocal"_s);
    EXPECT_EQ(m_scene.messages.shown.back().title, u"Local IP"_s);
}

TEST_F(AddressLookupTest, FailedLookupsWarnAndGiveTheButtonsTheirStatesBack)
{
    // A saved address must survive every failure below.
    m_scene.state.sLocalIP = u"5.6.7.8"_s;
    // As after a page load of page 1: no previous page.
    m_scene.panel.setButtonEnabled(Button::CmdNext, true);
    m_scene.panel.setButtonEnabled(Button::CmdRef, true);
    const QString before = buttons();
    const struct
    {
        const char* name;
        Reply reply;
    } cases[] = {
        {"not bracketed", {Reply::Kind::Answer, "1.2.3.4\r\n[x]\r\n", 200}},
        {"one value", {Reply::Kind::Answer, "[1.2.3.4]\r\n", 200}},
        {"empty", {Reply::Kind::Answer, "", 200}},
        {"error status", {Reply::Kind::Answer, "[1.2.3.4]\r\n[x]\r\n", 500}},
        {"closed without an answer", {Reply::Kind::Close, {}, 200}},
        {"no answer in time", {Reply::Kind::Silent, {}, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setReply(c.reply);
        m_scene.messages.shown.clear();
        click(u"CmdLocal"_s);
        ASSERT_EQ(m_scene.messages.shown.size(), 1u);
        EXPECT_EQ(m_scene.messages.shown[0].text,
                  u"无法从IP查询服务器获取本机IP地址，请检查网络连接或稍后重试。"_s);
        EXPECT_EQ(m_scene.messages.shown[0].icon, MessageBox::Icon::Warning);
        EXPECT_EQ(m_scene.status.statusText(), StatusText::ownAddressUnreachable());
        EXPECT_EQ(m_scene.status.statusIcon(), FailureIcon);
        EXPECT_EQ(buttons(), before);
        EXPECT_EQ(m_scene.state.sLocalIP, u"5.6.7.8"_s);
        EXPECT_EQ(spoolFiles(), QStringList());
    }
}

TEST_F(AddressLookupTest, TypedAddressIsCheckedAndSentZeroFilled)
{
    // The prompt is prefilled with the saved own address.
    m_scene.state.sLocalIP = u"1.2.3.4"_s;
    m_server.setBody(encodeGbk(u"[10.1.43.55]\r\n[局域网 对方和您在同一内部网]\r\n"_s));
    for (const QString& item : {u"CmdQuery"_s, u"m_view_queryip"_s}) {
        SCOPED_TRACE(item.toStdString());
        m_scene.messages.shown.clear();
        m_scene.input.asked.clear();
        m_scene.input.answer = u"  10.1.43.55 "_s;
        click(item);
        ASSERT_EQ(m_scene.input.asked.size(), 1u);
        EXPECT_EQ(m_scene.input.asked[0].title, u"查询指定IP地址"_s);
        EXPECT_EQ(m_scene.input.asked[0].prompt, u"输入要查询的IP地址："_s);
        EXPECT_EQ(m_scene.input.asked[0].text, u"1.2.3.4"_s);
        EXPECT_EQ(m_server.targets().last(), QByteArray("/cgi-bin/getclientip.asp?IP=010.001.043.055"));
        ASSERT_EQ(m_scene.messages.shown.size(), 1u);
        EXPECT_EQ(m_scene.messages.shown[0].statusWhileOpen,
                  u"正在查询指定IP地址 010.001.043.055，请稍等..."_s);
        EXPECT_EQ(m_scene.messages.shown[0].text,
                  u"查询IP地址: 10.1.43.55\r\n\r\nIP所在地: 局域网 对方和您在同一内部网"_s);
        EXPECT_EQ(m_scene.status.statusText(),
                  u"查询IP地址: 10.1.43.55　IP所在地: 局域网 对方和您在同一内部网"_s);
        EXPECT_EQ(m_scene.status.statusIcon(), SuccessIcon);
    }

    // A failure of the typed lookup has its own text.
    m_server.setReply({Reply::Kind::Close, {}, 200});
    m_scene.messages.shown.clear();
    click(u"CmdQuery"_s);
    ASSERT_EQ(m_scene.messages.shown.size(), 1u);
    EXPECT_EQ(m_scene.messages.shown[0].text, StatusText::serverUnreachable());
    EXPECT_EQ(m_scene.status.statusText(), StatusText::serverUnreachable());
}

// The answers cover three octets, an octet of 256, a trailing letter, an inner space, a path and
// an appended query item. Each is warned about and nothing is sent; an empty or blank answer is
// dropped with no warning. Either way the status and the buttons stay as they were.
TEST_F(AddressLookupTest, AnswersThatAreNoAddressReachNothing)
{
    m_scene.status.showStatus(StatusText::dataSource(), SuccessIcon);
    const QString before = buttons();
    const struct
    {
        QString answer;
        bool warned;
    } cases[] = {
        {u"1.2.3"_s, true},  {u"1.2.3.256"_s, true},   {u"1.2.3.4a"_s, true}, {u"1. 2.3.4"_s, true},
        {u"a/../b"_s, true}, {u"1.2.3.4&x=1"_s, true}, {QString(), false},    {u"    "_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        m_scene.messages.shown.clear();
        m_scene.input.answer = c.answer;
        click(u"CmdQuery"_s);
        if (c.warned) {
            ASSERT_EQ(m_scene.messages.shown.size(), 1u);
            EXPECT_EQ(m_scene.messages.shown[0].text,
                      u"请正确输入IP地址，例如 10.1.43.55 或 IPv6 地址（如 2001:db8::1）"_s);
            EXPECT_EQ(m_scene.messages.shown[0].icon, MessageBox::Icon::Warning);
        } else {
            EXPECT_TRUE(m_scene.messages.shown.empty());
        }
        EXPECT_EQ(m_scene.status.statusText(), StatusText::dataSource());
        EXPECT_EQ(buttons(), before);
    }
    EXPECT_TRUE(m_server.targets().isEmpty());
}

TEST_F(AddressLookupTest, TypedIPv6AddressIsSentCanonicalAndBadOnesAreWarned)
{
    m_server.setBody(encodeGbk(u"[2001:db8::1]\r\n[保留地址 文档]\r\n"_s));
    const struct
    {
        QString typed;
        // A nullptr means the address is rejected with a warning and nothing is sent.
        const char* sent; // nullptr: warned, nothing sent
    } cases[] = {
        {u"2001:DB8::1"_s, "2001:db8::1"},
        {u" 2001:0db8:0000:0000:0000:0000:0000:0001 "_s, "2001:db8::1"},
        {u"2001:db8:0:0:1:0:0:1"_s, "2001:db8::1:0:0:1"}, // the first of two equal runs
        {u"2001:db8:0:1:1:1:1:1"_s, "2001:db8:0:1:1:1:1:1"}, // a single zero group stays
        {u"2001:0:0:1:0:0:0:1"_s, "2001:0:0:1::1"}, // the longer run
        {u"::"_s, "::"},
        {u"::1"_s, "::1"},
        {u"FE80::"_s, "fe80::"},
        {u"::FFFF:1.2.3.4"_s, "::ffff:1.2.3.4"},
        {u"ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255"_s, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {u"8.8.8.8"_s, "008.008.008.008"},
        {u"2001:db8::1::2"_s, nullptr},
        {u"2001:db8::g"_s, nullptr},
        {u"12345::1"_s, nullptr},
        {u"1:2:3:4:5:6:7:8:9"_s, nullptr},
        {u"fe80::1%eth0"_s, nullptr},
        {u"[2001:db8::1]"_s, nullptr},
        {u"2001:db8::1&x=1"_s, nullptr},
        {u"::ffff:1.2.3.256"_s, nullptr},
        {u":"_s, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        m_scene.messages.shown.clear();
        // Counting requests beforehand lets a rejected case check that no request was added.
        const qsizetype requests = m_server.targets().size();
        m_scene.input.answer = c.typed;
        click(u"CmdQuery"_s);
        // Every case shows exactly one box: either the warning or the answer.
        ASSERT_EQ(m_scene.messages.shown.size(), 1u);
        if (!c.sent) {
            EXPECT_EQ(m_scene.messages.shown[0].icon, MessageBox::Icon::Warning);
            EXPECT_EQ(m_server.targets().size(), requests);
            continue;
        }
        EXPECT_EQ(m_server.targets().last(), QByteArray("/cgi-bin/getclientip.asp?IP=") + c.sent);
        EXPECT_EQ(m_scene.messages.shown[0].statusWhileOpen,
                  u"正在查询指定IP地址 %1，请稍等..."_s.arg(QLatin1String(c.sent)));
        EXPECT_EQ(m_scene.messages.shown[0].icon, MessageBox::Icon::Information);
    }
}

TEST_F(AddressLookupTest, AnAddressWithoutLocationDataSaysSo)
{
    m_scene.input.answer = u"0.0.0.0"_s;
    // A location that is empty or holds only spaces is reported with the no-location-data text,
    // for both the typed and the own-address lookup; only the opening words differ.
    for (const char* reply : {"[0.0.0.0]\r\n[]\r\n", "[0.0.0.0]\r\n[  ]\r\n"}) {
        SCOPED_TRACE(reply);
        m_server.setBody(reply);
        for (const QString& item : {u"CmdQuery"_s, u"CmdLocal"_s}) {
            m_scene.messages.shown.clear();
            click(item);
            ASSERT_EQ(m_scene.messages.shown.size(), 1u);
            const QString opening = item == u"CmdQuery"_s ? u"查询IP地址: "_s : u"本机IP地址: "_s;
            EXPECT_EQ(m_scene.messages.shown[0].text,
                      opening + u"0.0.0.0\r\n\r\nIP所在地: 该地址没有位置数据"_s);
            EXPECT_EQ(m_scene.status.statusText(), opening + u"0.0.0.0　IP所在地: 该地址没有位置数据"_s);
            EXPECT_EQ(m_scene.status.statusIcon(), SuccessIcon);
        }
    }
}

TEST(AddressLookupBusyTest, LocksTheButtonsAndShowsTheTurningHourglassWhileWaiting)
{
    FakeTransfer transfer;
    WindowScene scene(transfer);
    scene.window.show();
    // Idle, as after a page load.
    scene.panel.setButtonEnabled(Button::CmdRef, true);
    scene.session.availability().tick();
    QString during;
    int turned = 0;
    // The respond callback runs while the reply is awaited. It ticks availability so the buttons
    // reflect the busy state, then records all nine of them, all of which must be disabled.
    transfer.respond = [&](const QString&) -> std::optional<QByteArray> {
        scene.session.availability().tick();
        for (Button b : kAllButtons)
            during += scene.panel.isButtonEnabled(b) ? u'1' : u'0';
        // The hourglass turns while the reply is awaited.
        QSet<int> icons;
        // Sampling the status icon every 10 ms for about 0.7 s collects the distinct frames shown;
        // at least two means the hourglass is animating.
        for (int i = 0; i < 70; ++i) {
            QTest::qWait(10);
            icons.insert(scene.status.statusIcon());
        }
        turned = int(icons.size());
        return QByteArray("[1.2.3.4]\r\n[x]\r\n");
    };
    scene.window.findChild<QPushButton*>(u"CmdLocal"_s)->click();
    EXPECT_EQ(during, u"000000000"_s);
    EXPECT_GE(turned, 2); // more than the first frame of the hourglass
}

} // namespace
