// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// What the page commands go on from after a command failed somewhere on its way: always the result on
// show, with the page buttons set from it, whatever the command and wherever it failed.
#include "StatusTexts.h"
#include "WindowScene.h"

#include <QAction>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;
using Answer = HttpRequests::Answer;

namespace {

QString queryItem(const QString& address, const char* key)
{
    return QUrlQuery(QUrl(address).query()).queryItemValue(QLatin1String(key));
}

// The ten-page table for every query; a place-name query's rows are named with a "q" ("q1r1").
std::optional<QByteArray> table(const QString& address)
{
    std::optional<QByteArray> reply = tenPageTable(address);
    if (queryItem(address, "qtype") == u"1"_s)
        reply->replace("\r\np", "\r\nq");
    return reply;
}

// Cuts a page reply before its closing header: the rows came, but not whole.
std::optional<QByteArray> cutShort(const QString& address)
{
    QByteArray reply = *table(address);
    reply.truncate(reply.lastIndexOf("\r\n"));
    return reply;
}

// Answers bulk lookups: every address alone in its range.
Answer bulkAnswer(const FakeHttpRequests::Posted& request)
{
    QByteArray body = "[";
    for (const QByteArray& input : request.body.mid(1, request.body.size() - 2).split(',')) {
        if (body.size() > 1)
            body += ',';
        body += R"({"input":)" + input + R"(,"first":)" + input + R"(,"last":)" + input
            + R"(,"zone1":"区","zone2":""})";
    }
    return {200, body + "]"};
}

QString numbered(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(u"10.0.%1.%2"_s.arg(i >> 8).arg(i & 0xFF));
    return lines.join(u'\n');
}

class OnShowTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        m_transfer.respond = table;
        m_scene.requests.respond = bulkAnswer;
        m_scene.input.answer = u"Shanghai"_s;
        m_scene.state.nQType = 0;
        // Page 3 of the whole table is on show, and the menus follow the buttons.
        m_scene.state.nPageNum = 3;
        m_scene.controller.refresh();
        ASSERT_TRUE(m_scene.settle());
        m_scene.session.availability().tick();
    }

    void click(const QString& item)
    {
        if (auto* button = m_scene.window.findChild<QPushButton*>(item))
            button->click();
        else
            m_scene.window.findChild<QAction*>(item)->trigger();
        m_scene.settle();
        m_scene.session.availability().tick();
    }
    // CmdPrev, CmdNext, CmdGo, CmdRef as 1 and 0, then the same for the menu items of previous and next.
    QString buttons() const
    {
        QString states;
        for (Button b : {Button::CmdPrev, Button::CmdNext, Button::CmdGo, Button::CmdRef})
            states += m_scene.panel.isButtonEnabled(b) ? u'1' : u'0';
        states += u' ';
        for (MenuItem item : {MenuItem::m_view_prev, MenuItem::m_view_next})
            states += m_scene.menus.isItemEnabled(item) ? u'1' : u'0';
        return states;
    }
    // What the last page request asked for: "q<qtype> p<page>", with the place name after a place query.
    QString asked() const
    {
        const QString address = m_transfer.addresses.last();
        QString text = u"q%1 p%2"_s.arg(queryItem(address, "qtype"), queryItem(address, "PageNum"));
        if (queryItem(address, "qtype") == u"1"_s)
            text += u' ' + queryItem(address, "qstr");
        return text;
    }

    FakeTransfer m_transfer;
    WindowScene m_scene {m_transfer, u"http://ip.example:8480"_s};
};

using Reply = std::function<std::optional<QByteArray>(const QString&)>;
const Reply noReply = [](const QString&) -> std::optional<QByteArray> { return std::nullopt; };

// Clicks @p item while the server answers page requests with @p reply.
std::function<void(OnShowTest&)> clickOver(Reply reply, const QString& item)
{
    return [=](OnShowTest& t) {
        t.m_transfer.respond = reply;
        t.click(item);
    };
}

