// Zelvora2007 - IPv4 allocation browser
// A page of 1000 rows from a loopback server: the whole load cycle against a bare Qt GET of the same page.
#include "BrowseController.h"
#include "Fakes.h"
#include "Gbk.h"
#include "PlainWindow.h"
#include "QtFileSystem.h"
#include "QtHttpTransfer.h"
#include "ScriptedHttpServer.h"
#include "StatusTexts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int Rows = 1000;

QByteArray thousandRowPage()
{
    const QString header = u"[1570000-1570-1-1000]"_s;
    QStringList lines {header};
    for (int i = 1; i <= Rows; ++i)
        lines.append(
            u"%1*1.%2.%3.0*1.%2.%3.255*北京市*北京市海淀区 中国联通"_s.arg(i).arg(i / 256).arg(i % 256));
    lines.append(header);
    return encodeGbk(lines.join(u"\r\n"_s) + u"\r\n"_s);
}

// The reference: one GET of the page with Qt's network access, waited for in an event loop.
qint64 bareGet(QNetworkAccessManager& manager, const QNetworkRequest& request)
{
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    const qint64 elapsed = clock.nsecsElapsed();
    reply->deleteLater();
    return body.isEmpty() ? -1 : elapsed;
}

// The window, timed from the busy text that opens a load cycle to the last row the cycle adds.
class TimedWindow : public PlainWindow
{
public:
    void showStatus(const QString& text, int icon) override
    {
        if (text == StatusText::pageLoadBusy())
            clock.start();
        PlainWindow::showStatus(text, icon);
    }
    void addRow(const IPListRow& row) override
    {
        PlainWindow::addRow(row);
        lastRow = clock.nsecsElapsed();
    }

    QElapsedTimer clock;
    qint64 lastRow = 0;
};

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

    QTemporaryDir folder;
    QtFileSystem files;
    QtHttpTransfer transfer;
    QueryClient client {Endpoints(server.root()), transfer, transfer, transfer,
                        ReplySpool(files, folder.path() + QDir::separator())};
    TimedWindow window;
    window.show();
    window.setCurrentIndex(Combo::Combo2, 10);
    FakeMessageBox messages(window);
    FakeInputBox input;
    MemorySettings settings;
    BrowseState browse;
    browse.nPageNum = 1;
    browse.nPageLine = Rows;
    BrowseController controller(browse, window, {client, messages, input, settings});

    auto pause = [] {
        QEventLoop idle;
        QTimer::singleShot(2, &idle, &QEventLoop::quit);
        idle.exec();
    };

    double bareTotal = 0, cycleTotal = 0;
    for (auto _ : state) {
        pause();
        const qint64 bare = bareGet(manager, request);
        pause();
        QEventLoop loop;
        bool loaded = false;
        QObject::connect(&controller, &BrowseController::loadCycleFinished, &loop, [&](bool ok) {
            loaded = ok;
            loop.quit();
        });
        controller.refresh();
        loop.exec();
        if (bare < 0 || !loaded || window.rowCount() != Rows) {
            state.SkipWithError("the page did not load");
            break;
        }
        state.SetIterationTime(double(window.lastRow) / 1e9);
        bareTotal += double(bare) / 1e3;
        cycleTotal += double(window.lastRow) / 1e3;
    }
    state.counters["bare_get_us"] = benchmark::Counter(bareTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = cycleTotal / bareTotal;
}

BENCHMARK(LoadCycle)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
