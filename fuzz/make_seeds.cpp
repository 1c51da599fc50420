// Zelvora2007 - fuzzing
// SPDX-License-Identifier: MIT
//
// Writes the seed corpus of every fuzz target into the folder given, one
// subfolder per target: a few small inputs of each shape the readers meet.
// Run it again when a target's input changes; the files are committed.

#include "AllocationTable.h"
#include "Importer.h"
#include "IndexFile.h"
#include "IpdbBuilder.h"
#include "common/Gbk.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using zelvora::common::utf8ToGbk;
using zelvora::server::test::IpdbBuilder;
using zelvora::server::test::record;

namespace {

// Root folder of the corpus; main sets it before any seed function runs, and every put writes
// below it.
fs::path g_root;

// Writes one seed file at g_root/target/name, making the target folder first. Binary mode keeps CR
// LF and bare CR exactly as given on every platform, and trunc makes a rerun replace a file rather
// than append to it.
void put(const std::string& target, const std::string& name, const std::string& bytes)
{
    const fs::path folder = g_root / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
}

// Builder output arrives as unsigned bytes; copying them into a std::string lets both overloads
// write the same way.
void put(const std::string& target, const std::string& name, const std::vector<unsigned char>& bytes)
{
    put(target, name, std::string(bytes.begin(), bytes.end()));
}

// Puts end after every line, the last included, so join({"a", "b"}, "\r\n") gives "a\r\nb\r\n"; an
// empty list gives an empty string.
std::string join(const std::vector<std::string>& lines, const std::string& end)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + end;
    return out;
}

void ipdbSeeds()
{
    IpdbBuilder dual;
    // A record of tab separators alone, so this range names a record whose texts are all empty.
    dual.add("0.0.0.0/32", "\t\t\t\t\t\t\t");
    dual.add("1.0.1.0/24", record("中国", "福建", "", "", "", "电信"));
    dual.add("36.110.0.0/16", record("中国", "北京", "北京", "", "", "电信"));
    dual.add("8.8.8.0/24", record("美国", "加利福尼亚州", "圣克拉拉", "山景城", "", "谷歌公司DNS服务器"));
    put("ipdb_fuzzer", "dual-stack", dual.bytes());

    IpdbBuilder v6;
    v6.add("1.2.3.0/24", record("中国", "北京"));
    v6.add6("::1/128", record("纯真网络", "", "", "", "", "IP数据"));
    // This /48 ends just before 2001:db8:1:: begins, so the two ranges are neighbours with one
    // record, which ipdb_fuzzer requires the reader to merge.
    v6.add6("2001:db8::/48", record("中国", "", "", "", "", "联通"));
    v6.add6("2001:db8:1::/48", record("中国", "", "", "", "", "联通"));
    v6.add6("2001:4860:4860::8888/128", record("美国", "", "", "", "谷歌", "谷歌"));
    v6.add6("240e::/20", record("中国", "", "", "", "", "电信"));
    put("ipdb_fuzzer", "ipv6-ranges", v6.bytes());

    IpdbBuilder v4;
    v4.ipv6 = false;
    v4.add("0.0.0.0/1", record("IANA", "", "", "", "", "保留地址"));
    v4.add("128.0.0.0/2", record("中国", "上海", "上海", "", "", "联通"));
    v4.add("192.168.0.0/16", record("局域网", "", "", "", "", "对方和您在同一内部网"));
    put("ipdb_fuzzer", "ipv4-only", v4.bytes());

    IpdbBuilder languages;
    languages.ipv6 = false;
    // Three field names, while each record line below carries six texts: the three fields twice,
    // the second set starting at offset 3, the value given for EN.
    languages.fieldsJson = R"(["country_name","region_name","city_name"])";
    languages.languagesJson = R"({"EN":3,"CN":0})";
    languages.add("10.0.0.0/8", "中国\t北京\t北京\tChina\tBeijing\tBeijing");
    languages.add("11.0.0.0/8", "美国\t\t\tUnited States\t\t");
    put("ipdb_fuzzer", "two-languages", languages.bytes());

    // Texts the import has to clean: control characters, "*" in zone1, spaces.
    IpdbBuilder dirty;
    dirty.ipv6 = false;
    dirty.add("1.2.3.0/24", record(" 中*国 ", "\t", "a\x01b", "a\x01b", "  ", "Google LLC"));
    put("ipdb_fuzzer", "dirty-texts", dirty.bytes());

    // No range is added, so the reader gets a file with no data and must either refuse it or still
    // cover the IPv4 space.
    IpdbBuilder empty;
    empty.ipv6 = false;
    put("ipdb_fuzzer", "no-data", empty.bytes());
}

