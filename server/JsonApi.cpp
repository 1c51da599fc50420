// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#include "JsonApi.h"

#include "HttpRequest.h"
#include "Protocol.h"
#include "QueryService.h"
#include "common/Utf8.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace zelvora::server {
namespace {

// Builds the JSON API's replies by appending text to strings, with no JSON document in between.
// handle sends a path under kPrefix to one (GET or HEAD of a single address) or to bulk (a POST of
// many). Both parse addresses with parseAddress, look them up in the LookupTable and write members
// through the append helpers. Every failure goes through error, which writes the same error and
// message object, and every reply goes through json, which sets the status, content type and
// noStore. bulk reads its body with the ArrayOfStrings SAX handler or as lines, and both stop at
// JsonApi::kMaxEntries.
constexpr const char* kJsonType = "application/json; charset=utf-8";
// Shared by one and bulk, so a single lookup and a bulk entry give the same message for text that
// is no address; kNotFound is shared the same way for an address outside every range.
constexpr std::string_view kNotAddress = "不是IP地址";
constexpr std::string_view kNotFound = "数据中没有包含这个地址的IP段";

// plain marks the start of the run not yet copied, so each run of ordinary bytes goes out in one
// append. A byte that needs escaping first flushes the run before it. Bytes from 0x80 up pass
// unchanged, so UTF-8 text stays as it is.
void appendString(std::string& out, std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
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
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    // Copies the tail after the last escaped byte, or the whole text when nothing needed escaping.
    out.append(text, plain);
    out += '"';
}

// The address as text, dotted decimal for IPv4, RFC 5952 for IPv6 (lower
// case, no leading zeros, the longest run of two or more zero groups, the
// first of equal ones, as "::"), without the printf that inet_ntop uses.
void appendAddress(std::string& out, const NetAddress& address)
{
    if (address.isIPv4()) {
        appendIPv4(out, address.ipv4());
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    const auto& b = address.bytes();
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = uint16_t((b[size_t(2 * i)] << 8) | b[size_t(2 * i + 1)]);
    // For 2001:db8:0:0:1:0:0:1 the groups are 2001,db8,0,0,1,0,0,1. The run at group 2 (length 2)
    // beats bestLength 1, and the equal run at group 5 does not beat 2, so the text is
    // 2001:db8::1:0:0:1. A lone zero group never beats 1 and stays as 0.
    int bestStart = -1, bestLength = 1;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    // The longest text, eight groups of four digits with seven colons, is 39 characters.
    char text[48];
    size_t n = 0;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            text[n++] = ':';
            text[n++] = ':';
            // Jumps to the last group of the run; the loop's ++i then lands on the first group
            // after it.
            i += bestLength - 1;
            continue;
        }
        // No separator right after the "::", whose second colon already divides the groups.
        if (i > 0 && i != bestStart + bestLength)
            text[n++] = ':';
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int digit = (groups[i] >> shift) & 15;
            // Leading zero digits are dropped, but shift 0 always writes its digit, so a zero
            // group prints as 0.
            if (digit != 0 || started || shift == 0) {
                text[n++] = kHex[digit];
                started = true;
            }
        }
    }
    out.append(text, n);
}

// name is the member's name with its quotes and colon: "\"first\":".
void appendAddressMember(std::string& out, std::string_view name, const NetAddress& address)
{
    out += name;
    out += '"';
    appendAddress(out, address);
    out += '"';
}

// name is the member's name with its quotes and colon: "\"zone1\":".
void appendMember(std::string& out, std::string_view name, std::string_view value)
{
    out += name;
    appendString(out, value);
}

