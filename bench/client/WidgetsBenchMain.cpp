// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT
// The main of the benchmarks that drive the window's code: a widget application, offscreen unless a platform
// is named, around Google Benchmark's runner.
#include <QApplication>

#include <benchmark/benchmark.h>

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
