// Zelvora2007 - command-line lookup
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

// One record of the CSV or JSON output for an address found, with its line
// break: the server's, the JSON line byte for byte an object of its bulk
// reply. `input` is the address as it was given.
void appendRecord(std::string& out, OutputFormat format, std::string_view input,
                  const server::NetAddress& address, const server::Location& location);

} // namespace zelvora::lookup
