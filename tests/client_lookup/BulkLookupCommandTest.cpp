// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The bulk lookup from its menu item on the real window, over a scripted server: the dialog, the rows, the
// progress, errors and Cancel, and what the window does with the rows afterwards.
#include "BulkLookup.h"
#include "StatusTexts.h"
#include "WindowScene.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;
using Answer = HttpRequests::Answer;

namespace {

// The eight buttons a run locks, in the order buttons() writes them as '1' (enabled) or '0', so
// "00000000" means every one is locked.
constexpr Button kGatedButtons[]
    = {Button::CmdGo,      Button::CmdPrev,    Button::CmdNext,  Button::CmdRef,
       Button::CmdBrowser, Button::CmdQueryDM, Button::CmdLocal, Button::CmdQuery};

// The server's answer to a POST of a JSON array: an address in 240.0.0.0/4 is in no range, any other
// address is alone in its range, in "区<line>", and anything else is no address.
Answer serverAnswer(const FakeHttpRequests::Posted& request)
{
    // One entry per element of the posted array, in the same order, so the answer always has as
    // many entries as the chunk had lines; each entry echoes its line as "input".
    QJsonArray answers;
    for (const QJsonValue& value : QJsonDocument::fromJson(request.body).array()) {
        const QString input = value.toString();
        QJsonObject entry {{u"input"_s, input}};
        const QHostAddress address(input);
        // QHostAddress is null for anything that does not parse as an address, which covers "abc"
        // and the empty line alike; both come back as bad_address.
        if (address.isNull()) {
            entry.insert(u"error"_s, u"bad_address"_s);
            entry.insert(u"message"_s, u"不是IP地址"_s);
        } else if (address.isInSubnet(QHostAddress(u"240.0.0.0"_s), 4)) {
            entry.insert(u"error"_s, u"not_found"_s);
            entry.insert(u"message"_s, u"未找到"_s);
        } else {
            entry.insert(u"first"_s, address.toString());
            entry.insert(u"last"_s, address.toString());
            entry.insert(u"zone1"_s, u"区"_s + input);
            entry.insert(u"zone2"_s, u""_s);
        }
        answers.append(entry);
    }
    // Compact JSON with status 200, the shape the bulk lookup reads as a readable answer.
    return {200, QJsonDocument(answers).toJson(QJsonDocument::Compact)};
}

QString numbered(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(u"10.%1.%2.%3"_s.arg(i >> 16).arg((i >> 8) & 0xFF).arg(i & 0xFF));
    return lines.join(u'\n');
}

class BulkLookupCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Page loads are answered from the ten-page table, whose first page is what the tests
        // compare bulk rows against and where the page commands go on from.
        m_transfer.respond = tenPageTable;
        // As after a good first page: the system is idle and the timers run.
        m_scene.controller.refresh();
        // ASSERT in SetUp stops the test if the first page never settles, since every test expects
        // that page and an idle system.
        ASSERT_TRUE(m_scene.settle());
        m_scene.session.availability().tick();
        m_scene.session.availability().Timer2().start();
    }

    QAction* item(const QString& name) const { return m_scene.window.findChild<QAction*>(name); }
    // Sets the text the fake dialog returns, then triggers the menu item as a user would; with
    // requests.respond set each post is answered at once, otherwise it waits in requests.posted
    // until answerPost.
    void lookUp(const QString& text)
    {
        m_scene.bulkDialog.answer = text;
        item(u"m_view_bulkip"_s)->trigger();
    }
    QString buttons() const
    {
        QString states;
        for (Button b : kGatedButtons)
            states += m_scene.panel.isButtonEnabled(b) ? u'1' : u'0';
        return states;
    }
    // Copies every row of the list model so whole tables can be compared with EXPECT_EQ.
    QList<IPListRow> rows() const
    {
        QList<IPListRow> all;
        for (int i = 0; i < m_scene.rows.rowCount(); ++i)
            all.append(m_scene.rows.row(i));
        return all;
    }

    // Declared before m_scene because m_scene is constructed with it and members are built in
    // declaration order; swapping them would hand the scene an unbuilt transfer.
    FakeTransfer m_transfer;
    // Posts go to this base address plus "/api/v1/lookup", as the chunk test checks.
    WindowScene m_scene {m_transfer, u"http://ip.example:8480"_s};
};

