// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvora::server {

// The allocation table as it is imported, stored and loaded: ranges in
// address order, each naming its two zone texts and its record by index.

constexpr uint32_t kNoRecord = UINT32_MAX;

struct TableRow
{
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t zone1 = 0; // country and province or municipality
    uint32_t zone2 = 0; // city, district, organisation or network operator
    uint32_t record = kNoRecord; // index into TableData::records; kNoRecord: no fields known
};

struct TableRow6
{
    std::array<uint8_t, 16> first {}; // network byte order
    std::array<uint8_t, 16> last {};
    uint32_t zone1 = 0;
    uint32_t zone2 = 0;
    uint32_t record = kNoRecord;
};

// The fields of a record in this order, UTF-8, empty when the data has none.
enum RecordField : size_t
{
    kCountry,
    kRegion,
    kCity,
    kDistrict,
    kOwner,
    kIsp,
    kCountryCode,
    kContinentCode,
    kRecordFieldCount
};
using RecordFields = std::array<std::string, kRecordFieldCount>;
// The data file's names of the fields, in the order above.
constexpr std::array<const char*, kRecordFieldCount> kRecordFieldNames
    = {"country_name", "region_name", "city_name",    "district_name",
       "owner_domain", "isp_domain",  "country_code", "continent_code"};

struct TableData
{
    int64_t dataVersion = 0; // Unix time the source data was built
    std::vector<std::string> zones; // distinct zone texts, UTF-8; zones[0] is the empty text
    std::vector<TableRow> rows; // row i has the ID i + 1
    std::vector<RecordFields> records; // distinct records
    std::vector<TableRow6> rows6; // IPv6 ranges in address order, IPv4 space left out
};

} // namespace zelvora::server
