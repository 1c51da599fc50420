// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT

// Address lookups in the real table on one core: 10 million random IPv4 and
// 10 million random IPv6 addresses through Locator, next to references on
// the same addresses in the same run: std::upper_bound over a plain sorted
// array of the same range starts, and a loop that only hashes each address.
// Usage: bench_server_lookup DATA_FILE [benchmark flags] (the ipdb file, which
// the references are read from too)

#include "Importer.h"
#include "Locator.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <random>

using namespace zelvora::server;

namespace {

using Key6 = unsigned __int128;
constexpr size_t kCount = 10'000'000;

std::unique_ptr<Locator> g_table;
std::vector<uint32_t> g_starts4;
std::vector<Key6> g_starts6;
std::vector<uint32_t> g_addresses4;
// Uniform in 2000::/3, the global unicast space, where the table has its
// many small ranges; and addresses picked inside ranges chosen at random,
// which favours the crowded blocks further.
std::vector<std::array<uint8_t, 16>> g_addresses6;
std::vector<std::array<uint8_t, 16>> g_inRanges6;

Key6 key6(const std::array<uint8_t, 16>& bytes)
{
    Key6 key = 0;
    for (uint8_t b : bytes)
        key = (key << 8) | b;
    return key;
}

uint64_t hash(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
}

template<typename Find> void run(benchmark::State& state, size_t count, Find find)
{
    for (auto _ : state) {
        uint64_t sum = 0;
        for (size_t i = 0; i < count; ++i)
            sum += find(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * count));
}

void ipv4Table(benchmark::State& state)
{
    run(state, kCount, [](size_t i) {
        const auto l = g_table->findIPv4(g_addresses4[i]);
        return l ? l->zone1.size() : 0;
    });
}

void ipv4UpperBound(benchmark::State& state)
{
    run(state, kCount, [](size_t i) {
        return size_t(std::upper_bound(g_starts4.begin(), g_starts4.end(), g_addresses4[i])
                      - g_starts4.begin());
    });
}

void ipv4HashOnly(benchmark::State& state)
{
    run(state, kCount, [](size_t i) { return hash(g_addresses4[i]); });
}

void ipv6Table(benchmark::State& state)
{
    const auto& addresses = state.range(0) ? g_inRanges6 : g_addresses6;
    run(state, kCount, [&](size_t i) {
        const auto l = g_table->findIPv6(addresses[i]);
        return l ? l->zone1.size() : 0;
    });
}

void ipv6UpperBound(benchmark::State& state)
{
    const auto& addresses = state.range(0) ? g_inRanges6 : g_addresses6;
    run(state, kCount, [&](size_t i) {
        return size_t(std::upper_bound(g_starts6.begin(), g_starts6.end(), key6(addresses[i]))
                      - g_starts6.begin());
    });
}

void ipv6HashOnly(benchmark::State& state)
{
    run(state, kCount, [](size_t i) {
        const Key6 k = key6(g_addresses6[i]);
        return hash(uint64_t(k >> 64) ^ hash(uint64_t(k)));
    });
}

} // namespace

BENCHMARK(ipv4Table)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ipv4UpperBound)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ipv4HashOnly)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ipv6Table)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ipv6UpperBound)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(ipv6HashOnly)->Unit(benchmark::kMillisecond)->MinTime(2);

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DATA_FILE.ipdb [benchmark flags]\n", argv[0]);
        return 2;
    }
    g_table = Locator::open(argv[1]);
    // The references search the same range starts, taken from the same file.
    const TableData data = composeTable(readIpdbFile(argv[1]));
    for (const TableRow& row : data.rows)
        g_starts4.push_back(row.first);
    for (const TableRow6& row : data.rows6)
        g_starts6.push_back(key6(row.first));

    std::mt19937_64 random(2026);
    g_addresses4.resize(kCount);
    for (auto& a : g_addresses4)
        a = uint32_t(random());
    g_addresses6.resize(kCount);
    g_inRanges6.resize(kCount);
    for (size_t i = 0; i < kCount; ++i) {
        Key6 k = (Key6(random()) << 64) | random();
        k = (k >> 3) | (Key6(1) << 125); // 2000::/3
        const TableRow6& row = data.rows6[random() % data.rows6.size()];
        const Key6 first = key6(row.first);
        const Key6 span = key6(row.last) - first;
        const Key6 r = (Key6(random()) << 64) | random();
        const Key6 inside = first + (span == ~Key6(0) ? r : r % (span + 1));
        for (int b = 15; b >= 0; --b) {
            g_addresses6[i][size_t(b)] = uint8_t(k >> (8 * (15 - b)));
            g_inRanges6[i][size_t(b)] = uint8_t(inside >> (8 * (15 - b)));
        }
    }
    std::fprintf(stderr, "%zu IPv4 and %zu IPv6 ranges\n", g_table->ipv4RangeCount(),
                 g_table->ipv6RangeCount());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
