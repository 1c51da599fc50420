// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

// Writes a small ipdb file for the tests that run whole servers from a script.

#include "../IpdbBuilder.h"

#include <cstdio>

using namespace zelvora::server::test;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: zelvora_small_ipdb OUT.ipdb\n", stderr);
        return 2;
    }
    IpdbBuilder builder;
    builder.add("1.2.3.0/24", record("中国", "北京", "北京", "", "", "电信"));
    builder.add("8.8.8.0/24", record("美国", "加利福尼亚州", "圣克拉拉", "山景城", "", "谷歌公司DNS服务器"));
    builder.add("203.0.113.0/24", record("保留地址", "", "", "", "", "文档用"));
    builder.add6("2001:4860::/32", record("美国", "", "", "", "", "谷歌公司"));
    const std::vector<unsigned char> bytes = builder.bytes();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
