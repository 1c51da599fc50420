// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT
// Start of the zelvora program to its first page of 50 rows on screen, against a bare Qt window's start to
// shown. Each iteration starts both programs, one after the other, and times each from its start to its word
// that its window is shown.
#include "Gbk.h"
#include "ScriptedHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Starts @p program and returns the nanoseconds until it said its window was shown; -1 if it did not.
qint64 timeToShown(const QString& program, const QProcessEnvironment& environment)
{
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::SeparateChannels);
    probe.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    probe.start(program, {});
    QByteArray said;
    while (!said.contains('\n') && probe.waitForReadyRead(30'000))
        said += probe.readAllStandardOutput();
    const qint64 elapsed = clock.nsecsElapsed();
    probe.waitForFinished(30'000);
    return said.startsWith("shown") ? elapsed : -1;
}

void StartToFirstPage(benchmark::State& state)
{
    // Page 1 of the whole table at 50 rows, as the program asks for on its first run.
    const QString header = u"[1571170-31424-1-50]"_s;
    QStringList lines {header};
    for (int i = 1; i <= 50; ++i)
        lines.append(u"%1*1.0.%1.0*1.0.%1.255*澳大利亚 维多利亚州*墨尔本大都会区 墨尔本 GOLDEN IT"_s.arg(i));
    lines.append(header);
    ScriptedHttpServer server;
    server.setBody(encodeGbk(lines.join(u"\r\n"_s) + u"\r\n"_s));

    // A first run's settings, but for the server to ask.
    QTemporaryDir home;
    QDir(home.path()).mkpath(u"config/Zelvora2007"_s);
    QFile ini(home.filePath(u"config/Zelvora2007/Zelvora2007.ini"_s));
    if (!ini.open(QIODevice::WriteOnly)
        || ini.write("[setting]\nServerRoot=" + server.root().toLatin1() + "\n") < 0) {
        state.SkipWithError("cannot write the settings");
        return;
    }
    ini.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
    if (!environment.contains(u"QT_QPA_PLATFORM"_s))
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);

    double minimalTotal = 0, clientTotal = 0;
    for (auto _ : state) {
        const qint64 minimal = timeToShown(QStringLiteral(ZELVORA_MINIMAL_WINDOW), environment);
        const qint64 client = timeToShown(QStringLiteral(ZELVORA_STARTUP_PROBE), environment);
        if (minimal < 0 || client < 0) {
            state.SkipWithError("a program did not show its window");
            break;
        }
        state.SetIterationTime(double(client) / 1e9);
        minimalTotal += double(minimal) / 1e6;
        clientTotal += double(client) / 1e6;
    }
    state.counters["minimal_window_ms"]
        = benchmark::Counter(minimalTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = clientTotal / minimalTotal;
}

BENCHMARK(StartToFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
