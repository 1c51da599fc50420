// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "RecordWriter.h"

#include "common/Utf8.h"

namespace zelvora::server {
namespace {

struct Value
{
    enum Kind
    {
        Address,
        Number,
        Text
    } kind;
    const NetAddress* address = nullptr;
    std::string_view text = {};
};

// The record's values in the order of kRecordKeys.
std::array<Value, kRecordKeys.size()> recordValues(const NetAddress& address, const Location& location)
{
    const LocationFields& f = location.fields;
    // This order must match kRecordKeys, since appendRecordMembers pairs values[i] with
    // kRecordKeys[i] and the CSV columns follow the header. "version" is a Number so that JSON
    // writes it unquoted.
    return {{{Value::Address, &address},
             {Value::Number, nullptr, address.isIPv4() ? "4" : "6"},
             {Value::Address, &location.first},
             {Value::Address, &location.last},
             {Value::Text, nullptr, location.zone1},
             {Value::Text, nullptr, location.zone2},
             {Value::Text, nullptr, f.country},
             {Value::Text, nullptr, f.region},
             {Value::Text, nullptr, f.city},
             {Value::Text, nullptr, f.district},
             {Value::Text, nullptr, f.owner},
             {Value::Text, nullptr, f.isp},
             {Value::Text, nullptr, f.countryCode},
             {Value::Text, nullptr, f.continentCode}}};
}

} // namespace

void appendJsonString(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // `plain` marks the start of the run of bytes not yet copied to `out`. Bytes that need no
    // escape are only stepped over, and each run is appended in one call when an escape or the end
    // of the text comes.
    size_t plain = 0;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence is skipped whole. A byte that starts no valid sequence
        // falls through and is replaced alone, and the scan resumes at the byte after it.
        if (c >= 0x80) {
            const common::Utf8Char read = common::readUtf8(text, i);
            if (read.valid) {
                i += read.length;
                continue;
            }
        }
        // Flush the pending run, then step past the byte being escaped so that the next run starts
        // after it.
        out.append(text, plain, i - plain);
        plain = ++i;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c >= 0x80) {
                out += "\xEF\xBF\xBD"; // U+FFFD
            } else {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
    }
    out.append(text, plain);
    out += '"';
}

void appendCsvField(std::string& out, std::string_view text)
{
    // A text without a comma, a quote, CR or LF goes out bare, so the common case copies once.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        // Each quote is doubled inside the quotes: a"b becomes "a""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendRecordMembers(std::string& out, const NetAddress& address, const Location& location)
{
    const auto values = recordValues(address, location);
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        out += '"';
        out += kRecordKeys[i];
        out += "\":";
        const Value& value = values[i];
        // Addresses are written between quotes, Number values bare, and texts through the JSON
        // escaping.
        switch (value.kind) {
        case Value::Address:
            out += '"';
            appendAddress(out, *value.address);
            out += '"';
            break;
        case Value::Number:
            out += value.text;
            break;
        case Value::Text:
            appendJsonString(out, value.text);
            break;
        }
    }
}

void appendJsonRecord(std::string& out, std::string_view input, const NetAddress& address,
                      const Location& location)
{
    out += "{\"input\":";
    appendJsonString(out, input);
    out += ',';
    appendRecordMembers(out, address, location);
    out += '}';
}

void appendCsvHeader(std::string& out)
{
    out += "input";
    for (std::string_view key : kRecordKeys) {
        out += ',';
        out += key;
    }
    out += "\r\n";
}

void appendCsvRecord(std::string& out, std::string_view input, const NetAddress& address,
                     const Location& location)
{
    appendCsvField(out, input);
    // These are the same values as the JSON, in the header's order. Addresses are written as
    // appendAddress gives them, and the version and texts go through the CSV quoting.
    for (const Value& value : recordValues(address, location)) {
        out += ',';
        if (value.kind == Value::Address)
            appendAddress(out, *value.address);
        else
            appendCsvField(out, value.text);
    }
    out += "\r\n";
}

} // namespace zelvora::server
