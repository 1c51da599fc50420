// Zelvora2007 - command-line lookup tests
// SPDX-License-Identifier: MIT

// The zelvora-lookup program on small data files that the tests write.

#include "IpdbBuilder.h"
#include "Spawn.h"
#include "TestDir.h"

#include <gtest/gtest.h>

using namespace zelvora::server::test;
using zelvora::lookup::test::run;
using zelvora::lookup::test::Spawned;

namespace {

const std::string kProgram = ZELVORA_LOOKUP_EXE;

class EndToEnd : public ::testing::Test
{
protected:
    // Writes a data file of three IPv4 ranges and two IPv6 ranges for each test. The bytes are
    // kept so the damaged-file test can cut and alter them.
    EndToEnd()
    {
        IpdbBuilder builder;
        builder.add("8.8.8.0/24", record("美国", "加利福尼亚州", "", "", "", "谷歌"));
        builder.add("1.0.0.0/8", record("澳大利亚"));
        builder.add("10.0.0.0/8", record("局域网", "", "", "", "", "对方和您在同一内部网"));
        builder.add6("2001:db8::/32", record("文档", "", "", "", "示例, \"网络\""));
        builder.add6("::1/128", record("本机"));
        m_bytes = builder.bytes();
        writeFile(m_data, m_bytes);
    }

    // Every run is given the program path and --data with this fixture's file ahead of the test's
    // own arguments.
    std::vector<std::string> args(std::vector<std::string> rest) const
    {
        rest.insert(rest.begin(), {kProgram, "--data", m_data});
        return rest;
    }

    TestDir m_dir;
    // Declared after m_dir, so the folder exists before this path is built, and both exist before
    // the constructor body writes the file.
    const std::string m_data = m_dir.file("small.ipdb");
    std::vector<unsigned char> m_bytes;
};

TEST_F(EndToEnd, LooksUpAddressesAndAnnotatesText)
{
    // Addresses given as arguments are looked up one by one. Results go to stdout in argument
    // order, and each bad argument adds a message to stderr and makes the exit status 1.
    auto r = run(args({"8.8.8.8", "10.1.2.3", "::1", "2001:DB8::1", "no.such.address", "fe80::1"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "8.8.8.8 [美国 加利福尼亚州 谷歌]\n"
              "10.1.2.3 [局域网 对方和您在同一内部网]\n"
              "::1 [本机]\n"
              "2001:DB8::1 [文档 示例, \"网络\"]\n");
    EXPECT_NE(r.err.find("no.such.address: not an IP address, nor a file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("fe80::1: in no range of the data"), std::string::npos) << r.err;

    const std::string log = "8.8.8.8 - - [13/Dec/2026:06:10:00 +0000] \"GET /ip/10.0.0.1 HTTP/1.1\" 200 5\n"
                            "[2001:db8::5]:443 \xff\xfe\n";
    // With no address arguments the program annotates standard input, as Annotator does. The
    // invalid bytes \xff\xfe pass through unchanged.
    r = run(args({}), log);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "8.8.8.8 [美国 加利福尼亚州 谷歌] - - [13/Dec/2026:06:10:00 +0000] \"GET /ip/10.0.0.1 "
              "[局域网 对方和您在同一内部网] HTTP/1.1\" 200 5\n"
              "[2001:db8::5 [文档 示例, \"网络\"]]:443 \xff\xfe\n");

    // "-" names standard input explicitly. The three addresses in the log give three JSON lines.
    r = run(args({"--json", "-"}), log);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
    EXPECT_NE(
        r.out.find(
            R"({"input":"8.8.8.8","address":"8.8.8.8","version":4,"first":"8.8.8.0","last":"8.8.8.255",)"
            R"("zone1":"美国 加利福尼亚州","zone2":"谷歌","country":"美国","region":"加利福尼亚州",)"
            R"("city":"","district":"","owner":"","isp":"谷歌","country_code":"CN","continent_code":"AS"})"),
        std::string::npos)
        << r.out;
}

TEST_F(EndToEnd, WritesEachLineOutBeforeTheInputEnds)
{
    // As behind `tail -f`: standard output is a pipe and the input stays open.
    for (const bool flag : {false, true}) {
        // Whether or not --line-buffered is given, each finished line must be readable at once,
        // while the input is still open.
        Spawned program(flag ? args({"--line-buffered"}) : args({}));
        program.write("first 8.8.8.8\n");
        EXPECT_EQ(program.readLines(1), "first 8.8.8.8 [美国 加利福尼亚州 谷歌]\n");
        // "third " has no line break yet, so only the second line may come out until "::1\n"
        // completes the third.
        program.write("second 1.1.1.1\nthird ");
        EXPECT_EQ(program.readLines(1), "second 1.1.1.1 [澳大利亚]\n");
        program.write("::1\n");
        EXPECT_EQ(program.readLines(1), "third ::1 [本机]\n");
        EXPECT_EQ(program.finish().status, 0);
    }
}

TEST_F(EndToEnd, FailsClearlyOnAMissingCutOrDamagedDataFile)
{
    // A data file that cannot be opened ends the program with status 2 and no output, and the
    // message names the file.
    auto r = run({kProgram, "--data", m_dir.file("missing.ipdb"), "8.8.8.8"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("missing.ipdb"), std::string::npos) << r.err;

    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> damaged = m_bytes;
    for (size_t i = 4; i < 40 && i < damaged.size(); ++i)
        damaged[i] = '#'; // the header's JSON
    const std::vector<Case> cases = {
        {"empty.ipdb", {}},
        {"cut.ipdb", std::vector<unsigned char>(m_bytes.begin(), m_bytes.begin() + long(m_bytes.size() / 2))},
        {"damaged.ipdb", damaged},
        {"text.db", {'h', 'e', 'l', 'l', 'o', '\n'}},
    };
    for (const Case& c : cases) {
        writeFile(m_dir.file(c.name), c.bytes);
        r = run({kProgram, "--data", m_dir.file(c.name), "8.8.8.8"});
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        // Every unusable file gets the same prefix naming the file, followed by the reason.
        EXPECT_TRUE(
            r.err.starts_with("zelvora-lookup: cannot use the data file " + m_dir.file(c.name) + ": "))
            << c.name << ": " << r.err;
    }
}

} // namespace
