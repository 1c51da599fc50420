// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "JsonApi.h"

#include "DataVersion.h"
#include "HttpRequest.h"
#include "NetAddress.h"
#include "Protocol.h"
#include "RecordWriter.h"
#include "common/Numbers.h"
#include "common/Utf8.h"

#include <nlohmann/json.hpp>

namespace zelvora::server {
namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr std::string_view kNotAddress = "不是IP地址";
constexpr std::string_view kNotFound = "数据中没有包含这个地址的IP段";

// name is the member's name with its quotes and colon: "\"zone1\":".
void appendMember(std::string& out, std::string_view name, std::string_view value)
{
    out += name;
    appendJsonString(out, value);
}

Response json(int status, std::string body)
{
    Response response;
    response.status = status;
    response.contentType = kJsonType;
    response.body = std::move(body);
    response.noStore = true;
    return response;
}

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
    if (const auto ipv4 = parseIPv4(text))
        return NetAddress::fromIPv4(*ipv4);
    if (text.find(':') != std::string_view::npos)
        return NetAddress::parse(text);
    return std::nullopt;
}

// Checks that a body is a JSON array of strings and nothing else, without
// building a document: no nesting to recurse into, and a count to stop at.
struct ArrayOfStrings : nlohmann::json_sax<nlohmann::json>
{
    size_t strings = 0;
    int depth = 0;
    bool done = false;
    bool tooMany = false;

    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return false; }
    bool key(string_t&) override { return false; }
    bool end_object() override { return false; }
    bool start_array(std::size_t) override { return depth++ == 0 && !done; }
    bool end_array() override
    {
        done = true;
        return --depth == 0;
    }
    bool string(string_t&) override
    {
        if (depth != 1)
            return false;
        if (strings == JsonApi::kMaxEntries) {
            tooMany = true;
            return false;
        }
        ++strings;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }
};

// Four digits that the JSON parser has checked.
unsigned hexValue(std::string_view digits)
{
    unsigned value = 0;
    for (char c : digits)
        value = value * 16 + unsigned(common::hexDigitValue(c));
    return value;
}

void appendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | code >> 18);
        out += char(0x80 | (code >> 12 & 0x3F));
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The entries of a bulk body one after another, read from the body itself
// as the reply is made, so that they cost no memory of their own. A JSON body
// has passed ArrayOfStrings: only the strings' bounds and escapes are left to
// read, and nothing outside the strings holds a quote.
class BulkEntries
{
public:
    BulkEntries(std::string_view body, bool json)
        : m_rest(body)
        , m_json(json)
    {
    }

    // The next entry, trimmed, valid until the next call; false at the end.
    bool next(std::string_view& entry)
    {
        if (m_json) {
            if (!nextString())
                return false;
            entry = trimBlanks(m_string);
            return true;
        }
        if (m_rest.empty())
            return false;
        const size_t end = m_rest.find('\n');
        std::string_view line = m_rest.substr(0, end);
        m_rest = end == std::string_view::npos ? std::string_view() : m_rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        entry = trimBlanks(line);
        return true;
    }

    // The entries of a body of lines, counting no further than `most` + 1.
    static size_t countLines(std::string_view body, size_t most)
    {
        BulkEntries entries(body, false);
        size_t count = 0;
        for (std::string_view entry; count <= most && entries.next(entry);)
            ++count;
        return count;
    }

private:
    bool nextString()
    {
        const size_t quote = m_rest.find('"');
        if (quote == std::string_view::npos)
            return false;
        m_rest.remove_prefix(quote + 1);
        m_string.clear();
        for (;;) {
            // Checked JSON has none of these cut short; the bounds are kept all the same.
            const size_t stop = m_rest.find_first_of("\"\\");
            if (stop == std::string_view::npos)
                return false;
            m_string.append(m_rest, 0, stop);
            m_rest.remove_prefix(stop);
            if (m_rest.front() == '"')
                break;
            if (m_rest.size() < 2)
                return false;
            const char escaped = m_rest[1];
            m_rest.remove_prefix(2);
            switch (escaped) {
            case 'b':
                m_string += '\b';
                break;
            case 'f':
                m_string += '\f';
                break;
            case 'n':
                m_string += '\n';
                break;
            case 'r':
                m_string += '\r';
                break;
            case 't':
                m_string += '\t';
                break;
            case 'u': {
                if (m_rest.size() < 4)
                    return false;
                unsigned code = hexValue(m_rest.substr(0, 4));
                m_rest.remove_prefix(4);
                if (code >= 0xD800 && code < 0xDC00) {
                    if (m_rest.size() < 6)
                        return false;
                    // A high surrogate: the validation saw its low half follow.
                    code = 0x10000 + ((code - 0xD800) << 10) + (hexValue(m_rest.substr(2, 4)) - 0xDC00);
                    m_rest.remove_prefix(6);
                }
                appendUtf8(m_string, code);
                break;
            }
            default: // the quote, the backslash and the slash stand for themselves
                m_string += escaped;
            }
        }
        m_rest.remove_prefix(1);
        return true;
    }

