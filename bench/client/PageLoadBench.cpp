// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT
// Page loads from a loopback server: the whole load cycle of a 1000-row page against a bare Qt GET of the
// same page, and the page selector of the whole table against the list's 50 rows.
#include "BareGet.h"
#include "Gbk.h"
#include "QtHttpTransfer.h"
#include "ScriptedHttpServer.h"
#include "StatusTexts.h"
#include "WindowScene.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRows = 1000;

QByteArray thousandRowPage()
{
    const QString header = u"[1570000-1570-1-1000]"_s;
    QStringList lines {header};
    for (int i = 1; i <= kRows; ++i)
        lines.append(
            u"%1*1.%2.%3.0*1.%2.%3.255*北京市*北京市海淀区 中国联通"_s.arg(i).arg(i / 256).arg(i % 256));
    lines.append(header);
    return encodeGbk(lines.join(u"\r\n"_s) + u"\r\n"_s);
}

// When the parts of a load cycle happened, from the busy text that opens it: the first and the last row the
// cycle adds, the page selector emptied and its page selected.
struct Timing
{
    QElapsedTimer clock;
    qint64 firstRow = -1, lastRow = 0;
    qint64 selectorEmptied = 0, selectorFilled = 0;
};

// The window's parts, timed on their way through: each call goes on to the part it stands for.
class TimedRows final : public RowsView
{
public:
    TimedRows(RowsView& rows, Timing& timing)
        : m_rows(rows)
        , m_timing(timing)
    {
    }
    void clearRows() override { m_rows.clearRows(); }
    void addRow(const IPListRow& row) override
    {
        if (m_timing.firstRow < 0)
            m_timing.firstRow = m_timing.clock.nsecsElapsed();
        m_rows.addRow(row);
        m_timing.lastRow = m_timing.clock.nsecsElapsed();
    }
    int rowCount() const override { return m_rows.rowCount(); }
    IPListRow row(int index) const override { return m_rows.row(index); }
    bool isSelected(int index) const override { return m_rows.isSelected(index); }
    void selectAll() override { m_rows.selectAll(); }

private:
    RowsView& m_rows;
    Timing& m_timing;
};

class TimedPanel final : public PanelView
{
public:
    TimedPanel(PanelView& panel, Timing& timing)
        : m_panel(panel)
        , m_timing(timing)
    {
    }
    void setCaption(Label label, const QString& text) override { m_panel.setCaption(label, text); }
    QString caption(Label label) const override { return m_panel.caption(label); }
    void clearItems(Combo combo) override
    {
        if (combo == Combo::Combo3)
            m_timing.selectorEmptied = m_timing.clock.nsecsElapsed();
        m_panel.clearItems(combo);
    }
    void addItems(Combo combo, const QStringList& texts) override { m_panel.addItems(combo, texts); }
    void addPageNumbers(qint32 first, qint32 last) override { m_panel.addPageNumbers(first, last); }
    QStringList items(Combo combo) const override { return m_panel.items(combo); }
    int count(Combo combo) const override { return m_panel.count(combo); }
    void setCurrentIndex(Combo combo, int index) override
    {
        m_panel.setCurrentIndex(combo, index);
        if (combo == Combo::Combo3)
            m_timing.selectorFilled = m_timing.clock.nsecsElapsed();
    }
    int currentIndex(Combo combo) const override { return m_panel.currentIndex(combo); }
    QString currentText(Combo combo) const override { return m_panel.currentText(combo); }
    void setButtonEnabled(Button button, bool enabled) override { m_panel.setButtonEnabled(button, enabled); }
    bool isButtonEnabled(Button button) const override { return m_panel.isButtonEnabled(button); }
    QString buttonCaption(Button button) const override { return m_panel.buttonCaption(button); }

private:
    PanelView& m_panel;
    Timing& m_timing;
};

class TimedStatus final : public StatusView
{
public:
    TimedStatus(StatusView& status, Timing& timing)
        : m_status(status)
        , m_timing(timing)
    {
    }
    void showStatus(const QString& text, int icon) override
    {
        if (text == StatusText::pageLoadBusy()) {
            m_timing.clock.start();
            m_timing.firstRow = -1;
        }
        m_status.showStatus(text, icon);
    }
    QString statusText() const override { return m_status.statusText(); }
    void setStatusIcon(int icon) override { m_status.setStatusIcon(icon); }
    int statusIcon() const override { return m_status.statusIcon(); }
    StatusPointer statusPointer() const override { return m_status.statusPointer(); }
    void setStatusPointer(StatusPointer pointer) override { m_status.setStatusPointer(pointer); }

private:
    StatusView& m_status;
    Timing& m_timing;
};

