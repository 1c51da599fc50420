// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT
// The speed test's measured rate against curl's own download rate of the same file, in turns.
//
//   zelvora_bench_speedtest URL [ROUNDS]
#include "FakeViews.h"
#include "QtClock.h"
#include "QtFileSystem.h"
#include "QtHttpTransfer.h"
#include "SpeedTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zelvora;

namespace {

// Takes a copy so the caller's order stays; returns the upper middle, e.g. index 10 of 20 values,
// and needs at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s URL [ROUNDS]\n", argv[0]);
        return 2;
    }
    const QString url = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    const QString root = url.left(url.indexOf(QStringLiteral("/speedtest/")));

    QtHttpTransfer inet1, inet2, inet3;
    QtFileSystem files;
    QTemporaryDir folder;
    QueryClient client {Endpoints(root), inet1, inet2, inet3,
                        ReplySpool(files, folder.path() + QDir::separator())};
    QtClock clock;
    testing::FakeStatus status;

    std::vector<double> ours, curls;
    // The two downloads alternate within each round, so both see the same changes in network load
    // over the run.
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(MeasureDownloadRate(client, clock, status, url));
        QProcess curl;
        // curl sends the body to /dev/null and prints only its average download rate in bytes per
        // second.
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                    QStringLiteral("-w"), QStringLiteral("%{speed_download}"), url});
        curl.waitForFinished();
        curls.push_back(curl.readAllStandardOutput().trimmed().toDouble());
    }
    const double a = median(ours);
    const double b = median(curls);
    // A ratio above 1 means the speed test reports a higher rate than curl.
    std::printf("speed test %.0f B/s, curl %.0f B/s (medians of %d), ratio %.2f\n", a, b, rounds, a / b);
    return 0;
}