    std::string_view m_rest;
    const bool m_json;
    std::string m_string; // the JSON string read last, unescaped
};

} // namespace

JsonApi::JsonApi(const Locator& table)
    : m_table(table)
{
}

Response JsonApi::notFound()
{
    return error(404, "not_found", "没有这个接口");
}

Response JsonApi::wrongMethod(std::string_view allow)
{
    // "只接受 GET 和 HEAD 请求", "只接受 POST 请求"
    std::string methods(allow);
    for (size_t comma; (comma = methods.find(", ")) != std::string::npos;)
        methods.replace(comma, 2, " 和 ");
    Response response = error(405, "method_not_allowed", "只接受 " + methods + " 请求");
    response.allow = allow;
    return response;
}

Response JsonApi::one(std::string_view segment) const
{
    const std::string text = percentDecode(segment);
    const auto address = parseAddress(text);
    if (!address)
        return error(400, "bad_address", kNotAddress);
    const auto location = m_table.find(*address);
    if (!location)
        return error(404, "not_found", kNotFound);
    std::string body = "{";
    appendRecordMembers(body, *address, *location);
    body += ",\"data_version\":";
    common::appendNumber(body, m_table.dataVersion());
    body += ',';
    appendMember(body, "\"data_date\":", dataDate(m_table.dataVersion()));
    body += "}\n";
    return json(200, std::move(body));
}

// The reply to a bulk lookup, made a piece at a time from the entries.
class JsonApi::BulkReply : public BodySource
{
public:
    BulkReply(const JsonApi& api, std::string_view body, bool json)
        : m_api(api)
        , m_entries(body, json)
    {
    }

    void next(std::string& out) override
    {
        const size_t start = out.size();
        if (m_index == 0 && !m_ended)
            out += '[';
        std::string_view entry;
        while (out.size() - start < kPiece) {
            if (!m_entries.next(entry)) {
                if (!m_ended)
                    out += "]\n";
                m_ended = true;
                return;
            }
            if (m_index++ > 0)
                out += ",\n";
            m_api.appendEntry(out, entry);
        }
    }

    // The reply's length, made once to be counted.
    size_t size()
    {
        size_t total = 0;
        std::string piece;
        while (!m_ended) {
            piece.clear();
            next(piece);
            total += piece.size();
        }
        return total;
    }

private:
    const JsonApi& m_api;
    BulkEntries m_entries;
    size_t m_index = 0;
    bool m_ended = false;
};

void JsonApi::appendEntry(std::string& out, std::string_view entry) const
{
    const auto address = parseAddress(entry);
    const auto location = address ? m_table.find(*address) : std::nullopt;
    if (location) {
        appendJsonRecord(out, entry, *address, *location);
        return;
    }
    out += '{';
    appendMember(out, "\"input\":", entry);
    out += ',';
    appendMember(out, "\"error\":", address ? "not_found" : "bad_address");
    out += ',';
    appendMember(out, "\"message\":", address ? kNotFound : kNotAddress);
    out += '}';
}

Response JsonApi::bulk(const Request& request) const
{
    static const std::string kTooLarge = "最多 " + std::to_string(kMaxEntries) + " 个地址、"
        + std::to_string(kMaxBulkBody >> 20) + " MiB 的请求体";
    if (request.contentLength > request.body.size() || request.body.size() > kMaxBulkBody)
        return error(413, "too_large", kTooLarge);
    if (!common::isValidUtf8(request.body))
        return error(400, "bad_encoding", "请求体不是 UTF-8 文本");

    const bool isJson = isMediaType(request.contentType, "application/json");
    // The JSON parser takes a NUL byte for the end of its input: the array
    // it checked ends before one, and nothing after it is read.
    const std::string_view body = isJson ? request.body.substr(0, request.body.find('\0')) : request.body;
    if (isJson) {
        ArrayOfStrings handler;
        const bool parsed = nlohmann::json::sax_parse(request.body, &handler);
        if (handler.tooMany)
            return error(413, "too_large", kTooLarge);
        if (!parsed || !handler.done)
            return error(400, "bad_json", "请求体不是由字符串组成的 JSON 数组");
    } else if (BulkEntries::countLines(request.body, kMaxEntries) > kMaxEntries) {
        return error(413, "too_large", kTooLarge);
    }

    // Made twice, once to count for Content-Length and once as it is sent,
    // so that a reply many times the size of the body is never held whole.
    Response response = json(200, {});
    response.sourceSize = BulkReply(*this, body, isJson).size();
    response.source = std::make_shared<BulkReply>(*this, body, isJson);
    response.headers = "X-Data-Version: " + std::to_string(m_table.dataVersion()) + "\r\n";
    return response;
}

Response JsonApi::errorReply(int status, std::string_view code, std::string_view message)
{
    return error(status, code, message);
}

} // namespace zelvora::server