void appendNumber(std::string& out, int64_t value)
{
    // Any int64_t takes at most 20 characters with its sign, so 24 bytes is always enough for
    // to_chars.
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Every API reply, success or error, is built here with the JSON content type and noStore set.
Response json(int status, std::string body)
{
    Response response;
    response.status = status;
    response.contentType = kJsonType;
    response.body = std::move(body);
    response.noStore = true;
    return response;
}

// Writes {"error":CODE,"message":MESSAGE} and a newline, with both strings escaped by
// appendString.
Response error(int status, std::string_view code, std::string_view message)
{
    std::string body = "{";
    appendMember(body, "\"error\":", code);
    body += ',';
    appendMember(body, "\"message\":", message);
    body += "}\n";
    return json(status, std::move(body));
}

// An address as the API takes it: IPv4 in dotted decimal (zero-filled parts
// too, as the client writes them) or IPv6 in any form inet_pton reads.
std::optional<NetAddress> parseAddress(std::string_view text)
{
    // IPv4 is tried first. Only text holding a colon goes to NetAddress::parse, so a host name or
    // an empty entry ends in nullopt.
    if (const auto ipv4 = parseIPv4(text))
        return NetAddress::fromIPv4(*ipv4);
    if (text.find(':') != std::string_view::npos)
        return NetAddress::parse(text);
    return std::nullopt;
}

// Takes a JSON array of strings and nothing else, without building a
// document: no nesting to recurse into, and a count to stop at.
struct ArrayOfStrings : nlohmann::json_sax<nlohmann::json>
{
    std::vector<std::string> strings;
    // Array nesting level: 1 while inside the top-level array.
    int depth = 0;
    // Set once the top-level array closes, so a caller can tell a whole array from a body the
    // parse stopped in.
    bool done = false;
    // Set when the entry cap stops the parse, so that bulk answers 413 rather than 400.
    bool tooMany = false;

    // Returning false from any event makes sax_parse stop and return false. This rejects every
    // value except strings and the one array.
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return false; }
    bool key(string_t&) override { return false; }
    bool end_object() override { return false; }
    // Only the outermost array is taken: a nested one finds depth already 1 and stops the parse.
    bool start_array(std::size_t) override { return depth++ == 0 && !done; }
    bool end_array() override
    {
        done = true;
        return --depth == 0;
    }
    bool string(string_t& value) override
    {
        // A top-level string outside any array is refused.
        if (depth != 1)
            return false;
        // Checked before the push, so exactly kMaxEntries strings are taken and one more stops the
        // parse.
        if (strings.size() == JsonApi::kMaxEntries) {
            tooMany = true;
            return false;
        }
        strings.push_back(std::move(value));
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }
};

} // namespace

// Keeps only a reference, so the table must outlive this JsonApi.
JsonApi::JsonApi(const LookupTable& table)
    : m_table(table)
{
}

Response JsonApi::handle(const Request& request, std::string_view path) const
{
    // Paths under /api/ but not under /api/v1/ still get a JSON 404, because serves() claims all
    // of /api/.
    if (!path.starts_with(kPrefix))
        return error(404, "not_found", "没有这个接口");
    const std::string_view rest = path.substr(kPrefix.size());
    // Everything after ip/ is the segment, so /api/v1/ip/ with nothing after it reaches one with
    // an empty segment and gets 400.
    if (rest.starts_with("ip/")) {
        if (request.method != "GET" && request.method != "HEAD") {
            Response response = error(405, "method_not_allowed", "只接受 GET 和 HEAD 请求");
            // The 405 answer carries an Allow header naming the methods this endpoint takes.
            response.allow = "GET, HEAD";
            return response;
        }
        return one(request, rest.substr(3));
    }
    // Must match exactly: /api/v1/lookup/ falls through to the 404 below.
    if (rest == "lookup") {
        if (request.method != "POST") {
            Response response = error(405, "method_not_allowed", "只接受 POST 请求");
            response.allow = "POST";
            return response;
        }
        return bulk(request);
    }
    return error(404, "not_found", "没有这个接口");
}

// The members come in a fixed order: the queried address and its version (4 or 6 from isIPv4), the
// range's first and last addresses, both zones, then the record's text fields, each escaped.
void JsonApi::appendLocation(std::string& out, const NetAddress& address, const Location& l) const
{
    appendAddressMember(out, "\"address\":", address);
    out += ",\"version\":";
    out += address.isIPv4() ? '4' : '6';
    out += ',';
    appendAddressMember(out, "\"first\":", l.first);
    out += ',';
    appendAddressMember(out, "\"last\":", l.last);
    out += ',';
    appendMember(out, "\"zone1\":", l.zone1);
    out += ',';
    appendMember(out, "\"zone2\":", l.zone2);
    out += ',';
    appendMember(out, "\"country\":", l.fields.country);
    out += ',';
    appendMember(out, "\"region\":", l.fields.region);
    out += ',';
    appendMember(out, "\"city\":", l.fields.city);
    out += ',';
    appendMember(out, "\"district\":", l.fields.district);
    out += ',';
    appendMember(out, "\"owner\":", l.fields.owner);
    out += ',';
    appendMember(out, "\"isp\":", l.fields.isp);
    out += ',';
    appendMember(out, "\"country_code\":", l.fields.countryCode);
    out += ',';
    appendMember(out, "\"continent_code\":", l.fields.continentCode);
}

