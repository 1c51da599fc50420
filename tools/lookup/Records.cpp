// Zelvora2007 command-line lookup
// SPDX-License-Identifier: MIT

#include "Records.h"

#include <array>
#include <utility>

namespace zelvora::lookup {
namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

constexpr std::array<const char*, 14> kKeys
    = {"input",  "address", "first",    "last",  "zone1", "zone2",        "country",
       "region", "city",    "district", "owner", "isp",   "country_code", "continent_code"};

} // namespace

void appendZones(std::string& out, const server::Location& location)
{
    const std::string_view zone1 = trimmed(location.zone1);
    const std::string_view zone2 = trimmed(location.zone2);
    out += zone1;
    if (!zone1.empty() && !zone2.empty())
        out += ' ';
    out += zone2;
}

void appendCsvHeader(std::string& out)
{
    for (size_t i = 0; i < kKeys.size(); ++i) {
        if (i > 0)
            out += ',';
        out += kKeys[i];
    }
    out += "\r\n";
}

void appendCsvField(std::string& out, std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendJsonString(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendRecord(std::string& out, OutputFormat format, std::string_view input,
                  const server::NetAddress& address, const server::Location& location)
{
    const std::string addressText = address.text();
    const std::string first = location.first.text();
    const std::string last = location.last.text();
    const server::LocationFields& f = location.fields;
    const std::array<std::string_view, 14> values = {input,
                                                     addressText,
                                                     first,
                                                     last,
                                                     trimmed(location.zone1),
                                                     trimmed(location.zone2),
                                                     f.country,
                                                     f.region,
                                                     f.city,
                                                     f.district,
                                                     f.owner,
                                                     f.isp,
                                                     f.countryCode,
                                                     f.continentCode};
    if (format == OutputFormat::Csv) {
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                out += ',';
            appendCsvField(out, values[i]);
        }
        out += "\r\n";
        return;
    }
    out += '{';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        out += '"';
        out += kKeys[i];
        out += "\":";
        appendJsonString(out, values[i]);
    }
    out += "}\n";
}

} // namespace zelvora::lookup