// The shown window, with a page-load controller of its own over its timed parts.
struct TimedScene
{
    explicit TimedScene(HttpTransfer& transfer, const QString& root)
        : scene(transfer, root)
    {
        scene.window.show();
    }

    WindowScene scene;
    Timing timing;
    TimedRows rows {scene.rows, timing};
    TimedPanel panel {scene.panel, timing};
    TimedStatus status {scene.status, timing};
    BrowseController controller {scene.state,
                                 {rows, panel, status, scene.window},
                                 {scene.client, scene.messages, scene.input, scene.settings}};
};

// Runs one load cycle of @p controller; false when the page did not load whole.
bool loadOnce(BrowseController& controller)
{
    QEventLoop loop;
    bool loaded = false;
    QObject::connect(&controller, &BrowseController::loadCycleFinished, &loop, [&](bool ok) {
        loaded = ok;
        loop.quit();
    });
    controller.refresh();
    loop.exec();
    return loaded;
}

// Timer1's tick to the last row on the window (transfer, spool, normalisation, parsing, widgets), with a bare
// GET of the same page in every iteration as the reference. Both start after the same idle pause, since a
// loopback round trip after a pause costs more than one right after another.
void LoadCycle(benchmark::State& state)
{
    ScriptedHttpServer server;
    server.setBody(thousandRowPage());
    const QNetworkRequest request(
        QUrl(server.root() + u"/cgi-bin/getiplist.asp?PageNum=1&PageLine=1000&qtype=0"_s));
    QNetworkAccessManager manager;

    QtHttpTransfer transfer;
    TimedScene timed(transfer, server.root());
    timed.scene.panel.setCurrentIndex(Combo::Combo2, 10);
    timed.scene.state.nPageLine = kRows;

    double bareTotal = 0, cycleTotal = 0;
    for (auto _ : state) {
        bench::idlePause();
        const qint64 bare = bench::bareGet(manager, request);
        bench::idlePause();
        const bool loaded = loadOnce(timed.controller);
        if (bare < 0 || !loaded || timed.scene.rows.rowCount() != kRows) {
            state.SkipWithError("the page did not load");
            break;
        }
        state.SetIterationTime(double(timed.timing.lastRow) / 1e9);
        bareTotal += double(bare) / 1e3;
        cycleTotal += double(timed.timing.lastRow) / 1e3;
    }
    state.counters["bare_get_us"] = benchmark::Counter(bareTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = cycleTotal / bareTotal;
}

BENCHMARK(LoadCycle)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// Page 1 of the whole table at 50 rows: 31,424 pages. The page selector is emptied, filled with an item for
// every page and set to the page shown, all while the reply is read; the reference is the time the list's 50
// rows take in the same load, from the first row to the last.
void PageSelectorFill(benchmark::State& state)
{
    constexpr int kPageRows = 50;
    const QString header = u"[1571170-31424-1-50]"_s;
    QStringList lines {header};
    for (int i = 1; i <= kPageRows; ++i)
        lines.append(u"%1*1.0.%1.0*1.0.%1.255*澳大利亚 维多利亚州*墨尔本大都会区 墨尔本 GOLDEN IT"_s.arg(i));
    lines.append(header);
    ScriptedHttpServer server;
    server.setBody(encodeGbk(lines.join(u"\r\n"_s) + u"\r\n"_s));

    QtHttpTransfer transfer;
    TimedScene timed(transfer, server.root());

    double rowsTotal = 0, selectorTotal = 0;
    for (auto _ : state) {
        if (!loadOnce(timed.controller) || timed.scene.rows.rowCount() != kPageRows
            || timed.scene.panel.count(Combo::Combo3) != 31424) {
            state.SkipWithError("the page did not load");
            break;
        }
        const qint64 selector = timed.timing.selectorFilled - timed.timing.selectorEmptied;
        const qint64 rows = timed.timing.lastRow - timed.timing.firstRow;
        state.SetIterationTime(double(selector) / 1e9);
        selectorTotal += double(selector) / 1e3;
        rowsTotal += double(rows) / 1e3;
    }
    state.counters["rows_50_us"] = benchmark::Counter(rowsTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = selectorTotal / rowsTotal;
}

// Fixed iterations: the manual time is a small part of each load, so a minimum time would run for ages.
BENCHMARK(PageSelectorFill)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace
