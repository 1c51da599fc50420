// Zelvora2007 - fuzzing
// SPDX-License-Identifier: MIT

#pragma once

#include "TableData.h"

#include <array>
#include <cstdint>
#include <utility>

namespace zelvora::server::fuzz {

// 120 ranges over the whole IPv4 space with zone texts of every kind the
// search meets: Chinese, Latin in both cases, quotes, "%" and a few places
// that share a zone; row i has place i % 7, and one range is left out. Twelve
// IPv6 ranges in 2000::/8 with gaps between them.
inline TableData sampleTable()
{
    TableData table;
    table.dataVersion = 1789565555;
    table.zones = {"",
                   "中国 北京",
                   "电信",
                   "中国 上海",
                   "联通",
                   "美国 加利福尼亚州",
                   "Google LLC",
                   "a'b 公司",
                   "测试",
                   "' OR 1=1 -- 100% net_work;",
                   "北京市海淀区"};
    const std::pair<uint32_t, uint32_t> places[] = {{1, 2}, {3, 4}, {5, 6}, {1, 7}, {0, 0}, {8, 9}, {10, 2}};
    constexpr uint64_t kRows = 120;
    for (uint64_t i = 0; i < kRows; ++i) {
        if (i == 60)
            continue;
        const auto first = uint32_t((i << 32) / kRows);
        const auto last = uint32_t(((i + 1) << 32) / kRows - 1);
        table.rows.push_back({first, last, places[i % 7].first, places[i % 7].second, uint32_t(i % 3)});
    }
    // Records whose fields need escaping in JSON, and a few IPv6 ranges.
    table.records = {{"中国", "北京", "北京", "", "", "电信", "CN", "AS"},
                     {"a\"b\\c", "\x01\t\n", "", "", "", "", "", ""},
                     {"美国", "", "", "", "谷歌", "' OR 1=1 -- 100%", "US", "NA"}};
    std::array<uint8_t, 16> first {};
    for (uint32_t i = 0; i < 12; ++i) {
        first[0] = 0x20;
        first[1] = uint8_t(i * 16);
        std::array<uint8_t, 16> last = first;
        last[1] = uint8_t(i * 16 + 7);
        for (size_t b = 2; b < 16; ++b)
            last[b] = 0xFF;
        table.rows6.push_back(
            {first, last, places[i % 7].first, places[i % 7].second, i % 4 == 3 ? kNoRecord : i % 3});
    }
    return table;
}

} // namespace zelvora::server::fuzz
