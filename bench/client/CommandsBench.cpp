// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT
// The own-address lookup from its command to its message box, against a bare Qt GET of the same address,
// from a loopback server.
#include "BareGet.h"
#include "Gbk.h"
#include "QtHttpTransfer.h"
#include "ScriptedHttpServer.h"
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

// The command runs from the table, as its button runs it; the box is the test's, which shows at once.
void OwnAddressLookup(benchmark::State& state)
{
    ScriptedHttpServer server;
    server.setBody(encodeGbk(u"[1.2.3.4]\r\n[中国 北京 北京百度网讯科技有限公司联通节点 联通]\r\n"_s));
    const QNetworkRequest request(QUrl(server.root() + u"/cgi-bin/getclientip.asp"_s));
    QNetworkAccessManager manager;
    QtHttpTransfer transfer;
    WindowScene scene(transfer, server.root());
    scene.window.show();

    double bareTotal = 0, commandTotal = 0;
    for (auto _ : state) {
        bench::idlePause();
        const qint64 bare = bench::bareGet(manager, request);
        bench::idlePause();
        scene.messages.shown.clear();
        QElapsedTimer clock;
        clock.start();
        scene.session.commands().run(Command::OwnAddress);
        const qint64 command = clock.nsecsElapsed();
        if (bare < 0 || scene.messages.shown.size() != 1
            || scene.messages.shown[0].icon != MessageBox::Icon::Information) {
            state.SkipWithError("the lookup failed");
            break;
        }
        state.SetIterationTime(double(command) / 1e9);
        bareTotal += double(bare) / 1e3;
        commandTotal += double(command) / 1e3;
    }
    state.counters["bare_get_us"] = benchmark::Counter(bareTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = commandTotal / bareTotal;
}

BENCHMARK(OwnAddressLookup)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);

} // namespace
