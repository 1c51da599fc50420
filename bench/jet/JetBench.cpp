// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT
// Writing an export of 32,767 rows as an Access file, against writing the same rows
// as the CSV export (GBK, CR LF) in the same run.

#include "ExportDatabase.h"
#include "common/ExportTable.h"
#include "jet/Text.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <iconv.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using zelvora::common::ExportRow;

const std::vector<ExportRow>& rows(std::size_t n)
{
    static std::vector<ExportRow> all;
    if (all.size() < n) {
        all.clear();
        for (std::size_t i = 1; i <= 32767; ++i) {
            const std::string a = std::to_string(i / 256), b = std::to_string(i % 256);
            all.push_back({jet::fromUtf8(std::to_string(i * 3)), jet::fromUtf8("1." + a + "." + b + ".0"),
                           jet::fromUtf8("1." + a + "." + b + ".255"), i % 3 ? u"广东省" : u"美国",
                           i % 5 ? u"广州市电信" : u""});
        }
    }
    return all;
}

std::filesystem::path scratch(const char* name)
{
    return std::filesystem::temp_directory_path() / name;
}

void writeMdb(std::size_t n)
{
    const auto path = scratch("zelvora-bench.mdb");
    std::filesystem::remove(path);
    jet::ExportDatabase db(path);
    std::size_t written = 0;
    for (const ExportRow& r : rows(n)) {
        if (written++ == n)
            break;
        db.add(r);
    }
    db.close();
}

// The CSV export: each line joined, converted to GBK and written with CR LF.
void writeCsv(std::size_t n)
{
    const auto path = scratch("zelvora-bench.csv");
    FILE* f = std::fopen(path.c_str(), "wb");
    iconv_t cd = iconv_open("GBK", "UTF-16LE");
    auto put = [&](const std::u16string& line) {
        std::string out(line.size() * 2 + 2, '\0');
        char* in = reinterpret_cast<char*>(const_cast<char16_t*>(line.data()));
        std::size_t il = line.size() * 2, ol = out.size();
        char* op = out.data();
        iconv(cd, &in, &il, &op, &ol);
        out.resize(out.size() - ol);
        out += "\r\n";
        std::fwrite(out.data(), 1, out.size(), f);
    };
    put(zelvora::common::exportHeader(u','));
    std::size_t written = 0;
    for (const ExportRow& r : rows(n)) {
        if (written++ == n)
            break;
        put(r[0] + u"," + r[1] + u"," + r[2] + u"," + r[3] + u"," + r[4]);
    }
    iconv_close(cd);
    std::fclose(f);
}

long peakRssKb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_WriteCsv(benchmark::State& state)
{
    for (auto _ : state)
        writeCsv(std::size_t(state.range(0)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WriteMdb(benchmark::State& state)
{
    for (auto _ : state)
        writeMdb(std::size_t(state.range(0)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["peak_rss_kb"] = double(peakRssKb());
}

BENCHMARK(BM_WriteCsv)->Arg(32767)->Unit(benchmark::kMillisecond);
// Smaller runs first, so that the peak memory counter shows how it grows.
BENCHMARK(BM_WriteMdb)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
