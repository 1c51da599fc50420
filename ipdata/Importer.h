// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include "Ipdb.h"
#include "TableData.h"

#include <functional>
#include <string>
#include <vector>

namespace zelvora::server {

struct ZoneTexts
{
    std::string zone1;
    std::string zone2;
};

// Zone1 joins country and province or municipality, zone2 city, district,
// organisation and network operator, each without empty parts and without a
// part that came before (a municipality is also its own city).
ZoneTexts composeZones(const std::vector<std::string>& fieldNames, const std::vector<std::string>& fields);

TableData composeTable(const IpdbTable& ipdb);

struct ImportSummary
{
    size_t rows = 0; // IPv4 ranges
    size_t rows6 = 0; // IPv6 ranges
    size_t records = 0;
    size_t zones = 0;
    int64_t dataVersion = 0;
};

// Puts the complete new database `fresh` in place of the one at `dbPath` by
// calling `rename`; for whoever keeps more than the table in the file, to
// carry it over from the old one.
using PutInPlace = std::function<void(const std::string& fresh, const std::string& dbPath,
                                      const std::function<void()>& rename)>;

// Reads the ipdb file and writes the database at dbPath through a new file
// that replaces the old one only when complete, so that a failure leaves an
// existing database as it was. Throws with a message for the user.
ImportSummary importIpdb(const std::string& ipdbPath, const std::string& dbPath,
                         const std::function<void(const std::string&)>& progress,
                         const PutInPlace& putInPlace = {});

} // namespace zelvora::server
