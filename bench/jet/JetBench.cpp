// Zelvora2007 - benchmarks
// Writing an export of 32,767 rows as an Access file, against writing the same rows
// as the CSV export (GBK, CR LF) in the same run.

#include "jet/Database.h"
#include "jet/Text.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <iconv.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

struct Row
{
    std::u16string id, startIp, endIp, zone1, zone2;
};

const std::vector<Row>& rows(std::size_t n)
{
    static std::vector<Row> all;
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
    auto db = jet::Database::create(path, ";LANGID=0x0809;CP=1252;COUNTRY=0");
    jet::TableDef def;
    def.name = u"Zelvora_导出的IP地址";
    def.columns = {{u"ID", jet::ColumnType::Long, 0, false},
                   {u"序号", jet::ColumnType::Long, 0, false},
                   {u"开始IP地址", jet::ColumnType::Text, 15, true},
                   {u"结束IP地址", jet::ColumnType::Text, 15, true},
                   {u"国家/省/直辖市", jet::ColumnType::Text, 50, true},
                   {u"城市/区县/组织", jet::ColumnType::Text, 50, true}};
    def.indexes = {{u"ID_IDX", {u"ID"}, true, true}};
    db->createTable(def);
    auto table = db->table(def.name);
    std::int64_t running = 0;
    for (const Row& r : rows(n)) {
        if (running == std::int64_t(n))
            break;
        jet::Record rec = table.newRecord();
        rec.set(0, ++running);
        rec.set(1, r.id);
        rec.set(2, r.startIp);
        rec.set(3, r.endIp);
        rec.set(4, r.zone1);
        rec.set(5, r.zone2);
        table.insert(rec);
    }
    db->close();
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
    put(u"序号,开始IP地址,结束IP地址,国家/省/直辖市,城市/区县/组织");
    std::size_t written = 0;
    for (const Row& r : rows(n)) {
        if (written++ == n)
            break;
        put(r.id + u"," + r.startIp + u"," + r.endIp + u"," + r.zone1 + u"," + r.zone2);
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
