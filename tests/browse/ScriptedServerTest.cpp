// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "BrowseScene.h"
#include "Gbk.h"
#include "QtHttpTransfer.h"
#include "ScriptedHttpServer.h"
#include "StatusTexts.h"

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// The whole path over HTTP: the place-name query, the request on the wire, and the page on the window.
TEST(ScriptedServerTest, LoadsPage1OfAPlaceNameOverHttp)
{
    // The body is one header line, 50 rows and the same header line again, joined by CRLF and
    // encoded in GBK. Each row holds an ID, the first and last address, and two zones, separated
    // by '*'.
    QStringList lines {u"[2160-44-1-50]"_s};
    for (int i = 1; i <= 50; ++i)
        lines.append(u"%1*1.1.%1.0*1.1.%1.255*北京市*联通"_s.arg(i));
    lines.append(lines.first());
    ScriptedHttpServer server;
    server.setBody(encodeGbk(lines.join(u"\r\n") + u"\r\n"_s));

    QtHttpTransfer transfer;
    BrowseScene scene(transfer, server.root());
    scene.input.answer = u"北京"_s;
    scene.click(u"CmdQueryDM"_s);
    ASSERT_TRUE(scene.settle());

    // The query sends page 1, 50 rows and qtype 1, with qstr as the typed name in percent-encoded
    // GBK.
    EXPECT_EQ(server.targets(),
              QList<QByteArray>({"/cgi-bin/getiplist.asp?PageNum=1&PageLine=50&qtype=1&qstr=%B1%B1%BE%A9"}));
    EXPECT_TRUE(scene.messages.shown.empty());
    EXPECT_EQ(scene.status.statusText(), StatusText::dataSource());
    // The header's first field becomes the lbl_IDC caption and its second the number of pages in
    // Combo3.
    EXPECT_EQ(scene.panel.caption(Label::lbl_IDC), u"2160"_s);
    EXPECT_EQ(scene.panel.count(Combo::Combo3), 44);
    ASSERT_EQ(scene.rows.rowCount(), 50);
    EXPECT_EQ(scene.rows.row(49), (IPListRow {"50", "1.1.50.0", "1.1.50.255", "北京市", "联通"}));
}

} // namespace
