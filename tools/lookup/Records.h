// Zelvora2007 command-line lookup
// SPDX-License-Identifier: MIT

#pragma once

#include "Locator.h"

#include <string>
#include <string_view>

namespace zelvora::lookup {

enum class OutputFormat
{
    Text,
    Csv,
    Json
};

// "zone1 zone2", each trimmed of spaces, one space between them only when
// both have text.
void appendZones(std::string& out, const server::Location& location);

// The header line of the CSV output, with its line break.
void appendCsvHeader(std::string& out);

// One record of the CSV or JSON output for an address found, with its line
// break. `input` is the address as it was given; the keys and columns are the
// server's API object's, after "input".
void appendRecord(std::string& out, OutputFormat format, std::string_view input,
                  const server::NetAddress& address, const server::Location& location);

// RFC 4180: quoted when it holds a comma, quote, CR or LF, quotes doubled.
void appendCsvField(std::string& out, std::string_view text);
// A JSON string, quotes included. Bytes from 0x80 pass through as they are.
void appendJsonString(std::string& out, std::string_view text);

} // namespace zelvora::lookup
