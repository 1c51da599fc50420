// Zelvora2007 - command-line lookup
// SPDX-License-Identifier: MIT

#include "Records.h"

#include "RecordWriter.h"

namespace zelvora::lookup {
namespace {

// Removes only ASCII spaces from both ends; tabs and other whitespace stay. The result views the
// caller's string, so it lives only as long as that string.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

void appendZones(std::string& out, const server::Location& location)
{
    const std::string_view zone1 = trimmed(location.zone1);
    const std::string_view zone2 = trimmed(location.zone2);
    out += zone1;
    // The separator goes in only when both trimmed zones have text, so zones "  A " and "" give
    // "A" with no stray space.
    if (!zone1.empty() && !zone2.empty())
        out += ' ';
    out += zone2;
}

void appendRecord(std::string& out, OutputFormat format, std::string_view input,
                  const server::NetAddress& address, const server::Location& location)
{
    // The CSV path adds no line break of its own here, while any other format, Text included,
    // takes the JSON path and gets '\n' appended.
    if (format == OutputFormat::Csv) {
        server::appendCsvRecord(out, input, address, location);
        return;
    }
    server::appendJsonRecord(out, input, address, location);
    out += '\n';
}

} // namespace zelvora::lookup