// The lookup index of a small table, as an import writes it. (Its IPv4
// buckets alone take 256 KiB, so one seed.)
void indexSeeds()
{
    IpdbBuilder builder;
    builder.add("1.2.3.0/24", record("中国", "北京", "北京", "", "", "电信"));
    builder.add("8.8.8.0/24", record("美国", "加利福尼亚州", "圣克拉拉", "山景城", "", "谷歌公司DNS服务器"));
    builder.add6("2001:db8::/48", record("中国", "", "", "", "", "联通"));
    builder.add6("240e::/20", record("中国", "", "", "", "", "电信"));
    // Parsed and composed as an import does; nothing here catches IpdbError, so a seed the reader
    // refuses ends the program.
    zelvora::server::TableData data
        = zelvora::server::composeTable(zelvora::server::parseIpdb(builder.bytes()));
    // The identity is taken before data is moved into the allocation table on the next step, after
    // which data must not be read.
    const zelvora::server::IndexIdentity identity {data.dataVersion, 1};
    zelvora::server::IndexFileWriter writer;
    zelvora::server::AllocationTable::write(std::move(data), {}, writer);
    // The writer writes to a path, so the index goes through a temporary file that is read back
    // and removed.
    const fs::path path = fs::temp_directory_path() / "zelvora-seed.index";
    std::ofstream(path).close();
    writer.write(path.string(), identity);
    std::ifstream in(path, std::ios::binary);
    // The whole file, read in binary mode, becomes the seed.
    put("index_fuzzer", "dual-stack", std::string(std::istreambuf_iterator<char>(in), {}));
    fs::remove(path);
}

void pageSeeds()
{
    // Each row has five '*'-separated fields, two of them addresses; zone texts hold Chinese so
    // the GBK encoding matters.
    const std::vector<std::string> rows
        = {"1*1.0.1.0*1.0.1.255*中国 福建*电信", "2*1.0.2.0*1.0.3.255*中国 北京*联通",
           "3*8.8.8.0*8.8.8.255*美国 加利福尼亚州*谷歌公司DNS服务器"};
    // Builds a GBK body: the header, the three rows and the closing line, each followed by end.
    const auto page = [&](const std::string& header, const std::string& end, const std::string& closing) {
        std::vector<std::string> lines = {header};
        lines.insert(lines.end(), rows.begin(), rows.end());
        lines.push_back(closing);
        return utf8ToGbk(join(lines, end));
    };
    put("page_reply_fuzzer", "crlf", page("[3-1-1-50]", "\r\n", "[3-1-1-50]"));
    put("page_reply_fuzzer", "lf", page("[1571170-31424-7-50]", "\n", "[1571170-31424-7-50]"));
    // The closing line is a row cut short, not the header repeated.
    put("page_reply_fuzzer", "cut-short", page("[3-1-1-100]", "\r\n", "4*1.0.4.0"));
    // Spaces inside and around the header, bare CR line ends, and a header that differs in form
    // from the closing line.
    put("page_reply_fuzzer", "spaced", page(" [ 3 - 1 - 1 - 200 ] ", "\r", "[3-1-1-200]"));
    // A reply with no rows between the two header lines.
    put("page_reply_fuzzer", "nothing-found", "[0-0-0-50]\r\n[0-0-0-50]\r\n");
    put("page_reply_fuzzer", "many-pages",
        "[9999999-99999-40000-100]\r\n1*1.0.0.0*1.0.0.255*a*b\r\n"
        "[9999999-99999-40000-100]\r\n");
    // Header numbers written with an exponent, fractions and a trailing letter.
    put("page_reply_fuzzer", "fractions", "[1e3-2.5-1.5-50x]\r\n[1e3-2.5-1.5-50x]\r\n");
}

