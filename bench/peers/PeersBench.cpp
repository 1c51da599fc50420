// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT

// Address lookups in a program, on one core: the same random addresses looked
// up with Locator, with libmaxminddb in the free city database (MMDB), and
// with std::upper_bound over a plain sorted array of our range starts, in one
// run. IPv4 addresses are uniform over the whole space; IPv6 addresses are
// taken inside ranges of our table picked at random, since uniform IPv6
// addresses almost all fall into a few huge empty ranges and say nothing.
// A lookup in each ends at the record it finds, not at decoded fields:
// Locator's record is ready to read, an MMDB record is decoded on demand.
// Usage: bench_peers DATABASE CITY_IPV4.mmdb CITY_IPV6.mmdb [benchmark flags]
// (DATABASE is a file written by `zelvora-server import`); run by
// bench/peers/run.sh.

#include "Database.h"
#include "Locator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <maxminddb.h>
#include <memory>
#include <netinet/in.h>
#include <random>
#include <vector>

using namespace zelvora::server;

namespace {

using Key6 = unsigned __int128;
constexpr size_t kCount = 1'000'000;

std::unique_ptr<Locator> g_locator;
MMDB_s g_mmdb4;
MMDB_s g_mmdb6;
std::vector<uint32_t> g_starts4;
std::vector<Key6> g_starts6;

// Each address in every form a contender takes, made before timing.
struct Addresses
{
    std::vector<NetAddress> ours;
    std::vector<sockaddr_in> mmdb4;
    std::vector<sockaddr_in6> mmdb6;
    std::vector<uint32_t> keys4;
    std::vector<Key6> keys6;
};
Addresses g_ipv4;
Addresses g_ipv6;

Key6 key6(const std::array<uint8_t, 16>& bytes)
{
    Key6 key = 0;
    for (uint8_t b : bytes)
        key = (key << 8) | b;
    return key;
}

std::array<uint8_t, 16> bytesOf(Key6 key)
{
    std::array<uint8_t, 16> bytes {};
    for (int b = 15; b >= 0; --b) {
        bytes[size_t(b)] = uint8_t(key);
        key >>= 8;
    }
    return bytes;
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

uint64_t locatorFind(const NetAddress& address)
{
    const auto found = g_locator->find(address);
    return found ? found->zone1.size() + 1 : 0;
}

uint64_t mmdbFind(const MMDB_s& mmdb, const sockaddr* address)
{
    int error = MMDB_SUCCESS;
    const MMDB_lookup_result_s result = MMDB_lookup_sockaddr(&mmdb, address, &error);
    return error == MMDB_SUCCESS && result.found_entry ? result.entry.offset : 0;
}

void ipv4Locator(benchmark::State& state)
{
    run(state, kCount, [](size_t i) { return locatorFind(g_ipv4.ours[i]); });
}

void ipv4Mmdb(benchmark::State& state)
{
    run(state, kCount,
        [](size_t i) { return mmdbFind(g_mmdb4, reinterpret_cast<const sockaddr*>(&g_ipv4.mmdb4[i])); });
}

void ipv4UpperBound(benchmark::State& state)
{
    run(state, kCount, [](size_t i) {
        return uint64_t(std::upper_bound(g_starts4.begin(), g_starts4.end(), g_ipv4.keys4[i])
                        - g_starts4.begin());
    });
}

void ipv6Locator(benchmark::State& state)
{
    run(state, kCount, [](size_t i) { return locatorFind(g_ipv6.ours[i]); });
}

void ipv6Mmdb(benchmark::State& state)
{
    run(state, kCount,
        [](size_t i) { return mmdbFind(g_mmdb6, reinterpret_cast<const sockaddr*>(&g_ipv6.mmdb6[i])); });
}

void ipv6UpperBound(benchmark::State& state)
{
    run(state, kCount, [](size_t i) {
        return uint64_t(std::upper_bound(g_starts6.begin(), g_starts6.end(), g_ipv6.keys6[i])
                        - g_starts6.begin());
    });
}

bool openMmdb(const char* path, MMDB_s& mmdb)
{
    const int status = MMDB_open(path, MMDB_MODE_MMAP, &mmdb);
    if (status != MMDB_SUCCESS)
        std::fprintf(stderr, "bench_peers: %s: %s\n", path, MMDB_strerror(status));
    return status == MMDB_SUCCESS;
}

// How many of the addresses each contender finds a record for, so that a
// rate is not read without knowing what was found.
void reportFound(const char* name, const Addresses& addresses, const MMDB_s& mmdb, bool ipv6)
{
    size_t ours = 0, theirs = 0;
    for (size_t i = 0; i < kCount; ++i) {
        ours += locatorFind(addresses.ours[i]) != 0;
        const sockaddr* address = ipv6 ? reinterpret_cast<const sockaddr*>(&addresses.mmdb6[i])
                                       : reinterpret_cast<const sockaddr*>(&addresses.mmdb4[i]);
        theirs += mmdbFind(mmdb, address) != 0;
    }
    std::fprintf(stderr, "%s: %zu addresses; Locator finds %zu, MMDB %zu\n", name, kCount, ours, theirs);
}

} // namespace

BENCHMARK(ipv4Locator)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(ipv4Mmdb)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(ipv4UpperBound)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(ipv6Locator)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(ipv6Mmdb)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(ipv6UpperBound)->Unit(benchmark::kMillisecond)->MinTime(1);

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DATABASE CITY_IPV4.mmdb CITY_IPV6.mmdb [benchmark flags]\n", argv[0]);
        return 2;
    }
    TableData data;
    try {
        g_locator = Locator::open(argv[1]);
        data = Database(argv[1]).load();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_peers: %s\n", e.what());
        return 1;
    }
    if (data.rows.empty() || data.rows6.empty()) {
        std::fprintf(stderr, "bench_peers: %s has no IPv4 or no IPv6 ranges\n", argv[1]);
        return 1;
    }
    if (!openMmdb(argv[2], g_mmdb4) || !openMmdb(argv[3], g_mmdb6))
        return 1;
    for (const TableRow& row : data.rows)
        g_starts4.push_back(row.first);
    for (const TableRow6& row : data.rows6)
        g_starts6.push_back(key6(row.first));

    std::mt19937_64 random(2026);
    for (size_t i = 0; i < kCount; ++i) {
        const auto a = uint32_t(random());
        g_ipv4.ours.push_back(NetAddress::fromIPv4(a));
        sockaddr_in in {};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(a);
        g_ipv4.mmdb4.push_back(in);
        g_ipv4.keys4.push_back(a);

        const TableRow6& row = data.rows6[random() % data.rows6.size()];
        const Key6 first = key6(row.first);
        const Key6 span = key6(row.last) - first;
        const Key6 r = (Key6(random()) << 64) | random();
        const Key6 inside = first + (span == ~Key6(0) ? r : r % (span + 1));
        const std::array<uint8_t, 16> bytes = bytesOf(inside);
        g_ipv6.ours.push_back(NetAddress::fromBytes(bytes));
        sockaddr_in6 in6 {};
        in6.sin6_family = AF_INET6;
        std::memcpy(&in6.sin6_addr, bytes.data(), bytes.size());
        g_ipv6.mmdb6.push_back(in6);
        g_ipv6.keys6.push_back(inside);
    }
    std::fprintf(stderr, "%zu IPv4 and %zu IPv6 ranges\n", g_locator->ipv4RangeCount(),
                 g_locator->ipv6RangeCount());
    reportFound("IPv4, uniform", g_ipv4, g_mmdb4, false);
    reportFound("IPv6, inside our ranges", g_ipv6, g_mmdb6, true);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MMDB_close(&g_mmdb4);
    MMDB_close(&g_mmdb6);
    return 0;
}
