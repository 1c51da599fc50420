// Zelvora2007 - command-line lookup tests
// SPDX-License-Identifier: MIT

// The command line in process, over a fake table: operands, formats, data
// file choice and exit statuses.

#include "FakeTable.h"
#include "LookupProgram.h"
#include "TestDir.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace zelvora::lookup;
using zelvora::server::test::TestDir;

namespace {

struct Result
{
    int status = -1;
    std::string out;
    std::string err;
    std::string opened; // the data path the table was opened from
};

std::string contents(FILE* file)
{
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

class ProgramTest : public ::testing::Test
{
protected:
    ProgramTest() { zelvora::server::test::writeFile(m_data, {'x'}); }

    // `dataVariable` is $ZELVORA_DATA: the fake data file unless given.
    Result run(std::vector<std::string> args, const std::string& input = "",
               std::optional<std::string> dataVariable = std::nullopt)
    {
        Result result;
        FILE* in = std::tmpfile();
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        std::fwrite(input.data(), 1, input.size(), in);
        std::rewind(in);
        ProgramEnvironment env;
        env.openTable
            = [&](const std::string& path,
                  const zelvora::server::Locator::OpenOptions&) -> std::unique_ptr<zelvora::server::Locator> {
            result.opened = path;
            if (failOpen)
                throw std::runtime_error("the file is damaged");
            return std::make_unique<test::FakeTable>(test::sampleRanges());
        };
        env.input = fileno(in);
        env.output = fileno(out);
        env.errors = fileno(err);
        env.dataVariable = dataVariable.value_or(m_data);
        env.installedData = installedData;
        env.version = "1.1.0.5";
        result.status = runLookup(args, env);
        std::fclose(in);
        result.out = contents(out);
        result.err = contents(err);
        return result;
    }

    TestDir m_dir;
    const std::string m_data = m_dir.file("table.ipdb");
    bool failOpen = false;
    std::string installedData;
};

TEST_F(ProgramTest, PrintsALinePerAddressAndTellsWhatItCouldNotFind)
{
    const Result r = run({"8.8.8.8", "999.1.1.1", "2001:db8::1", "9.9.9.9", "::1", "1.2.3.4"});
    EXPECT_EQ(r.status, kExitNotFound);
    EXPECT_EQ(r.out,
              "8.8.8.8 [美国 加利福尼亚州 谷歌公司DNS服务器]\n"
              "2001:db8::1 [文档 示例, \"网络\"]\n"
              "::1 [本机]\n"
              "1.2.3.4 [澳大利亚]\n");
    EXPECT_EQ(r.err,
              "zelvora-lookup: 999.1.1.1: not an IP address, nor a file\n"
              "zelvora-lookup: 9.9.9.9: in no range of the data\n");

    EXPECT_EQ(run({"8.8.8.8"}).status, kExitOk);
}

TEST_F(ProgramTest, AnnotatesStandardInputFilesAndDashInOrder)
{
    const std::string file = m_dir.file("1.2.3.4"); // a file whose name reads as an address
    zelvora::server::test::writeFile(file, {'a', ' ', '8', '.', '8', '.', '8', '.', '8', '\n'});

    Result r = run({}, "x 1.2.3.4 y\n");
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.out, "x 1.2.3.4 [澳大利亚] y\n");

    r = run({"8.8.8.8", "-f", file, "-", "::1"}, "stdin 2001:db8::5");
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out,
              "8.8.8.8 [美国 加利福尼亚州 谷歌公司DNS服务器]\n"
              "a 8.8.8.8 [美国 加利福尼亚州 谷歌公司DNS服务器]\n"
              "stdin 2001:db8::5 [文档 示例, \"网络\"]"
              "::1 [本机]\n");

