// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

#include "IpdbBuilder.h"
#include "ServerProcess.h"
#include "Spawn.h"
#include "TestDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zelvora::server::test;

namespace {

// Path of the lookup tool, supplied at build time through ZELVORA_LOOKUP_EXE.
const std::string kServer = ZELVORA_SERVER_EXE;
const std::string kLookup = ZELVORA_LOOKUP_EXE;

// The fields of one CSV line that ends in CRLF, quotes and all.
std::vector<std::string> csvFields(std::string_view line)
{
    // The line must end in CRLF; those two bytes are dropped before parsing.
    line.remove_suffix(2);
    // Starts with one empty field, so an empty line gives one field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes a doubled quote appends one quote and skips the second; for "a""b",c
        // (outer quotes included) the fields are a"b and c, and the quote characters that open and
        // close a field are dropped.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

} // namespace

// zelvora-lookup --json writes what the server's JSON API answers, byte for
// byte, and its CSV holds the same values.
TEST(LookupRecord, ToolAndJsonApiWriteTheSameRecord)
{
    TestDir dir;
    IpdbBuilder builder;
    // Fields with outer blanks, DEL, CR, LF, quotes and a backslash. The expected zone texts lose
    // the control characters and outer blanks that the single fields keep.
    builder.add("1.0.0.0/24", record(" 北京 ", "海淀\x7F", "", "", "", "电信\n\"联通\"\\\r"));
    // Characters beyond the BMP, a euro sign and a comma, which the CSV must quote.
    builder.add("1.0.1.0/24", record("𠀀😀", "喆*镕€", "", "", "a,b", ""));
    builder.add("1.0.2.0/24", record("\x01\x1F", "\x08\x0C", " ", "", "", ""));
    // A raw record with only a country code set, so every text field is empty.
    builder.add("1.0.3.0/24", "\t\t\t\t\t\tUS\t");
    builder.add6("2001:db8::/32", record("美国", "", "", "", "", "谷歌 "));
    builder.add6("::102:300/120", record("兼容"));
    writeFile(dir.file("t.ipdb"), builder.bytes());
    Program import({kServer, "import", dir.file("t.ipdb"), "--db", dir.file("t.db")});
    ASSERT_EQ(import.wait(), 0) << import.output();
    // One server and one connection serve every case, so each reply must be read in full before
    // the next request.
    Program server({kServer, "--db", dir.file("t.db"), "--listen", "127.0.0.1:0", "--threads", "1"},
                   dir.file("server.out"));
    HttpConnection http(portOf(server.waitForLine("listening on ")));

    const struct
    {
        std::string input;
        std::string fragment; // of the object, as the one form writes it; empty for no range
    } cases[] = {
        {"1.0.0.1",
         R"("zone1":"北京 海淀","zone2":"电信 \"联通\"\\","country":" 北京 ","region":"海淀)"
         "\x7F"
         R"(","city":"","district":"","owner":"","isp":"电信\n\"联通\"\\\r")"},
        {"001.000.001.001",
         R"("address":"1.0.1.1","version":4,"first":"1.0.1.0","last":"1.0.1.255",)"
         R"("zone1":"𠀀😀 喆＊镕€","zone2":"a,b","country":"𠀀😀","region":"喆*镕€")"},
        {"1.0.2.1", R"("zone1":"","zone2":"","country":"\u0001\u001f","region":"\u0008\u000c","city":" ")"},
        {"1.0.3.1",
         R"("zone1":"","zone2":"","country":"",)"
         R"("region":"","city":"","district":"","owner":"","isp":"","country_code":"US","continent_code":""})"},
        {"::ffff:1.0.3.2", R"("address":"1.0.3.2","version":4,)"},
        {"2001:DB8:0::1",
         R"("address":"2001:db8::1","version":6,"first":"2001:db8::",)"
         R"("last":"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff","zone1":"美国","zone2":"谷歌",)"},
        {"::1.2.3.4", R"("address":"::102:304","version":6,"first":"::102:300","last":"::102:3ff",)"},
        {"9.9.9.9", ""},
        {"2001:db9::1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto tool
            = zelvora::lookup::test::run({kLookup, "--data", dir.file("t.db"), "--json", c.input});
        const auto csv = zelvora::lookup::test::run({kLookup, "--data", dir.file("t.db"), "--csv", c.input});
        const HttpReply one = http.get("/api/v1/ip/" + c.input);
        const std::string body = c.input + "\n";
        // The POST head is sent by hand and the body separately; reading exactly content-length
        // bytes keeps the shared connection in step for the next case.
        http.send("POST", "/api/v1/lookup",
                  "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n");
        http.sendRaw(body);
        HttpReply bulk = http.readHead();
        bulk.body = http.readBody(std::stoul(bulk.headers["content-length"]));
        ASSERT_EQ(bulk.status, 200);

        // For an address in no range, the tool exits 1 with nothing on stdout, the CSV holds only
        // its header, GET gives 404 and the bulk entry is not_found.
        if (c.fragment.empty()) {
            EXPECT_EQ(tool.status, 1);
            EXPECT_EQ(tool.out, "");
            EXPECT_NE(tool.err.find("in no range of the data"), std::string::npos) << tool.err;
            EXPECT_EQ(csv.out,
                      "input,address,version,first,last,zone1,zone2,country,region,city,district,"
                      "owner,isp,country_code,continent_code\r\n");
            EXPECT_EQ(one.status, 404);
            EXPECT_EQ(nlohmann::json::parse(one.body).at("error"), "not_found");
            EXPECT_EQ(bulk.body,
                      R"([{"input":")" + c.input
                          + R"(","error":"not_found","message":"数据中没有包含这个地址的IP段"}])" + "\n");
            continue;
        }
        EXPECT_EQ(tool.status, 0) << tool.err;
        EXPECT_NE(tool.out.find(c.fragment), std::string::npos) << tool.out;
        // One line, the bulk reply's object: "input" first, then what GET answers before its data version.
        EXPECT_EQ("[" + tool.out.substr(0, tool.out.size() - 1) + "]\n", bulk.body);
        const std::string input = R"({"input":")" + c.input + R"(",)";
        ASSERT_TRUE(tool.out.starts_with(input)) << tool.out;
        ASSERT_TRUE(tool.out.ends_with("}\n")) << tool.out;
        EXPECT_EQ(one.status, 200);
        // The GET body is the tool's object with the input member and the closing "}\n" cut away,
        // then the data version and date appended.
        EXPECT_EQ(one.body,
                  "{" + tool.out.substr(input.size(), tool.out.size() - input.size() - 2)
                      + R"(,"data_version":1789565555,"data_date":"2026-09-16"})" + "\n");

        // The CSV line holds the JSON object's values in its key order.
        const nlohmann::ordered_json object = nlohmann::ordered_json::parse(tool.out);
        // The offset just past the first CRLF; the rest of the output is the single record line.
        const size_t header = csv.out.find("\r\n") + 2;
        std::vector<std::string> keys = csvFields(csv.out.substr(0, header));
        std::vector<std::string> values = csvFields(csv.out.substr(header));
        ASSERT_EQ(keys.size(), object.size()) << csv.out;
        ASSERT_EQ(values.size(), object.size()) << csv.out;
        size_t i = 0;
        for (const auto& [key, value] : object.items()) {
            EXPECT_EQ(keys[i], key);
            // Non-string values are compared in their JSON form, so version 4 must appear in the
            // CSV as "4".
            EXPECT_EQ(values[i], value.is_string() ? value.get<std::string>() : value.dump()) << key;
            ++i;
        }
    }
}
