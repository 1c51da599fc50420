// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "IPListPage.h"

#include "BrowseScene.h"
#include "Fakes.h"
#include "Gbk.h"
#include "StatusTexts.h"

#include <QDir>

#include <gtest/gtest.h>
#include <ostream>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// What a page load leaves on the window and in the state.
struct Shown
{
    // loaded is the return value of LoadIPListPage, and the other fields show what the window and
    // the state hold afterwards.
    bool loaded;
    int rows;
    QString IDC, PC;
    int pages, page; // items and selected position of Combo3
    QString rowsPerPage; // the selected item of Combo2
    qint32 nPageNum, nPageCount, nPageLine;
    QString enabled; // the enabled page buttons
    int statusIcon;

    // The defaulted equality compares every field, so a case fails on any difference. operator<<
    // lets gtest print both sides.
    friend bool operator==(const Shown&, const Shown&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& s)
    {
        return out << (s.loaded ? "loaded" : "failed") << ", " << s.rows << " rows, lbl_IDC "
                   << s.IDC.toStdString() << ", lbl_PC " << s.PC.toStdString() << ", Combo3 " << s.pages
                   << " items at " << s.page << ", Combo2 " << s.rowsPerPage.toStdString() << ", nPageNum "
                   << s.nPageNum << ", nPageCount " << s.nPageCount << ", nPageLine " << s.nPageLine
                   << ", enabled [" << s.enabled.toStdString() << "], status icon " << s.statusIcon;
    }
};

// A reply of @p lines in GBK, each ended by @p eol except the last, which is ended only if @p finalEol.
QByteArray reply(const QStringList& lines, const char* eol = "\r\n", bool finalEol = false)
{
    // For example, {"a","b"} with the defaults gives "a\r\nb", and with finalEol it gives
    // "a\r\nb\r\n".
    return encodeGbk(
        QString(lines.join(QLatin1String(eol)) + (finalEol ? QLatin1String(eol) : QLatin1String())));
}

QStringList dataLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(u"%1*1.0.%1.0*1.0.%1.255*北京市*联通"_s.arg(i));
    return lines;
}

QStringList page(const QString& header, int rows, const QString& closing = {})
{
    // A null closing repeats the header, which is what the server's closing line is expected to
    // be.
    return QStringList {header} + dataLines(rows) + QStringList {closing.isNull() ? header : closing};
}

// A window as an earlier load of page 7 of 9 at 100 rows left it, over a scripted transfer.
struct Scene
{
    // As the before value in AppliesReplies shows, this state has one old row, Combo2 on "100",
    // Combo3 with one item and only Go enabled. Cases that fail show which of these a load keeps.
    Scene()
    {
        m_window.rows.addRow({u"old"_s, {}, {}, {}, {}});
        m_window.panel.setCurrentIndex(Combo::Combo2, 1);
        m_state.nPageNum = 7;
        m_state.nPageCount = 9;
        m_state.nPageLine = 100;
    }

    Shown load(std::optional<QByteArray> body)
    {
        m_transfer.reply = std::move(body);
        // The load asks for the page and the line count held in the state, 7 and 100 at first.
        const bool loaded = LoadIPListPage(m_client, m_state, m_window, m_state.nPageNum, m_state.nPageLine);
        QStringList enabled;
        // Enabled buttons are collected in a fixed order and joined with spaces, so "Go Next Ref"
        // is comparable as one string.
        for (auto [button, name] : {std::pair {Button::CmdGo, "Go"},
                                    {Button::CmdPrev, "Prev"},
                                    {Button::CmdNext, "Next"},
                                    {Button::CmdRef, "Ref"}}) {
            if (m_window.panel.isButtonEnabled(button))
                enabled.append(QLatin1String(name));
        }
        const int rowsPerPage = m_window.panel.currentIndex(Combo::Combo2);
        return {loaded,
                m_window.rows.rowCount(),
                m_window.panel.caption(Label::lbl_IDC),
                m_window.panel.caption(Label::lbl_PC),
                m_window.panel.count(Combo::Combo3),
                m_window.panel.currentIndex(Combo::Combo3),
                m_window.panel.items(Combo::Combo2).value(rowsPerPage),
                m_state.nPageNum,
                m_state.nPageCount,
                m_state.nPageLine,
                enabled.join(u' '),
                m_window.status.statusIcon()};
    }

