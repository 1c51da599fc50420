// Zelvora2007 - address data
// SPDX-License-Identifier: MIT
// A lookup's record as JSON and as CSV, the one form that the server's JSON API and zelvora-lookup share.
#pragma once

#include "Locator.h"

#include <array>
#include <string>
#include <string_view>

namespace zelvora::server {

// The record's JSON keys in the order they are written; the CSV columns are "input" and these.
inline constexpr std::array<std::string_view, 14> kRecordKeys
    = {"address", "version", "first",    "last",  "zone1", "zone2",        "country",
       "region",  "city",    "district", "owner", "isp",   "country_code", "continent_code"};

// A JSON string with its quotes: '"', '\' and U+0000 to U+001F escaped (\n, \r and \t in their short
// forms), everything else as it is, and each byte that is no part of well-formed UTF-8 as U+FFFD so
// that the text stays JSON.
void appendJsonString(std::string& out, std::string_view text);

// A CSV field as RFC 4180 has it: quoted when it holds a comma, a quote, CR or LF, its quotes doubled.
void appendCsvField(std::string& out, std::string_view text);

// The members of an address's record, "address" to "continent_code", without braces: the texts as the
// table has them, the addresses in the form of appendAddress(), "version" the number 4 or 6.
void appendRecordMembers(std::string& out, const NetAddress& address, const Location& location);

// {"input":...,members}: an object of the bulk reply and a line of zelvora-lookup --json, without a
// line break. `input` is the address as it was given.
void appendJsonRecord(std::string& out, std::string_view input, const NetAddress& address,
                      const Location& location);

// The CSV header line, "input" and the keys, with its CRLF.
void appendCsvHeader(std::string& out);

// The CSV line of the same record, with its CRLF.
void appendCsvRecord(std::string& out, std::string_view input, const NetAddress& address,
                     const Location& location);

} // namespace zelvora::server