void csvSeeds()
{
    // The header is GBK-encoded with the rows, as an export file carries it.
    const std::string header = "序号,开始IP地址,结束IP地址,国家/省/直辖市,城市/区县/组织";
    const std::vector<std::string> rows
        = {"1,1.0.1.0,1.0.1.255,中国 福建,电信", "2,1.0.2.0,1.0.3.255,中国 北京,联通",
           "3,8.8.8.0,8.8.8.255,美国 加利福尼亚州,谷歌公司DNS服务器"};
    std::vector<std::string> lines = {header};
    lines.insert(lines.end(), rows.begin(), rows.end());
    put("csv_export_fuzzer", "export", utf8ToGbk(join(lines, "\r\n")));
    put("csv_export_fuzzer", "lf", utf8ToGbk(join(lines, "\n")));
    put("csv_export_fuzzer", "header-only", utf8ToGbk(header + "\r\n"));
    // Rows whose fields are empty, and one with a number padded by spaces.
    put("csv_export_fuzzer", "empty-fields", utf8ToGbk(header + "\r\n1,,,,\r\n2, 1.5 ,,,\r\n"));
    put("csv_export_fuzzer", "bad-number", utf8ToGbk(header + "\r\n1,a,b,c,d\r\nx,a,b,c,d\r\n"));
    // Six fields against a header of five.
    put("csv_export_fuzzer", "comma-in-text", utf8ToGbk(header + "\r\n1,a,b,c,d,e\r\n"));
    // Texts in double quotes: a comma, doubled quotes, line ends (CR LF and a bare LF) and an empty text.
    put("csv_export_fuzzer", "quoted-texts",
        utf8ToGbk(
            header
            + "\r\n1,1.0.0.0,1.0.0.255,\"福建,厦门\",\"电信 \"\"CHINANET\"\"\"\r\n"
              "2,1.0.1.0,1.0.1.255,\"第一行\r\n第二行\",\"a\nb\"\r\n\"3\",\"\",1.0.2.255,\"\"\"\",\r\n"));
    // A text of 51 bytes in the fourth field.
    put("csv_export_fuzzer", "long-text",
        utf8ToGbk(header + "\r\n1,1.0.0.0,1.0.0.255," + std::string(51, 'x') + ",\r\n"));
    // More rows than one index page holds, and a line longer than any export writes.
    std::string many = header + "\r\n";
    for (int i = 1; i <= 420; ++i)
        many += std::to_string(i) + ",,,,\r\n";
    put("csv_export_fuzzer", "many-rows", utf8ToGbk(many));
    // A line of more than 4100 bytes once its first four fields are counted.
    put("csv_export_fuzzer", "long-line",
        utf8ToGbk(header + "\r\n1,a,b,c," + std::string(4100, 'd') + "\r\n"));
}

