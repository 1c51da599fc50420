// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// Export of a page of the real table, loaded by the real window from the real query server: page 347 at 1000
// rows holds a zone text with a comma (ID 346574) and one of 51 characters (ID 346478), longer than the
// Access fields once were.
#include "QtHttpTransfer.h"
#include "RealQueryServer.h"
#include "TestSupport.h"
#include "WindowScene.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

TEST(RealServerExportTest, APageWithACommaAndALongTextLeavesWholeAsCsvAndAsAccess)
{
    RealQueryServer server;
    server.start(QStringLiteral(ZELVORA_SERVER_EXE), QStringLiteral(ZELVORA_REAL_DB));
    QtHttpTransfer transfer;
    WindowScene scene(transfer, server.root());
    scene.state.nPageLine = 1000;
    scene.state.nPageNum = 347;
    scene.controller.refresh();
    ASSERT_TRUE(scene.settle());
    ASSERT_EQ(scene.rows.rowCount(), 1000);
    ASSERT_EQ(scene.rows.row(0).ID, u"346001"_s);
    scene.session.availability().tick();
    const auto item = [&](const char* name) { return scene.window.findChild<QAction*>(QLatin1String(name)); };
    item("m_edit_selall")->trigger();

    const QString csv = scene.folder.filePath(u"page347.csv"_s);
    scene.saveDialog.answer = SaveDialog::Choice {csv, 1};
    item("m_file_outputsel")->trigger();
    ASSERT_EQ(scene.messages.shown.size(), 1u);
    EXPECT_EQ(scene.messages.shown[0].icon, MessageBox::Icon::Information);

    // Python's csv module sees five fields on every line and the comma inside its text.
    const std::filesystem::path scratch = scene.folder.path().toStdString();
    const jettest::Outcome read = jettest::run(
        "python3 -c "
            + jettest::quote("import csv, sys\n"
                             "rows = list(csv.reader(open(sys.argv[1], encoding='gbk', newline='')))\n"
                             "print(len(rows), {len(r) for r in rows})\n"
                             "print([r[4] for r in rows if r[0] == '346574'][0])")
            + " " + jettest::quote(csv.toStdString()),
        scratch);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out,
              "1001 {5}\n大连 甘井子区 彩虹网苑(~202路至小平岛方向中国华录站下车,前行约100米) 电信\n");

    // The Access file holds every row, the long text whole.
    const QString mdb = scene.folder.filePath(u"page347.mdb"_s);
    scene.saveDialog.answer = SaveDialog::Choice {mdb, 2};
    item("m_file_outputall")->trigger();
    ASSERT_EQ(scene.messages.shown.size(), 2u);
    EXPECT_EQ(scene.messages.shown[1].icon, MessageBox::Icon::Information);
    const std::string file = jettest::quote(mdb.toStdString());
    EXPECT_EQ(jettest::run("mdb-count " + file + " 'Zelvora_导出的IP地址'", scratch).out, "1000\n");
    const std::string exported = jettest::run("mdb-export " + file + " 'Zelvora_导出的IP地址'", scratch).out;
    const std::string long478 = scene.rows.row(477).Zone2.toStdString();
    EXPECT_EQ(QString::fromStdString(long478).size(), 51);
    EXPECT_NE(exported.find("\n478,346478,"), std::string::npos) << exported.substr(0, 400);
    EXPECT_NE(exported.find(",\"" + long478 + "\"\n"), std::string::npos);
}

} // namespace