TEST_F(OnShowTest, PageCommandsGoOnFromTheResultOnShowAfterAnyFailure)
{
    const struct
    {
        const char* name;
        std::function<void(OnShowTest&)> fail;
        QString firstRow; // on show after the failure
        QString buttons;
        QString next; // what 下一页 asks for then
        QString previous; // and what 上一页 asks for, from the state after the failure
    } cases[] = {
        {"search, no reply", clickOver(noReply, u"CmdQueryDM"_s), u"P3R1"_s, u"1111 11"_s, u"q0 p4"_s,
         u"q0 p2"_s},
        {"search, a reply that is no page",
         clickOver([](const QString&) { return QByteArray("<html>busy</html>\r\n"); }, u"CmdQueryDM"_s),
         QString(), u"1111 11"_s, u"q0 p4"_s, u"q0 p2"_s},
        {"search, its page cut short", clickOver(cutShort, u"CmdQueryDM"_s), u"Q1R1"_s, u"0111 01"_s,
         u"q1 p2 Shanghai"_s, u"q1 p0 Shanghai"_s},
        {"browse all after a search, no reply",
         [](OnShowTest& t) {
             t.click(u"CmdQueryDM"_s);
             clickOver(noReply, u"CmdBrowser"_s)(t);
         },
         u"Q1R1"_s, u"0111 01"_s, u"q1 p2 Shanghai"_s, u"q1 p0 Shanghai"_s},
        {"next, no reply", clickOver(noReply, u"CmdNext"_s), u"P3R1"_s, u"1111 11"_s, u"q0 p4"_s, u"q0 p2"_s},
        {"previous, no reply", clickOver(noReply, u"CmdPrev"_s), u"P3R1"_s, u"1111 11"_s, u"q0 p4"_s,
         u"q0 p2"_s},
        {"bulk lookup, first chunk refused",
         [](OnShowTest& t) {
             t.m_scene.requests.respond = [](const FakeHttpRequests::Posted&) {
                 return Answer {500, "oops"};
             };
             t.m_scene.bulkDialog.answer = numbered(10);
             t.click(u"m_view_bulkip"_s);
         },
         u"P3R1"_s, u"1111 11"_s, u"q0 p4"_s, u"q0 p2"_s},
        {"bulk lookup, second chunk refused",
         [](OnShowTest& t) {
             int chunks = 0;
             t.m_scene.requests.respond = [chunks](const FakeHttpRequests::Posted& posted) mutable {
                 return ++chunks == 1 ? bulkAnswer(posted) : Answer {0, {}};
             };
             t.m_scene.bulkDialog.answer = numbered(6000);
             t.click(u"m_view_bulkip"_s);
         },
         u"1"_s, u"1111 11"_s, u"q0 p4"_s, u"q0 p2"_s},
        {"typed address, no reply",
         [](OnShowTest& t) {
             t.m_scene.input.answer = u"8.8.8.8"_s;
             clickOver(noReply, u"CmdQuery"_s)(t);
         },
         u"P3R1"_s, u"1111 11"_s, u"q0 p4"_s, u"q0 p2"_s},
        {"own address, no reply", clickOver(noReply, u"CmdLocal"_s), u"P3R1"_s, u"1111 11"_s, u"q0 p4"_s,
         u"q0 p2"_s},
    };
    for (const auto& c : cases) {
        for (const bool next : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (next ? ", then next" : ", then previous"));
            SetUp();
            c.fail(*this);
            EXPECT_EQ(m_scene.status.statusIcon(), FailureIcon);
            EXPECT_EQ((m_scene.rows.rowCount() > 0 ? m_scene.rows.row(0).ID : QString()).toStdString(),
                      c.firstRow.toStdString());
            EXPECT_EQ(buttons().toStdString(), c.buttons.toStdString());

            m_transfer.respond = table;
            const qsizetype requests = m_transfer.addresses.size();
            m_scene.window.findChild<QAction*>(next ? u"m_view_next"_s : u"m_view_prev"_s)->trigger();
            m_scene.settle();
            const QString expected = next ? c.next : c.previous;
            // Previous from page 1 loads nothing.
            const bool loads = !expected.contains(u" p0"_s);
            EXPECT_EQ(m_transfer.addresses.size() > requests, loads);
            if (loads && m_transfer.addresses.size() > requests) {
                EXPECT_EQ(asked().toStdString(), expected.toStdString());
            }
        }
    }
}

// Refresh after a failed load asks for what failed again, so that a server back up serves it.
TEST_F(OnShowTest, RefreshTriesTheFailedLoadAgain)
{
    m_transfer.respond = noReply;
    click(u"CmdQueryDM"_s);
    m_transfer.respond = table;
    click(u"CmdRef"_s);
    EXPECT_EQ(asked(), u"q1 p1 Shanghai"_s);
    EXPECT_EQ(m_scene.rows.row(0).ID, u"Q1R1"_s);
    EXPECT_EQ(buttons(), u"0111 01"_s);
}

} // namespace