    // Members are built in declaration order: the transfer before the scene that takes it, and the
    // scene before the client reference and the view that point into it.
    FakeTransfer m_transfer;
    BrowseScene m_scene {m_transfer};
    QueryClient& m_client = m_scene.client;
    QueryState m_state;
    IPListView m_window {m_scene.rows, m_scene.panel, m_scene.status};
};

// The fixture is itself a Scene, so tests call load and read m_window directly.
class IPListPageTest : public ::testing::Test, protected Scene
{
};

struct PageCase
{
    const char* name;
    std::optional<QByteArray> body;
    Shown shown;
};

TEST_F(IPListPageTest, AppliesReplies)
{
    // The four dash-separated numbers land in lbl_IDC, lbl_PC, nPageNum and nPageLine, as page1
    // shows.
    const QString header = u"[120-3-1-50]"_s;
    // This is the untouched start state, which a failed transfer or an empty body leaves exactly
    // as it is.
    const Shown before {false, 1, "-", "-", 1, 0, "100", 7, 9, 100, "Go", -1};
    // On page 1 of 3, Prev stays disabled and Next is enabled, and Combo3 lists the 3 pages with
    // the first selected.
    const Shown page1 {true, 50, "120", "3", 3, 0, "50", 1, 3, 50, "Go Next Ref", SuccessIcon};
    auto failed = [](Shown shown) {
        shown.loaded = false;
        return shown;
    };
    auto with = [](Shown shown, int rows, QString rowsPerPage, qint32 nPageLine) {
        shown.rows = rows;
        shown.rowsPerPage = rowsPerPage;
        shown.nPageLine = nPageLine;
        return shown;
    };
    auto emptied = [](Shown shown) {
        shown.rows = 0;
        return shown;
    };

    // Rows can be shown while loaded is false. Any line after the closing line fails the load, an
    // LF after the closing line fails too while a final CRLF does not, and rows per page that
    // Combo2 does not offer leave it on "100".
    const PageCase cases[] = {
        {"complete page", reply(page(header, 50)), page1},
        {"final line break", reply(page(header, 50), "\r\n", true), page1},
        {"extra blank line", reply(page(header, 50) + QStringList {""}, "\r\n", true), failed(page1)},
        {"LF only", reply(page(header, 50), "\n"), page1},
        {"LF only, final LF", reply(page(header, 50), "\n", true), failed(page1)},
        {"spaces inside the closing brackets", reply(page(header, 50, "[ 120-3-1-50 ]")), failed(page1)},
        {"spaces around the closing line, other case", reply(page("[120-3-1-50a]", 50, "  [120-3-1-50A] ")),
         with(page1, 50, "100", 50)},
        {"lines with too few stars",
         reply({header, "a", "a*b", "a*b*c", "a*b*c*d", "1*2*3*4*5", "", "   ", header}),
         with(page1, 1, "50", 50)},
        {"bracketed line before the header", reply(QStringList {"", "[X]"} + page(header, 50)), page1},
        {"error page", reply({"<html><body>500 Internal Server Error</body></html>", header}),
         emptied(before)},
        {"blank lines only", reply({"", "   ", ""}, "\r\n", true), emptied(before)},
        {"no header with three -", reply({"[X]", "[1-2-3]"}), emptied(before)},
        {"empty result",
         reply({"[0-0-0-50]", "[0-0-0-50]"}),
         {true, 0, "0", "0", 0, -1, "50", 0, 0, 50, "Ref", 1}},
        {"page 1 of 0 pages",
         reply({"[0-0-1-50]", "[0-0-1-50]"}),
         {false, 0, "0", "0", 0, -1, "100", 7, 0, 100, "Go", -1}},
        {"rows per page not offered", reply(page("[120-3-1-20]", 20)), with(page1, 20, "100", 20)},
        {"four -", reply(page("[120-3-1-4-5]", 4)), with(page1, 4, "100", 4)},
        {"rows after the closing line", reply(page(header, 2) + dataLines(1)),
         failed(with(page1, 3, "50", 50))},
        {"page total not a number",
         reply(page("[120-X-1-50]", 2)),
         {false, 0, "120", "X", 0, -1, "100", 7, 0, 100, "Go", -1}},
        {"page beyond the page total",
         reply(page("[120-3-4-50]", 2)),
         {false, 0, "120", "3", 3, -1, "100", 7, 3, 100, "Go", -1}},
        // The table passes 32,768 pages at 50 rows a page once it has 1.64 million ranges.
        {"last of 40000 pages",
         reply(page("[2000000-40000-40000-50]", 50)),
         {true, 50, "2000000", "40000", 40000, 39999, "50", 40000, 40000, 50, "Go Prev Ref", SuccessIcon}},
        // A page count no table has, from a broken server, does not lock up the selector.
        {"page 1 of 2^31 - 1 pages",
         reply(page("[120-2147483647-1-50]", 50)),
         {true, 50, "120", "2147483647", 1000000, 0, "50", 1, 2147483647, 50, "Go Next Ref", SuccessIcon}},
        {"rows per page beyond 32 bits",
         reply(page("[120-3-1-99999999999]", 2)),
         {false, 0, "120", "3", 3, 0, "100", 1, 3, 100, "Go", -1}},
        {"transfer failed", std::nullopt, before},
        {"empty body", QByteArray(), before},
    };
    // Each case builds a fresh Scene, so no case sees the state an earlier case left.
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        EXPECT_EQ(scene.load(c.body), c.shown);
        // A load must leave no file, hidden or not, in the scene's folder.
        EXPECT_EQ(QDir(scene.m_scene.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

TEST_F(IPListPageTest, SplitsDataLinesAtTheFirstFourStars)
{
    // Fields are trimmed and upper-cased. The fifth field takes the rest of the line, stars
    // included.
    EXPECT_TRUE(load(reply({"[2-1-1-50]", " 7 * 1.2.3.0 * 1.2.3.255 * abc * def ghi ", "8*a*b*c*d*e*f",
                            "[2-1-1-50]"}))
                    .loaded);
    ASSERT_EQ(m_window.rows.rowCount(), 2);
    EXPECT_EQ(m_window.rows.row(0), (IPListRow {"7", "1.2.3.0", "1.2.3.255", "ABC", "DEF GHI"}));
    EXPECT_EQ(m_window.rows.row(1), (IPListRow {"8", "A", "B", "C", "D*E*F"}));
    // A successful load puts the data-source text in the status bar.
    EXPECT_EQ(m_window.status.statusText(), StatusText::dataSource());
}

TEST_F(IPListPageTest, AsksForThePageOfTheQuery)
{
    const QString base = u"http://127.0.0.1:1/cgi-bin/getiplist.asp?PageNum=2&PageLine=100"_s;
    m_state.sQStr = u"北京"_s;
    m_state.nQType = 1;
    // With nQType 1 the GBK-escaped query text is added. With nQType 0 sQStr is left out although
    // it is still set.
    LoadIPListPage(m_client, m_state, m_window, 2, 100);
    m_state.nQType = 0;
    LoadIPListPage(m_client, m_state, m_window, 2, 100);
    EXPECT_EQ(m_transfer.addresses,
              QStringList({base + u"&qtype=1&qstr=%B1%B1%BE%A9"_s, base + u"&qtype=0"_s}));
}

} // namespace