    r = run({m_dir.file("missing.log"), m_dir.file("")}, "");
    EXPECT_EQ(r.status, kExitNotFound);
    EXPECT_NE(r.err.find("missing.log: not an IP address, nor a file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;
}

TEST_F(ProgramTest, WritesCsvWithOneHeaderAndJsonLines)
{
    Result r = run({"--csv", "8.8.8.8", "-", "9.9.9.9"}, "log 2001:db8::1 and 1.2.3.4\n");
    EXPECT_EQ(r.status, kExitNotFound);
    EXPECT_EQ(
        r.out,
        "input,address,version,first,last,zone1,zone2,country,region,city,district,owner,isp,country_code,"
        "continent_code\r\n"
        "8.8.8.8,8.8.8.8,4,8.8.8.0,8.8.8.255,美国 加利福尼亚州,谷歌公司DNS服务器,美国,,,,,,US,\r\n"
        "2001:db8::1,2001:db8::1,6,2001:db8::,2001:db8:ffff:ffff:ffff:ffff:ffff:ffff,文档,"
        "\"示例, \"\"网络\"\"\",,,,,,,,\r\n"
        "1.2.3.4,1.2.3.4,4,1.0.0.0,1.255.255.255,澳大利亚,,澳大利亚,,,,,,AU,\r\n");

    r = run({"--json", "0008.8.8.8", "008.008.008.008"});
    EXPECT_EQ(r.status, kExitNotFound);
    EXPECT_EQ(
        r.out,
        R"({"input":"008.008.008.008","address":"8.8.8.8","version":4,"first":"8.8.8.0","last":"8.8.8.255",)"
        R"("zone1":"美国 加利福尼亚州","zone2":"谷歌公司DNS服务器","country":"美国","region":"",)"
        R"("city":"","district":"","owner":"","isp":"","country_code":"US","continent_code":""})"
        "\n");
}

TEST_F(ProgramTest, ChoosesTheDataFileAndFailsClearlyWithoutOne)
{
    EXPECT_EQ(run({"8.8.8.8"}).opened, m_data);
    const std::string other = m_dir.file("other.db");
    zelvora::server::test::writeFile(other, {'x'});
    EXPECT_EQ(run({"--data", other, "8.8.8.8"}).opened, other);
    EXPECT_EQ(run({"--db=" + other, "8.8.8.8"}).opened, other);

    Result r = run({"--data", m_dir.file("none.ipdb"), "8.8.8.8"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no data file " + m_dir.file("none.ipdb")), std::string::npos) << r.err;

    failOpen = true;
    r = run({"8.8.8.8"});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "zelvora-lookup: cannot use the data file " + m_data + ": the file is damaged\n");
}

TEST_F(ProgramTest, PrefersTheImportedDatabaseInTheCurrentFolder)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::create_directory(m_dir.file("data"));
    std::filesystem::current_path(m_dir.file(""));
    zelvora::server::test::writeFile("data/qqwry.ipdb", {'x'});
    EXPECT_EQ(run({"8.8.8.8"}, "", "").opened, "data/qqwry.ipdb");
    zelvora::server::test::writeFile("data/zelvora.db", {'x'});
    EXPECT_EQ(run({"8.8.8.8"}, "", "").opened, "data/zelvora.db");
    EXPECT_EQ(run({"8.8.8.8"}, "", m_data).opened, m_data);
    std::filesystem::current_path(previous);
}

TEST_F(ProgramTest, FallsBackToTheInstalledDataOnlyWithoutDataInTheCurrentFolder)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::create_directory(m_dir.file("data"));
    std::filesystem::current_path(m_dir.file(""));
    installedData = m_dir.file("installed.ipdb");
    // Not there: the error names the usual file, not the installed one.
    Result r = run({"8.8.8.8"}, "", "");
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(r.err.find("no data file data/qqwry.ipdb"), std::string::npos) << r.err;
    zelvora::server::test::writeFile(installedData, {'x'});
    EXPECT_EQ(run({"8.8.8.8"}, "", "").opened, installedData);
    zelvora::server::test::writeFile("data/qqwry.ipdb", {'x'});
    EXPECT_EQ(run({"8.8.8.8"}, "", "").opened, "data/qqwry.ipdb");
    EXPECT_EQ(run({"8.8.8.8"}, "", m_data).opened, m_data);
    std::filesystem::current_path(previous);
}

TEST_F(ProgramTest, AnswersHelpVersionAndBadUsage)
{
    Result r = run({"--help"});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_TRUE(r.out.starts_with("Usage: zelvora-lookup")) << r.out;
    EXPECT_EQ(r.opened, ""); // help needs no data

    r = run({"--version"});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(r.out,
              "zelvora-lookup 1.1.0.5\ndata: 2026-09-16 (" + m_data + ", 2 IPv4 ranges, 2 IPv6 ranges)\n");

    for (const auto& args :
         std::vector<std::vector<std::string>> {{"--bogus"}, {"--data"}, {"8.8.8.8", "-f"}}) {
        r = run(args);
        EXPECT_EQ(r.status, kExitFailure) << args[0];
        EXPECT_NE(r.err.find("see --help"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