void serverSeeds()
{
    // Each line is a method, a tab and a target; the last page number does not fit in 64 bits.
    put("query_service_fuzzer", "pages",
        "GET\t/cgi-bin/getiplist.asp?PageNum=1&PageLine=50&qtype=0&qstr=\n"
        "GET\t/cgi-bin/getiplist.asp?PageNum=3&PageLine=7&qtype=1&qstr=%B1%B1%BE%A9\n"
        "HEAD\t/cgi-bin/getiplist.asp?PageNum=99999999999999999999&PageLine=1000&qtype=1&qstr=%D6%D0\n");
    // Escaped quotes, UTF-8 under a charset parameter, a literal percent sign as %25, and paging
    // put after the search text.
    put("query_service_fuzzer", "names",
        "GET\t/cgi-bin/getiplist.asp?qtype=1&qstr=a%27%27b\n"
        "GET\t/cgi-bin/getiplist.asp?qtype=1&qstr=GOOGLE&PageNum=2&PageLine=3\n"
        "GET\t/cgi-bin/getiplist.asp?qtype=1&charset=utf-8&qstr=%E5%8C%97%E4%BA%AC\n"
        "GET\t/cgi-bin/getiplist.asp?qtype=1&qstr=100%25\n"
        "GET\t/cgi-bin/getiplist.asp?qtype=1&qstr=%B1%B1&PageNum=2\n");
    // A third tab-separated text holding address lists, one entry malformed, plus a zero-filled
    // address and one with a part over 255.
    put("query_service_fuzzer", "lookups",
        "GET\t/cgi-bin/getclientip.asp\t203.0.113.9, 10.0.0.2\n"
        "GET\t/cgi-bin/getclientip.asp?IP=010.001.043.055\n"
        "GET\t/cgi-bin/getclientip.asp\t2001:db8::1,bogus\n"
        "GET\t/cgi-bin/getclientip.asp?IP=256.1.1.1\n");
    // Paths with no query, a POST to a query page and a path that serves nothing.
    put("query_service_fuzzer", "others",
        "GET\t/speedtest/speed.txt\nGET\t/speedtest/SPDTSTCNT.ASP\nGET\t/healthz\n"
        "POST\t/cgi-bin/getiplist.asp\nGET\t/nothing\n");

    put("http_request_fuzzer", "get",
        "GET /cgi-bin/getiplist.asp?PageNum=1&PageLine=50&qtype=0&qstr= HTTP/1.1\r\n"
        "Host: 127.0.0.1:8480\r\nAccept: */*\r\n\r\n");
    // Leading blank line, Content-Length given twice, Expect, and a second request straight after
    // the five body bytes.
    put("http_request_fuzzer", "pipelined",
        "\r\nPOST /healthz HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nContent-Length: 5\r\n"
        "Expect: 100-continue\r\n\r\nhello"
        "GET /speedtest/speed.txt HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    put("http_request_fuzzer", "http10",
        "HEAD /cgi-bin/getclientip.asp HTTP/1.0\r\nConnection: Keep-Alive, Upgrade\r\n"
        "X-Forwarded-For: 203.0.113.9\r\nx-forwarded-for:\t10.0.0.2 \r\n\r\n");
    // A doubled Host, a folded header line, chunked encoding alongside a Content-Length too large
    // for any integer type.
    put("http_request_fuzzer", "refused",
        "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n folded\r\nTransfer-Encoding: chunked\r\n"
        "Content-Length: 99999999999999999999999\r\n\r\n");
    // A target of more than 8300 bytes.
    put("http_request_fuzzer", "long-target",
        "GET /" + std::string(8300, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n");
    // An unknown version, then a version line with a trailing space.
    put("http_request_fuzzer", "version", "GET / HTTP/2.0\r\n\r\nGET / HTTP/1.1 \r\n\r\n");
    put("http_request_fuzzer", "absolute",
        "\r\n\r\nOPTIONS HTTP://127.0.0.1:8480/healthz?x HTTP/1.1\r\nHost: a\r\nOrigin: http://a\r\n\r\n");
    // Two Transfer-Encoding headers differing in case and value, followed by a chunked body of one
    // 7-byte chunk.
    put("http_request_fuzzer", "chunked",
        "POST /api/v1/lookup HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n"
        "transfer-encoding: CHUNKED\r\nContent-Type: text/plain\r\n\r\n7\r\n1.2.3.4\r\n0\r\n\r\n");

    // The first byte sets the longest body: 'x' is 7680 bytes.
    put("chunked_body_fuzzer", "chunks", "x5\r\nhello\r\n6\r\n world\r\n0\r\n\r\nGET / HTTP/1.1\r\n");
    // Chunk extensions, a quoted one holding an escaped quote and spaces around the separators.
    put("chunked_body_fuzzer", "extensions",
        "xA;name=value;flag\r\n0123456789\r\n1 ; q = \"a \\\" b\"\r\n!\r\n0;last\r\n\r\n");
    put("chunked_body_fuzzer", "trailers", "x3\r\nabc\r\n0\r\nX-Sum: 1\r\nEmpty:\r\n\r\n");
    // First byte 0x01 sets a small limit; the chunk size 41 is hex for 65, matching the 65 bytes
    // that follow.
    put("chunked_body_fuzzer", "too-long",
        std::string(1, '\x01') + "41\r\n" + std::string(65, 'a') + "\r\n0\r\n\r\n");
    // First byte 0xFF, a chunk size of sixteen hex digits, and data ending in LF alone.
    put("chunked_body_fuzzer", "malformed", std::string(1, '\xFF') + "FFFFFFFFFFFFFFFF\r\nab\n\r\n");

    put("protocol_fuzzer", "page-query", "PageNum=2&PageLine=100&qtype=1&qstr=%B1%B1%BE%A9");
    put("protocol_fuzzer", "quotes", "qstr=a%27%27b%27&charset=UTF-8&qstr=x");
    // Empty names, a negative count, a plus sign, and percent escapes that are cut short or not
    // hex.
    put("protocol_fuzzer", "malformed", "=&&PageLine=-7&PageNum=+%31&qstr=%&%zz=%4");
    put("protocol_fuzzer", "address", "010.001.043.055");

    put("gbk_fuzzer", "mixed", "北京市 Google LLC 谷歌公司 'a' 100%");
    put("gbk_fuzzer", "not-in-gbk", "€ 😀 ß é ー");
    put("gbk_fuzzer", "gbk", utf8ToGbk("中国 北京 联通"));
    put("gbk_fuzzer", "invalid", "\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE5\x8C");

    put("place_search_fuzzer", "chinese",
        "北京\n0102030405060708\n中国 北京\n电信\n北京市海淀区\n联通\n中国 上海\n京北\n");
    put("place_search_fuzzer", "latin", "goo\n01233210\nGoogle LLC\ngoogle\nGOOD\nAmazon\n");
    put("place_search_fuzzer", "one-character", "京\n0112233445\n京\n北京\n京东\n南京市\n");
    put("place_search_fuzzer", "large", "北京\n+0102030411\n北京\n电信\n北京市\n");
    put("place_search_fuzzer", "long-name", "a'b 公司\n0120\na'b 公司\nxa'b 公司y\n公司\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Exactly one argument is taken; anything else prints the usage and exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds CORPUS-FOLDER\n");
        return 2;
    }
    // Set before the seed functions, since put builds every path from it.
    g_root = argv[1];
    ipdbSeeds();
    indexSeeds();
    pageSeeds();
    csvSeeds();
    serverSeeds();
    return 0;
}