Response JsonApi::one(const Request&, std::string_view segment) const
{
    // The segment is percent-decoded first, so an IPv6 address sent with %3A for its colons still
    // parses.
    const std::string text = percentDecode(segment);
    const auto address = parseAddress(text);
    if (!address)
        return error(400, "bad_address", kNotAddress);
    // An address inside no range is a 404 with the not_found code, not an empty object.
    const auto location = m_table.find(*address);
    if (!location)
        return error(404, "not_found", kNotFound);
    std::string body = "{";
    appendLocation(body, *address, *location);
    // data_date is derived by dataDate from the same version number that data_version writes.
    body += ",\"data_version\":";
    appendNumber(body, m_table.dataVersion());
    body += ',';
    appendMember(body, "\"data_date\":", dataDate(m_table.dataVersion()));
    body += "}\n";
    return json(200, std::move(body));
}

Response JsonApi::bulk(const Request& request) const
{
    // Built once, on first use, from the two limits, so the message always states their values.
    static const std::string kTooLarge = "最多 " + std::to_string(kMaxEntries) + " 个地址、"
        + std::to_string(kMaxBulkBody >> 20) + " MiB 的请求体";
    // A body shorter than its Content-Length was not held whole, and is refused as too large, the
    // same as one over kMaxBulkBody.
    if (request.contentLength > request.body.size() || request.body.size() > kMaxBulkBody)
        return error(413, "too_large", kTooLarge);
    // UTF-8 is checked over the whole body before either format is parsed.
    if (!common::isValidUtf8(request.body))
        return error(400, "bad_encoding", "请求体不是 UTF-8 文本");

    std::vector<std::string_view> entries;
    // Owns the unescaped strings that entries point into in the JSON case, so it must outlive
    // entries. It is filled by one move before any view is taken, so no view is left dangling.
    std::vector<std::string> parsedStrings; // the JSON array's strings, unescaped
    if (isMediaType(request.contentType, "application/json")) {
        ArrayOfStrings handler;
        const bool parsed = nlohmann::json::sax_parse(request.body, &handler);
        // Checked before parsed, because hitting the cap also makes the parse fail.
        if (handler.tooMany)
            return error(413, "too_large", kTooLarge);
        // done stays false when no top-level array closed, for example with an empty body or a
        // bare number.
        if (!parsed || !handler.done)
            return error(400, "bad_json", "请求体不是由字符串组成的 JSON 数组");
        parsedStrings = std::move(handler.strings);
        entries.reserve(parsedStrings.size());
        for (const std::string& s : parsedStrings)
            entries.push_back(trimBlanks(s));
    } else {
        // Any other content type is read as lines split at \n, with a trailing \r removed. A final
        // newline adds no empty entry, since the loop ends once rest is empty. A blank line in the
        // middle is kept and answered bad_address.
        std::string_view rest = request.body;
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // Checked before the push: 100,000 lines pass and a 100,001st gives 413.
            if (entries.size() == kMaxEntries)
                return error(413, "too_large", kTooLarge);
            entries.push_back(trimBlanks(line));
        }
    }

    std::string body;
    // Reserves about 320 bytes per entry up front, so a large batch seldom regrows the string.
    body.reserve(entries.size() * 320 + 4);
    body += '[';
    // One object per entry, in input order, echoing the trimmed input and then either the location
    // or an error code and message. A bad entry never fails the request, so the status stays 200.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            body += ",\n";
        body += '{';
        appendMember(body, "\"input\":", entries[i]);
        body += ',';
        const auto address = parseAddress(entries[i]);
        if (!address) {
            appendMember(body, "\"error\":", "bad_address");
            body += ',';
            appendMember(body, "\"message\":", kNotAddress);
        } else if (const auto location = m_table.find(*address)) {
            appendLocation(body, *address, *location);
        } else {
            appendMember(body, "\"error\":", "not_found");
            body += ',';
            appendMember(body, "\"message\":", kNotFound);
        }
        body += '}';
    }
    body += "]\n";
    Response response = json(200, std::move(body));
    // The array has no data_version member, so the version goes out in an X-Data-Version header
    // instead.
    response.headers = "X-Data-Version: " + std::to_string(m_table.dataVersion()) + "\r\n";
    return response;
}

} // namespace zelvora::server
