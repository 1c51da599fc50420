// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The client against the real query server over the real allocation table.
#include "BrowseScene.h"
#include "QtHttpTransfer.h"
#include "RealQueryServer.h"
#include "StatusTexts.h"

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

class RealServerTest : public ::testing::Test
{
protected:
    // Before each test, the query server executable is started over the database file; both paths
    // come from compile definitions.
    void SetUp() override
    {
        m_server.start(QStringLiteral(ZELVORA_SERVER_EXE), QStringLiteral(ZELVORA_REAL_DB));
    }

    RealQueryServer m_server;
};

// A 北京 query on the real table should fill page 1 with 50 rows, each naming 北京 in one of its
// zones. It should also report more than one page, list every page in Combo3 and show a total row
// count in lbl_IDC above one page's 50.
TEST_F(RealServerTest, LoadsPage1OfBeijingAt50Rows)
{
    QtHttpTransfer transfer;
    BrowseScene scene(transfer, m_server.root());
    scene.input.answer = u"北京"_s;
    scene.click(u"CmdQueryDM"_s);
    ASSERT_TRUE(scene.settle());

    EXPECT_TRUE(scene.messages.shown.empty());
    EXPECT_EQ(scene.status.statusText(), StatusText::dataSource());
    EXPECT_EQ(scene.state.nPageNum, 1);
    EXPECT_EQ(scene.state.nPageLine, 50);
    EXPECT_GT(scene.state.nPageCount, 1);
    EXPECT_EQ(scene.panel.currentIndex(Combo::Combo3), 0);
    EXPECT_EQ(scene.panel.count(Combo::Combo3), scene.state.nPageCount);
    // The lbl_IDC caption is read as a number, so it must hold digits only.
    EXPECT_GT(scene.panel.caption(Label::lbl_IDC).toLongLong(), 50);
    EXPECT_TRUE(scene.panel.isButtonEnabled(Button::CmdNext));
    EXPECT_FALSE(scene.panel.isButtonEnabled(Button::CmdPrev));
    ASSERT_EQ(scene.rows.rowCount(), 50);
    for (int i = 0; i < scene.rows.rowCount(); ++i) {
        const IPListRow row = scene.rows.row(i);
        EXPECT_TRUE(row.Zone1.contains(u"北京"_s) || row.Zone2.contains(u"北京"_s))
            << row.Zone1.toStdString() << " / " << row.Zone2.toStdString();
    }
}

} // namespace
