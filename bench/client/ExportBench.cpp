// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT
// Export and copy of a 1000-row page, each beside a plain way of producing the same result in the same run:
// the CSV file and the Access file against writing their bytes with QFile, the copy text against building
// it in a loop.
#include "ExportFile.h"
#include "ExportRows.h"
#include "FakeViews.h"
#include "QtFileSystem.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// A page of 1000 rows shaped like the table's: zero-filled addresses and Chinese zone texts.
const FakeRows& page()
{
    // Built once on the first call and shared by every benchmark below, so building the 1000 rows
    // is never timed.
    static const FakeRows rows = [] {
        const QString places[] = {u"中国 福建"_s, u"中国 辽宁"_s, u"日本 东京都"_s, u"美国 加利福尼亚州"_s};
        const QString zones[]
            = {u"电信"_s, u"大连 甘井子区 网吧 联通"_s, u"Zenlayer_Inc"_s, u"福州 鼓楼区 移动"_s};
        FakeRows made;
        for (int i = 0; i < 1000; ++i) {
            const auto address = [&](int last) {
                const QChar zero = u'0';
                return u"%1.%2.%3.%4"_s.arg(1 + i / 256, 3, 10, zero)
                    .arg(i % 256, 3, 10, zero)
                    .arg(i % 7, 3, 10, zero)
                    .arg(last, 3, 10, zero);
            };
            // Start and end addresses differ only in the last octet (000 and 255), and place and
            // zone cycle together every four rows.
            made.addRow({QString::number(346001 + i), address(0), address(255), places[i % 4], zones[i % 4]});
        }
        // Every row is selected, so BM_LoopText, which skips unselected rows, takes all 1000.
        made.selectAll();
        return made;
    }();
    return rows;
}

QString scratch(const char* name)
{
    // One scratch folder for the whole run, removed with its files when the static is destroyed at
    // exit.
    static QTemporaryDir folder;
    return folder.filePath(QString::fromLatin1(name));
}

void writeWithQFile(const QString& path, const QByteArray& bytes)
{
    // Removing first makes each write create the file anew rather than truncate the one left by
    // the previous iteration.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

QByteArray exportBytes(int format)
{
    QtFileSystem files;
    // Its own name, so the reference file never shares a path with the "export" or "plain" files.
    const QString path = scratch("reference");
    // A nonzero result is taken as failure; without the reference bytes the QFile benchmarks would
    // have nothing to compare.
    if (WriteExportFile(files, path, true, format, page()))
        std::abort();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void exportFile(benchmark::State& state, int format)
{
    QtFileSystem files;
    const QString path = scratch("export");
    for (auto _ : state) {
        if (WriteExportFile(files, path, true, format, page()))
            state.SkipWithError("the export failed");
    }
}

void writeSameBytes(benchmark::State& state, int format)
{
    // Read before the loop, so only the QFile write of these exact bytes is timed.
    const QByteArray bytes = exportBytes(format);
    const QString path = scratch("plain");
    for (auto _ : state)
        writeWithQFile(path, bytes);
    // Shows the file size beside the time, so the CSV and Access rows can be compared per byte.
    state.counters["bytes"] = double(bytes.size());
}

void BM_ExportCsv(benchmark::State& state)
{
    exportFile(state, int(ExportFormat::Csv));
}
void BM_QFileCsvBytes(benchmark::State& state)
{
    writeSameBytes(state, int(ExportFormat::Csv));
}
void BM_ExportAccess(benchmark::State& state)
{
    exportFile(state, int(ExportFormat::Access));
}
void BM_QFileAccessBytes(benchmark::State& state)
{
    writeSameBytes(state, int(ExportFormat::Access));
}

void BM_CopyText(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(clipboardText(exportedRows(page(), false)));
}

// The same text built in a loop straight from the list, as a hand-written copy would.
void BM_LoopText(benchmark::State& state)
{
    const RowsView& rows = page();
    for (auto _ : state) {
        // Same header and column order as the copy text, with tabs between fields and CR LF after
        // each line.
        QString text = u"序号\t开始IP地址\t结束IP地址\t国家/省/直辖市\t城市/区县/组织\r\n"_s;
        for (int i = 0; i < rows.rowCount(); ++i) {
            if (!rows.isSelected(i))
                continue;
            const IPListRow row = rows.row(i);
            text += row.ID + u'\t' + row.StartIP + u'\t' + row.EndIP + u'\t' + row.Zone1 + u'\t' + row.Zone2
                + u"\r\n"_s;
        }
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QFileCsvBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportAccess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QFileAccessBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoopText)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The core application exists for the whole run, before any benchmark builds the page or the
    // scratch folder.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
