// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The help menu, the link label and the status bar of the real window, offscreen, over a scripted shell.
#include "HelpTexts.h"
#include "ProgramVersion.h"
#include "WindowScene.h"

#include <QAction>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// The description, with the count of ranges the server gave ("近157万条"), or none.
QString description(const QString& count)
{
    return u"Zelvora2007能够对"_s + count
        + u"IP地址段分配记录进行任意浏览，可以对指定IP地址进行查询，只要输入一个IP地址即可查询"
          "到该IP地址已被分配给的国家/地区/城市/"
          "组织等信息，也可以对指定地名进行模糊查询，只要输入要查询的地名，例如输入"
          "“北京”，即可查询到所有有关“北京”的IP地址信息，另外本软件还提供网络速度测试功能。"_s;
}

class HelpCommandsTest : public ::testing::Test
{
protected:
    QAction* item(const char* name) { return m_scene.window.findChild<QAction*>(QLatin1String(name)); }
    void click(QWidget* widget, QPoint at = {})
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
    }

    FakeTransfer m_transfer;
    WindowScene m_scene {m_transfer, u"http://ip.example.net:8480"_s};
};

TEST_F(HelpCommandsTest, EveryPlaceOpensItsAddressInEitherCaptionSetWithoutAMessage)
{
    m_scene.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_scene.window));
    // The server is not there to name a mailbox: the program's own is used.
    m_scene.requests.answer(std::nullopt);
    QWidget* bar = m_scene.window.findChild<QWidget*>(u"SBar1"_s);
    const QString mail = u"mailto:feedback@varnolt.example?subject=Zelvora2007 v1.15 build 0612 用户反馈"_s;
    for (CaptionLanguage language : {CaptionLanguage::Chinese, CaptionLanguage::English}) {
        SCOPED_TRACE(int(language));
        m_scene.window.applyCaptionSet(language);
        m_scene.shell.opened.clear();

        item("m_help_homepage")->trigger();
        click(m_scene.window.findChild<QLabel*>(u"Lbl_link"_s));
        click(bar, {2, 2}); // the bar's edge
        click(bar->findChildren<QLabel*>().last()); // its text
        item("m_help_reback")->trigger();
        item("m_help_mail")->trigger();

        EXPECT_EQ(m_scene.shell.opened,
                  (QStringList {u"http://ip.example.net:8480"_s, u"http://ip.example.net:8480"_s,
                                u"http://ip.example.net:8480"_s, u"http://ip.example.net:8480"_s,
                                u"http://ip.example.net:8480/MessBoard.asp"_s, mail}));
    }
    EXPECT_TRUE(m_scene.messages.shown.empty());
}

TEST_F(HelpCommandsTest, AboutBoxShowsAtOnceWithWhatTheServerLastSaid)
{
    // Showing the window asks the server for its data, once.
    m_scene.window.show();
    ASSERT_EQ(m_scene.requests.pending.size(), 1u);
    EXPECT_EQ(m_scene.requests.pending[0].address, u"http://ip.example.net:8480/healthz"_s);

    const QString rest = u"\r\n\r\n版权所有 (C) 2005-2007 Varnolt，作者：Zelvora2007 开发组。\r\n\r\n"
                         "感谢网友 ipfan 报告了上一版本在查询指定地名时的错误。\r\n\r\n"_s;
    const struct
    {
        const char* name;
        std::optional<QByteArray> answer; // to the question on its way before the box
        QString count; // in the description
        QString line;
    } cases[] = {
        {"still asking", {}, QString(), u"正在向服务器查询IP地址数据的版本，请稍后再打开本对话框查看。"_s},
        {"answered", R"({"data_date":"2026-09-16","data_version":1789565555,"rows":1571170,"status":"ok"})",
         u"近157万条"_s, u"服务器的IP地址数据版本：2026-09-16，共 1571170 条IP地址段记录。"_s},
        // A later failure keeps what the server said before.
        {"failed after an answer", std::optional<QByteArray>(std::nullopt), u"近157万条"_s,
         u"服务器的IP地址数据版本：2026-09-16，共 1571170 条IP地址段记录。"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string_view(c.name) != "still asking") {
            ASSERT_EQ(m_scene.requests.pending.size(), 1u);
            m_scene.requests.answer(c.answer);
        }
        m_scene.messages.shown.clear();
        item("m_help_about")->trigger();
        ASSERT_EQ(m_scene.messages.shown.size(), 1u);
        EXPECT_EQ(m_scene.messages.shown[0].title, m_scene.window.windowTitle());
        EXPECT_EQ(m_scene.messages.shown[0].icon, MessageBox::Icon::Information);
        EXPECT_EQ(m_scene.messages.shown[0].text, description(c.count) + rest + c.line);
        // One question at a time: the box asks again only when none is on its way.
        EXPECT_EQ(m_scene.requests.pending.size(), 1u);
    }
}

