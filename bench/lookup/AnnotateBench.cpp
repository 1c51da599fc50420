// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT

// Where zelvora-lookup's time goes, in process, on the first 32 MB of a log
// (bench/lookup/make-log.py): scanning alone, scanning and looking up, and
// whole annotation, against copying the same bytes.
// Usage: bench_lookup_annotate DATA LOG [benchmark flags]

#include "AddressScanner.h"
#include "Annotator.h"
#include "Locator.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <memory>

using namespace zelvora;

namespace {

// Both are filled in main before any benchmark runs and only read afterwards.
std::unique_ptr<server::Locator> g_table;
std::string g_log;

void setBytes(benchmark::State& state)
{
    // Bytes per second are counted over the whole log for every benchmark, so all four rates
    // compare directly with BM_Copy.
    state.SetBytesProcessed(int64_t(state.iterations() * g_log.size()));
}

void BM_Copy(benchmark::State& state)
{
    std::string out;
    for (auto _ : state) {
        out.assign(g_log);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state);
}

void BM_Scan(benchmark::State& state)
{
    for (auto _ : state) {
        size_t found = 0;
        size_t at = 0;
        while (auto address = lookup::nextAddress(g_log, at)) {
            // Scanning resumes at the end of each address found, so no address is counted twice.
            at = address->end;
            ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    setBytes(state);
}

void BM_ScanAndFind(benchmark::State& state)
{
    for (auto _ : state) {
        size_t found = 0;
        size_t at = 0;
        while (auto address = lookup::nextAddress(g_log, at)) {
            at = address->end;
            // Adds one for each address the table holds, looking IPv4 and IPv6 up separately.
            found += address->isIPv4 ? g_table->findIPv4(address->ipv4()).has_value()
                                     : g_table->findIPv6(address->bytes).has_value();
        }
        benchmark::DoNotOptimize(found);
    }
    setBytes(state);
}

void BM_Annotate(benchmark::State& state)
{
    std::string out;
    for (auto _ : state) {
        out.clear();
        // A new annotator each iteration, so no state carries over from the previous pass.
        lookup::Annotator annotator(*g_table, lookup::OutputFormat::Text);
        // Fed in 1 MiB (1,048,576-byte) pieces; substr clips the last piece to what is left, and
        // finish writes out whatever the annotator still holds.
        for (size_t at = 0; at < g_log.size(); at += 1 << 20)
            annotator.feed(std::string_view(g_log).substr(at, 1 << 20), out);
        annotator.finish(out);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state);
}

BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanAndFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Annotate)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_lookup_annotate DATA LOG [benchmark flags]\n");
        return 2;
    }
    g_table = server::Locator::open(argv[1]);
    std::ifstream in(argv[2], std::ios::binary);
    // Reads at most 32 MiB (33,554,432 bytes), then shrinks to what was read, so a shorter log is
    // used whole.
    g_log.resize(32 << 20);
    in.read(g_log.data(), std::streamsize(g_log.size()));
    g_log.resize(size_t(in.gcount()));
    // Drops DATA and LOG from the arguments: "prog DATA LOG --x" becomes "prog --x" with argc 2,
    // so the benchmark library sees only its own flags.
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
