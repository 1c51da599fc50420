// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT

// Builds the replies of the query server straight from the real table:
// whole-table pages against place-name pages, first (nothing cached) and
// later (from the cached result). Usage: bench_server_replies DB [benchmark flags]

#include "AllocationTable.h"
#include "Database.h"
#include "Routes.h"
#include "common/Gbk.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace zelvora::server;

namespace {

std::unique_ptr<AllocationTable> g_table;

// 北京, 电信 and a name found nowhere, percent-encoded GBK as the client sends them.
const char* const kNames[] = {"%B1%B1%BE%A9", "%B5%E7%D0%C5", "%D5%D2%B2%BB%B5%BD"};

Response get(Routes& service, const std::string& target)
{
    Request request;
    request.method = "GET";
    request.target = target;
    return service.handle(request);
}

// Pages 1 to 41 of the whole table, round and round.
void wholePage(benchmark::State& state)
{
    Routes service(*g_table, nullptr, {});
    const std::string prefix
        = "/cgi-bin/getiplist.asp?PageLine=" + std::to_string(state.range(0)) + "&qtype=0&PageNum=";
    int page = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(get(service, prefix + std::to_string(page)));
        page = page % 41 + 1;
    }
}

// Every request a first request: the cache keeps nothing.
void placeFirstPage(benchmark::State& state)
{
    ServiceOptions options;
    options.cacheBytes = 0;
    Routes service(*g_table, nullptr, options);
    const std::string target = "/cgi-bin/getiplist.asp?PageNum=1&PageLine=" + std::to_string(state.range(1))
        + "&qtype=1&qstr=" + kNames[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(get(service, target));
}

// Pages 2, 3, ... of a result that the first request has cached.
void placeLaterPage(benchmark::State& state)
{
    Routes service(*g_table, nullptr, {});
    const std::string prefix = "/cgi-bin/getiplist.asp?PageLine=" + std::to_string(state.range(1))
        + "&qtype=1&qstr=" + kNames[state.range(0)] + "&PageNum=";
    get(service, prefix + "1");
    int page = 2;
    for (auto _ : state) {
        benchmark::DoNotOptimize(get(service, prefix + std::to_string(page)));
        page = page % 40 + 2;
    }
}

// Names of every kind on their last page, nothing cached: characters that
// most rows hold, places, networks, and phrases of the zone texts.
const char* const kLastPageNames[] = {"国",
                                      "o",
                                      "北京",
                                      "电信",
                                      "网吧",
                                      "中国 北京",
                                      "北京大学",
                                      "有限公司",
                                      "科技有限公司",
                                      "美国 加利福尼亚州",
                                      "communications",
                                      "college",
                                      "吧 电信",
                                      "网吧 电信"};

void placeLastPage(benchmark::State& state)
{
    ServiceOptions options;
    options.cacheBytes = 0;
    Routes service(*g_table, nullptr, options);
    std::string target = "/cgi-bin/getiplist.asp?PageNum=999999&PageLine=" + std::to_string(state.range(1))
        + "&qtype=1&qstr=";
    for (unsigned char c : zelvora::common::utf8ToGbk(kLastPageNames[state.range(0)])) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        target += '%';
        target += kHex[c >> 4];
        target += kHex[c & 15];
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(get(service, target));
    state.SetLabel(kLastPageNames[state.range(0)]);
}

void lookup(benchmark::State& state)
{
    Routes service(*g_table, nullptr, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(get(service, "/cgi-bin/getclientip.asp?IP=8.8.8.8"));
}

} // namespace

BENCHMARK(wholePage)->Arg(50)->Arg(1000);
BENCHMARK(placeFirstPage)->ArgsProduct({{0, 1, 2}, {50, 1000}});
BENCHMARK(placeLaterPage)->ArgsProduct({{0, 1, 2}, {50, 1000}});
BENCHMARK(placeLastPage)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kLastPageNames) - 1, 1), {50, 1000}});
BENCHMARK(lookup);

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DB [benchmark flags]\n", argv[0]);
        return 2;
    }
    Database db(argv[1]);
    g_table = std::make_unique<AllocationTable>(db.load());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