TEST_F(HelpCommandsTest, FeedbackMailGoesToTheMailboxTheServerNames)
{
    const QString subject = u"?subject=Zelvora2007 v1.15 build 0612 用户反馈"_s;
    const struct
    {
        const char* name;
        std::optional<QByteArray> health;
        QString mailbox;
    } cases[] = {
        {"named", R"({"data_date":"2026-09-16","rows":3,"feedback_mail":"ops@ip.example"})",
         u"ops@ip.example"_s},
        {"none named", R"({"data_date":"2026-09-16","rows":3})", u"feedback@varnolt.example"_s},
        {"more than an address",
         R"({"data_date":"2026-09-16","rows":3,"feedback_mail":"ops@ip.example?cc=x@evil.example"})",
         u"feedback@varnolt.example"_s},
        {"no answer", std::nullopt, u"feedback@varnolt.example"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowScene scene {m_transfer, u"http://ip.example.net:8480"_s};
        scene.window.show();
        // Chosen while the window's question is on its way: the mail waits for its answer.
        scene.window.findChild<QAction*>(u"m_help_mail"_s)->trigger();
        EXPECT_TRUE(scene.shell.opened.isEmpty());
        ASSERT_EQ(scene.requests.pending.size(), 1u);
        scene.requests.answer(c.health);
        EXPECT_EQ(scene.shell.opened, QStringList {u"mailto:"_s + c.mailbox + subject});
        // Later at once, and without a question of its own.
        scene.window.findChild<QAction*>(u"m_help_mail"_s)->trigger();
        EXPECT_EQ(scene.shell.opened.size(), 2);
        EXPECT_EQ(scene.shell.opened.last(), u"mailto:"_s + c.mailbox + subject);
        EXPECT_TRUE(scene.requests.pending.empty());
    }
}

TEST(HelpTextsTest, ServerDataIsReadOnlyFromAWellFormedAnswer)
{
    const struct
    {
        QByteArray health;
        bool read;
    } cases[] = {
        {R"({"data_date":"2026-09-16","rows":1571170})", true},
        {R"({"data_date":"2026-09-16","rows":-1})", false},
        {R"({"data_date":"2026-09-16","rows":1.5})", false},
        {R"({"data_date":"","rows":3})", false},
        {R"({"rows":3})", false},
        {R"(["data_date"])", false},
        {"<html>not json</html>", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.health.toStdString());
        EXPECT_EQ(readServerData(c.health).has_value(), c.read);
    }
    EXPECT_EQ(serverDataLine(ServerDataState::Unavailable, std::nullopt),
              u"未能向服务器查询到IP地址数据的版本。"_s);
    // The description's count, rounded down to ten thousands, as the server gave it.
    for (const auto& [rows, count] : {std::pair<qint64, QString> {1571170, u"近157万条"_s},
                                      {10000, u"近1万条"_s},
                                      {9999, u"9999条"_s},
                                      {0, QString()}}) {
        EXPECT_TRUE(aboutText(QString(), rows).startsWith(description(count))) << rows;
    }
    EXPECT_TRUE(aboutText(QString(), std::nullopt).startsWith(description(QString())));
    const ProgramVersion odd {u"Zelvora2007"_s, 2, 0, 12, u"build 0701"_s};
    EXPECT_EQ(feedbackSubject(odd), u"Zelvora2007 v2.012 build 0701 用户反馈"_s);
}

} // namespace
