// Zelvora2007 - command-line lookup tests
// SPDX-License-Identifier: MIT

// zelvora-lookup on the real data: the data file and the database imported
// from it by the CTest fixture server_import_real_data answer alike.

#include "Spawn.h"

#include <cstdlib>
#include <gtest/gtest.h>

using zelvora::lookup::test::run;

namespace {

std::string fromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

TEST(RealData, TheDataFileAndTheImportedDatabaseAnswerAlike)
{
    const std::string ipdb = fromEnvironment("ZELVORA_SOURCE_DIR") + "/data/qqwry.ipdb";
    const std::string db = fromEnvironment("ZELVORA_BINARY_DIR") + "/data/zelvora.db";
    const std::string log = "8.8.8.8 - - [16/Sep/2026:08:00:00 +0800] \"GET / HTTP/1.1\" 200 5\n"
                            "2001:4860:4860::8888 240e::1 ::ffff:1.2.3.4 114.114.114.114\n";
    const std::string expected
        = "8.8.8.8 [美国 加利福尼亚州 圣克拉拉 山景城 谷歌公司DNS服务器] - - [16/Sep/2026:08:00:00 +0800] "
          "\"GET / HTTP/1.1\" 200 5\n";
    std::string first;
    for (const std::string& data : {ipdb, db}) {
        SCOPED_TRACE(data);
        const auto r = run({ZELVORA_LOOKUP_EXE, "--data", data, "--version", "-"}, log);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("data: 2026-09-16 (" + data + ", 1571170 IPv4 ranges, "), std::string::npos)
            << r.out;
        const auto a = run({ZELVORA_LOOKUP_EXE, "--data", data}, log);
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_TRUE(a.out.starts_with(expected)) << a.out;
        EXPECT_NE(a.out.find("240e::1 [中国"), std::string::npos) << a.out;
        EXPECT_NE(a.out.find("2001:4860:4860::8888 [美国"), std::string::npos) << a.out;
        if (first.empty())
            first = a.out;
        else
            EXPECT_EQ(a.out, first);
    }
}

} // namespace