TEST_F(BulkLookupCommandTest, MenuItemAsksForLinesInEitherCaptionSetAndListsEveryLine)
{
    // The caption and the item's parent menu are fixed first; every other step reaches the command
    // through this item.
    ASSERT_EQ(item(u"m_view_bulkip"_s)->text(), u"批量查询IP地址(&B)..."_s);
    EXPECT_EQ(item(u"m_view_bulkip"_s)->parent()->objectName(), u"m_view"_s);
    m_scene.requests.respond = serverAnswer;
    // Button states before the run; every run, finished, failed or cancelled, must leave them as
    // they were.
    const QString before = buttons();
    const struct
    {
        CaptionLanguage language;
        QString title;
        QString prompt;
        QString open;
    } cases[] = {
        {CaptionLanguage::Chinese, u"批量查询IP地址"_s,
         u"每行输入一个IP地址（可以粘贴），或者打开一个文本文件："_s, u"打开文件(&O)..."_s},
        {CaptionLanguage::English, u"Bulk lookup"_s,
         u"One IP address a line (paste them here), or open a text file:"_s, u"&Open file..."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        m_scene.window.applyCaptionSet(c.language);
        // Cleared per case so each caption set is checked against its own single dialog and single
        // post.
        m_scene.bulkDialog.asked.clear();
        m_scene.requests.answers.clear();

        // Spaces around a line are trimmed, CRLF breaks lines, the empty third line keeps its
        // place, and the final CRLF starts no sixth line: five lines in all.
        const QString text = u" 8.8.8.8 \r\nabc\r\n\r\n240.0.0.1\r\n2001:db8::1\r\n"_s;
        lookUp(text);

        ASSERT_EQ(m_scene.bulkDialog.asked.size(), 1u);
        const BulkInputDialog::Request& asked = m_scene.bulkDialog.asked[0];
        // The second time the dialog offers the lines of the first.
        EXPECT_EQ(asked.text, c.language == CaptionLanguage::Chinese ? QString() : text);
        EXPECT_EQ(asked.title, c.title);
        EXPECT_EQ(asked.prompt, c.prompt);
        EXPECT_EQ(asked.openCaption, c.open);
        ASSERT_EQ(m_scene.requests.answers.size(), 1);
        // The body is a JSON array of the trimmed lines, the empty line sent as "" so answers line
        // up with line numbers.
        EXPECT_EQ(m_scene.requests.answers[0], R"(["8.8.8.8","abc","","240.0.0.1","2001:db8::1"])");
        // ID is the line number; a line that is no address shows itself as the start address,
        // leaves the end empty and puts the server's message in zone1; the last column always
        // holds the line asked.
        EXPECT_EQ(
            rows(),
            (QList<IPListRow> {
                {u"1"_s, u"8.8.8.8"_s, u"8.8.8.8"_s, u"区8.8.8.8"_s, u""_s, u"8.8.8.8"_s},
                {u"2"_s, u"abc"_s, u""_s, u"不是IP地址"_s, u""_s, u"abc"_s},
                {u"3"_s, u""_s, u""_s, u"不是IP地址"_s, u""_s, u""_s},
                {u"4"_s, u"240.0.0.1"_s, u""_s, u"未找到"_s, u""_s, u"240.0.0.1"_s},
                {u"5"_s, u"2001:db8::1"_s, u"2001:db8::1"_s, u"区2001:db8::1"_s, u""_s, u"2001:db8::1"_s},
            }));
        // The status texts stay Chinese in both sets, as every status text does.
        EXPECT_EQ(m_scene.status.statusText(),
                  u"批量查询：共 5 行，2 个地址已找到，2 行不是IP地址，1 个地址不在任何地址段中"_s);
        EXPECT_EQ(m_scene.status.statusIcon(), SuccessIcon);
        // Five lines make a single chunk, and the buttons are back as before once it is answered.
        EXPECT_EQ(buttons(), before);
        EXPECT_TRUE(m_scene.messages.shown.empty());
        EXPECT_FALSE(m_scene.progress.showing);
    }
}

TEST_F(BulkLookupCommandTest, LinesGoInChunksWithProgressAndKeepTheirNumbers)
{
    const QString before = buttons();
    // 12001 lines make three chunks: 5000, 5000 and 1.
    lookUp(numbered(12'001));

    // Each chunk is sent once the one before is answered, with the buttons and the item locked meanwhile.
    for (int chunk = 0; chunk < 3; ++chunk) {
        SCOPED_TRACE(chunk);
        // Only one post is ever outstanding; the next chunk goes out only when this one is
        // answered.
        ASSERT_EQ(m_scene.requests.posted.size(), 1u);
        const FakeHttpRequests::Posted& posted = m_scene.requests.posted[0];
        EXPECT_EQ(posted.address, u"http://ip.example:8480/api/v1/lookup"_s);
        EXPECT_EQ(posted.contentType, u"application/json"_s);
        EXPECT_EQ(buttons(), u"00000000"_s);
        EXPECT_FALSE(item(u"m_view_bulkip"_s)->isEnabled());
        EXPECT_FALSE(item(u"m_view_refresh"_s)->isEnabled());
        EXPECT_FALSE(item(u"m_view_queryip"_s)->isEnabled());
        EXPECT_EQ(StatusText::classOf(m_scene.status.statusText()), StatusText::Class::Busy);
        // Chosen again meanwhile, it starts nothing.
        m_scene.session.bulkLookup().lookUp();
        EXPECT_EQ(m_scene.bulkDialog.asked.size(), 1u);
        // Answering the current chunk is what sends the next one; after the third nothing is left
        // to send.
        m_scene.requests.answerPost(serverAnswer(m_scene.requests.posted[0]));
    }
    EXPECT_TRUE(m_scene.requests.posted.empty());
    EXPECT_EQ(m_scene.progress.title, u"批量查询IP地址"_s);
    EXPECT_EQ(m_scene.progress.maximum, 12'001);
    // Values are recorded after the first two chunks only; the last answer ends the run and closes
    // the progress instead.
    EXPECT_EQ(m_scene.progress.values, (QList<int> {5000, 10000}));
    EXPECT_EQ(m_scene.progress.texts.last(), u"已查询 10000 / 12001 行"_s);
    EXPECT_FALSE(m_scene.progress.showing);

    ASSERT_EQ(m_scene.rows.rowCount(), 12'001);
    // First and last lines of each chunk: IDs keep counting across chunks rather than restarting
    // at 1.
    for (int line : {1, 5000, 5001, 10001, 12001}) {
        const IPListRow row = m_scene.rows.row(line - 1);
        EXPECT_EQ(row.ID, QString::number(line));
        EXPECT_EQ(row.StartIP, numbered(line).section(u'\n', -1));
    }
    EXPECT_EQ(m_scene.status.statusText(), u"批量查询：共 12001 行，12001 个地址已找到，0 行不是IP地址"_s);
    EXPECT_EQ(buttons(), before);
    // The menu item follows the system's availability only on a tick, so it is checked after one;
    // the buttons are already back without it.
    m_scene.session.availability().tick();
    EXPECT_TRUE(item(u"m_view_bulkip"_s)->isEnabled());
}

TEST_F(BulkLookupCommandTest, AnAnswerThatCannotBeUsedEndsTheRunAndKeepsTheRowsSoFar)
{
    const QString before = buttons();
    // The page rows on show before the run, which a failure in the first chunk must leave
    // untouched.
    const QList<IPListRow> page = rows();
    // A single entry for a 5000-line chunk, so the count check fails.
    const QByteArray oneEntry = R"([{"input":"10.0.0.1","first":"10.0.0.0","last":"10.0.0.255"}])";
    const struct
    {
        const char* name;
        Answer answer;
        QString problem;
    } cases[] = {
        {"no answer", {0, {}}, u"无法从IP查询服务器获取数据，请检查网络连接或稍后重试。"_s},
        {"too large",
         {413, R"({"error":"too_large","message":"请求太大"})"},
         u"服务器拒绝了请求（HTTP 413）。\n请求太大"_s},
        {"server error", {500, "oops"}, u"服务器拒绝了请求（HTTP 500）。"_s},
        {"malformed", {200, "[{"}, u"服务器的回答不是可以读取的结果列表。"_s},
        {"wrong count", {200, oneEntry}, u"服务器对 5000 行给出了 1 个回答。"_s},
    };
    for (bool first : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (first ? " in the first chunk" : " in the second chunk"));
            m_scene.messages.shown.clear();
            lookUp(numbered(12'000));
            if (!first)
                m_scene.requests.answerPost(serverAnswer(m_scene.requests.posted[0]));
            // The failing answer goes to whichever chunk is outstanding: the first, or the second
            // after a good first.
            m_scene.requests.answerPost(c.answer);

            // A failure ends the run: the chunks after the failed one are never posted.
            EXPECT_TRUE(m_scene.requests.posted.empty());
            ASSERT_EQ(m_scene.messages.shown.size(), 1u);
            const FakeMessageBox::Shown& box = m_scene.messages.shown[0];
            EXPECT_EQ(box.title, u"批量查询IP地址"_s);
            EXPECT_EQ(box.icon, MessageBox::Icon::Warning);
            // The box shows while the run still holds the buttons, as the other lookups do.
            EXPECT_EQ(StatusText::classOf(box.statusWhileOpen), StatusText::Class::Busy);
            if (first) {
                // The message names the failed chunk's line range and the count done so far.
                EXPECT_EQ(box.text, u"第 1 至 5000 行："_s + c.problem + u"\n\n已查询 0 / 12000 行。"_s);
                // Nothing came: the page on show stays.
                EXPECT_EQ(rows(), page);
            } else {
                EXPECT_EQ(box.text,
                          u"第 5001 至 10000 行："_s + c.problem
                              + u"\n\n已查询 5000 / 12000 行，这些行的结果已列出。"_s);
                // The first chunk's rows stay listed, in place of the page.
                EXPECT_EQ(m_scene.rows.rowCount(), 5000);
                EXPECT_EQ(m_scene.rows.row(4999).ID, u"5000"_s);
            }
            EXPECT_EQ(m_scene.status.statusText(),
                      first ? u"批量查询未完成：已查询 0 / 12000 行，0 个地址已找到，0 行不是IP地址"_s
                            : u"批量查询未完成：已查询 5000 / 12000 行，5000 个地址已找到，0 行不是IP地址"_s);
            EXPECT_EQ(m_scene.status.statusIcon(), FailureIcon);
            EXPECT_EQ(buttons(), before);
            EXPECT_FALSE(m_scene.progress.showing);
        }
    }
}

TEST_F(BulkLookupCommandTest, CancelKeepsWhatWasDoneAndDropsTheAnswerOnItsWay)
{
    const QString before = buttons();
    lookUp(numbered(12'000));
    // After the first chunk is answered the second is on its way and the progress shows.
    m_scene.requests.answerPost(serverAnswer(m_scene.requests.posted[0]));
    ASSERT_TRUE(m_scene.progress.showing);
    m_scene.progress.cancel();

    EXPECT_EQ(m_scene.status.statusText(),
              u"批量查询已取消：已查询 5000 / 12000 行，5000 个地址已找到，0 行不是IP地址"_s);
    EXPECT_EQ(m_scene.status.statusIcon(), FailureIcon);
    EXPECT_EQ(buttons(), before);
    EXPECT_FALSE(m_scene.progress.showing);
    EXPECT_TRUE(m_scene.messages.shown.empty());
    // The chunk that was on its way comes later, to nobody; a new run is not confused by it.
    ASSERT_EQ(m_scene.requests.posted.size(), 1u);
    lookUp(u"1.2.3.4"_s);
    ASSERT_EQ(m_scene.requests.posted.size(), 2u);
    // posted[0] is still the cancelled run's chunk; answering it changes no rows.
    m_scene.requests.answerPost(serverAnswer(m_scene.requests.posted[0]));
    EXPECT_EQ(m_scene.rows.rowCount(), 5000);
    // Only now is the new run's post answered, and its one row replaces the 5000.
    m_scene.requests.answerPost(serverAnswer(m_scene.requests.posted[0]));
    EXPECT_EQ(rows(),
              (QList<IPListRow> {{u"1"_s, u"1.2.3.4"_s, u"1.2.3.4"_s, u"区1.2.3.4"_s, u""_s, u"1.2.3.4"_s}}));
    EXPECT_EQ(buttons(), before);
}

TEST_F(BulkLookupCommandTest, NothingIsSentForCancelBlankTextOrTooManyLines)
{
    const QList<IPListRow> page = rows();
    const QString status = m_scene.status.statusText();
    // No answer (the dialog was cancelled), an empty text, and lines that are all blank after
    // trimming: each ends without a message or a post.
    for (const std::optional<QString>& answer :
         {std::optional<QString>(), std::optional<QString>(u""_s), std::optional<QString>(u" \n\t\n"_s)}) {
        m_scene.bulkDialog.answer = answer;
        item(u"m_view_bulkip"_s)->trigger();
    }
    EXPECT_TRUE(m_scene.messages.shown.empty());

    // One line over kBulkLineLimit is refused with a warning before anything is sent.
    lookUp(numbered(kBulkLineLimit + 1));
    ASSERT_EQ(m_scene.messages.shown.size(), 1u);
    EXPECT_EQ(m_scene.messages.shown[0].text,
              u"共有 100001 行，一次最多可以查询 100000 行。请分成几次查询。"_s);
    EXPECT_EQ(m_scene.messages.shown[0].icon, MessageBox::Icon::Warning);

    EXPECT_TRUE(m_scene.requests.posted.empty());
    EXPECT_TRUE(m_scene.requests.answers.empty());
    // The dialog was shown for every one of the four triggers; each ended before a post.
    EXPECT_EQ(m_scene.bulkDialog.asked.size(), 4u);
    EXPECT_EQ(rows(), page);
    EXPECT_EQ(m_scene.status.statusText(), status);
}

TEST_F(BulkLookupCommandTest, NoBulkLookupWhileAPageLoads)
{
    m_scene.requests.respond = serverAnswer;
    std::optional<QString> during;
    // The lookup is chosen from inside the page fetch, while the system is busy loading.
    m_transfer.respond = [&](const QString& address) {
        // Chosen in the moment before the item follows the busy system.
        lookUp(u"1.2.3.4"_s);
        during = m_scene.status.statusText();
        return tenPageTable(address);
    };
    m_scene.controller.refresh();
    ASSERT_TRUE(m_scene.settle());
    // The command refuses before the dialog is even shown.
    EXPECT_TRUE(m_scene.bulkDialog.asked.empty());
    EXPECT_TRUE(m_scene.requests.answers.empty());
    EXPECT_EQ(during, StatusText::pageLoadBusy());
}

TEST_F(BulkLookupCommandTest, PageCommandsGoOnFromThePageBeforeTheBulkLookup)
{
    // Page 1 of ten is on show.
    const QString total = m_scene.panel.caption(Label::lbl_IDC);
    const QString pages = m_scene.panel.caption(Label::lbl_PC);
    const QStringList selector = m_scene.panel.items(Combo::Combo3);
    ASSERT_EQ(selector.size(), 10);
    m_scene.requests.respond = serverAnswer;

    // Two lines replace the rows but not the panel or the page number.
    lookUp(u"8.8.8.8\nabc"_s);
    ASSERT_EQ(m_scene.rows.rowCount(), 2);
    // The panel still tells of the table, where the page commands go on from.
    EXPECT_EQ(m_scene.panel.caption(Label::lbl_IDC), total);
    EXPECT_EQ(m_scene.panel.caption(Label::lbl_PC), pages);
    EXPECT_EQ(m_scene.panel.items(Combo::Combo3), selector);
    EXPECT_EQ(m_scene.state.nPageNum, 1);

    // Next goes on from the page shown before the bulk lookup, not from the bulk rows.
    m_scene.window.findChild<QPushButton*>(u"CmdNext"_s)->click();
    ASSERT_TRUE(m_scene.settle());
    EXPECT_EQ(m_scene.state.nPageNum, 2);
    // Page rows carry five fields; the sixth, the address asked, is left at its default.
    EXPECT_EQ(rows(),
              (QList<IPListRow> {{u"P2R1"_s, u"1.0.0.0"_s, u"1.0.0.255"_s, u"北京市"_s, u"联通"_s},
                                 {u"P2R2"_s, u"1.0.1.0"_s, u"1.0.1.255"_s, u"北京市"_s, u"电信"_s}}));
    EXPECT_EQ(m_scene.panel.items(Combo::Combo3), selector);
    EXPECT_EQ(m_scene.panel.currentText(Combo::Combo3), u"2"_s);
    // The status goes back to the page's data source text.
    EXPECT_EQ(m_scene.status.statusText(), StatusText::dataSource());

    // A refresh after a bulk lookup brings back the page it replaced.
    lookUp(u"8.8.8.8"_s);
    // The page number is now 2, so the refresh reloads page 2 rather than page 1.
    item(u"m_view_refresh"_s)->trigger();
    ASSERT_TRUE(m_scene.settle());
    EXPECT_EQ(m_scene.rows.row(0).ID, u"P2R1"_s);
}

TEST_F(BulkLookupCommandTest, BulkRowsAreCopiedAndExportedAsAPageIsWithTheLinesAsked)
{
    m_scene.requests.respond = serverAnswer;
    lookUp(u"8.8.8.8\n不是地址, \"引号\"\n2001:db8:85a3::8a2e:370:7334"_s);
    ASSERT_EQ(m_scene.rows.rowCount(), 3);

    item(u"m_edit_selall"_s)->trigger();
    // The clipboard is tab-separated with a header row and CRLF endings, and fields are copied
    // without quoting.
    item(u"m_edit_copy"_s)->trigger();
    EXPECT_EQ(
        QGuiApplication::clipboard()->text(),
        u"序号\t开始IP地址\t结束IP地址\t国家/省/直辖市\t城市/区县/组织\t查询的IP地址\r\n"
        u"1\t8.8.8.8\t8.8.8.8\t区8.8.8.8\t\t8.8.8.8\r\n"
        u"2\t不是地址, \"引号\"\t\t不是IP地址\t\t不是地址, \"引号\"\r\n"
        u"3\t2001:db8:85a3::8a2e:370:7334\t2001:db8:85a3::8a2e:370:7334\t区2001:db8:85a3::8a2e:370:7334\t\t"
        u"2001:db8:85a3::8a2e:370:7334\r\n"_s);

    const QString csv = m_scene.folder.filePath(u"bulk.csv"_s);
    m_scene.saveDialog.answer = SaveDialog::Choice {csv, 1};
    item(u"m_file_outputall"_s)->trigger();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The CSV is written in GBK; a field with a comma or quotes is quoted, with its inner quotes
    // doubled.
    EXPECT_EQ(decodeGbk(file.readAll()),
              u"序号,开始IP地址,结束IP地址,国家/省/直辖市,城市/区县/组织,查询的IP地址\r\n"
              u"1,8.8.8.8,8.8.8.8,区8.8.8.8,,8.8.8.8\r\n"
              u"2,\"不是地址, \"\"引号\"\"\",,不是IP地址,,\"不是地址, \"\"引号\"\"\"\r\n"
              u"3,2001:db8:85a3::8a2e:370:7334,2001:db8:85a3::8a2e:370:7334,区2001:db8:85a3::8a2e:370:7334,,"
              u"2001:db8:85a3::8a2e:370:7334\r\n"_s);
    ASSERT_EQ(m_scene.messages.shown.size(), 1u);
    EXPECT_EQ(m_scene.messages.shown[0].icon, MessageBox::Icon::Information);

    // IPv6 ranges fit the Access table's address fields too.
    m_scene.saveDialog.answer = SaveDialog::Choice {m_scene.folder.filePath(u"bulk.mdb"_s), 2};
    item(u"m_file_outputall"_s)->trigger();
    ASSERT_EQ(m_scene.messages.shown.size(), 2u);
    // On failure the box's text is printed to show why the save did not work.
    EXPECT_EQ(m_scene.messages.shown[1].icon, MessageBox::Icon::Information)
        << m_scene.messages.shown[1].text.toStdString();
}

} // namespace
