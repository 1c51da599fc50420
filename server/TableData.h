// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvora::server {

// The allocation table as it is imported, stored and loaded: ranges in
// address order, each naming its two zone texts by index.

struct TableRow
{
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t zone1 = 0; // country and province or municipality
    uint32_t zone2 = 0; // city, district, organisation or network operator
};

struct TableData
{
    int64_t dataVersion = 0; // Unix time the source data was built
    std::vector<std::string> zones; // distinct zone texts, UTF-8; zones[0] is the empty text
    std::vector<TableRow> rows; // row i has the ID i + 1
};

} // namespace zelvora::server
