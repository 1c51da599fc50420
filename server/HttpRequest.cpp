// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#include "HttpRequest.h"

#include <array>

namespace zelvora::server {
namespace {

// The characters of a token: a method or a field name.
constexpr std::array<bool, 256> kTokenChars = [] {
    // Digits, both letter cases and the listed punctuation are marked. Every other byte, including
    // all bytes of 128 and above, stays false.
    std::array<bool, 256> chars {};
    for (int c = '0'; c <= '9'; ++c)
        chars[size_t(c)] = true;
    for (int c = 'a'; c <= 'z'; ++c)
        chars[size_t(c)] = chars[size_t(c - 'a' + 'A')] = true;
    for (char c : std::string_view("!#$%&'*+-.^_`|~"))
        chars[static_cast<unsigned char>(c)] = true;
    return chars;
}();

bool isToken(std::string_view text)
{
    // An empty text is no token, so an empty method or field name is refused.
    if (text.empty())
        return false;
    for (char c : text) {
        if (!kTokenChars[static_cast<unsigned char>(c)])
            return false;
    }
    return true;
}

// Folds ASCII letters only, independent of the locale.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Calls visit(item) for each item of a comma-separated list, trimmed; empty
// items are passed over.
template<class Visit> void forEachListItem(std::string_view list, Visit&& visit)
{
    // For " keep-alive, ,Upgrade" this visits "keep-alive", then "Upgrade"; the blank middle item
    // is skipped.
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view item = trimBlanks(list.substr(0, comma));
        if (!item.empty())
            visit(item);
        // With no comma left, the item above was the whole rest, so the list is emptied and the
        // loop ends.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
}

HeadReading refuse(int status, std::string_view reason)
{
    HeadReading reading;
    reading.state = HeadReading::State::Refused;
    reading.status = status;
    reading.reason = reason;
    return reading;
}

} // namespace

// Case is folded by lower(), so only ASCII letters compare without regard to case.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Only spaces and tabs are trimmed, not CR or LF.
std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Parameters after ';' are ignored. "Application/JSON; charset=utf-8" matches "application/json".
bool isMediaType(std::string_view contentType, std::string_view type)
{
    return equalsIgnoringCase(trimBlanks(contentType.substr(0, contentType.find(';'))), type);
}

HeadReading readRequestHead(std::string_view input)
{
    // A client may send empty lines before a request (after the body of a
    // previous one); they are passed over.
    size_t start = 0;
    while (start < input.size() && (input[start] == '\r' || input[start] == '\n'))
        ++start;

    // Without a complete request line it returns the default reading, unless the partial line is
    // already over the limit. The limit is measured from start, so the skipped blank lines do not
    // count.
    const size_t lineEnd = input.find('\n', start);
    if (lineEnd == std::string_view::npos) {
        if (input.size() - start > kMaxRequestLine)
            return refuse(414, "the request line is too long");
        return {};
    }
    if (lineEnd - start > kMaxRequestLine)
        return refuse(414, "the request line is too long");

    // The head ends at the first empty line.
    size_t end = lineEnd;
    // Scans the head line by line after the request line and stops at the first line that is empty
    // or only "\r". A request with no fields stops at once.
    for (;;) {
        const size_t next = input.find('\n', end + 1);
        if (next == std::string_view::npos) {
            if (input.size() - start > kMaxRequestHead)
                return refuse(431, "the request head is too long");
            return {};
        }
        if (next - start > kMaxRequestHead)
            return refuse(431, "the request head is too long");
        const std::string_view line = input.substr(end + 1, next - end - 1);
        end = next;
        if (line.empty() || line == "\r")
            break;
    }

    HeadReading reading;
    // end is the '\n' of the empty line, so the length includes any blank lines skipped before
    // start. For "\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\n" it is the whole 29-byte input.
    reading.length = end + 1;
    RequestHead& head = reading.head;

    // The request line: method, target and version, each apart by one space.
    std::string_view line = input.substr(start, lineEnd - start);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    // One space only (firstSpace == lastSpace) leaves no room for a target. In "GET /a b HTTP/1.1"
    // the target becomes "/a b", which the loop below refuses.
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace)
        return refuse(400, "the request line is not METHOD TARGET HTTP/1.1");
    head.method = line.substr(0, firstSpace);
    head.target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (!isToken(head.method) || head.target.empty())
        return refuse(400, "the request line is not METHOD TARGET HTTP/1.1");
    for (char c : head.target) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F)
            return refuse(400, "the request target holds a space or a control character");
    }
    // The version must have the form "HTTP/d.d", exactly 8 characters.
    if (version.size() != 8 || !version.starts_with("HTTP/") || version[6] != '.' || version[5] < '0'
        || version[5] > '9' || version[7] < '0' || version[7] > '9')
        return refuse(400, "the request line is not METHOD TARGET HTTP/1.1");
    // Any major version but 1 gets 505. "HTTP/1.5" passes and is treated as HTTP/1.1, because only
    // a minor version of 0 sets http10.
    if (version[5] != '1')
        return refuse(505, "only HTTP/1.0 and HTTP/1.1 are spoken here");
    const bool http10 = version[7] == '0';
    head.http10 = http10;

    bool haveHost = false;
    bool askedClose = false;
    bool askedKeepAlive = false;
    bool haveLength = false;
    size_t position = lineEnd + 1;
    while (position < end) {
        const size_t next = input.find('\n', position);
        std::string_view field = input.substr(position, next - position);
        position = next + 1;
        if (!field.empty() && field.back() == '\r')
            field.remove_suffix(1);
        if (field.empty())
            break;
        // A line starting with a blank would continue the previous field; such folding is refused.
        if (field.front() == ' ' || field.front() == '\t')
            return refuse(400, "a header field is folded over lines");
        const size_t colon = field.find(':');
        if (colon == std::string_view::npos || !isToken(field.substr(0, colon)))
            return refuse(400, "a header field is not NAME: VALUE");
        const std::string_view name = field.substr(0, colon);
        const std::string_view value = trimBlanks(field.substr(colon + 1));
        for (char c : value) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 && u != '\t') || u == 0x7F)
                return refuse(400, "a header field holds a control character");
        }

        if (equalsIgnoringCase(name, "Host")) {
            if (haveHost)
                return refuse(400, "the request has more than one Host");
            haveHost = true;
            head.host = value;
        } else if (equalsIgnoringCase(name, "Content-Length")) {
            uint64_t length = 0;
            bool tooLarge = false;
            if (value.empty())
                return refuse(400, "Content-Length is not a number");
            for (char c : value) {
                if (c < '0' || c > '9')
                    return refuse(400, "Content-Length is not a number");
                // Saturates rather than overflows: once a digit would pass UINT64_MAX the length
                // becomes UINT64_MAX, while the remaining characters are still checked to be
                // digits.
                if (length > (UINT64_MAX - uint64_t(c - '0')) / 10)
                    tooLarge = true;
                else
                    length = length * 10 + uint64_t(c - '0');
            }
            if (tooLarge)
                length = UINT64_MAX;
            // Repeated Content-Length fields pass only when equal after saturation, so two
            // overflowing values count as equal.
            if (haveLength && length != head.contentLength)
                return refuse(400, "the request has two different Content-Length values");
            haveLength = true;
            head.contentLength = length;
        } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            // Any Transfer-Encoding field is refused, whatever its value.
            return refuse(501, "request bodies in a transfer coding are not accepted");
        } else if (equalsIgnoringCase(name, "Connection")) {
            // Options from all Connection fields accumulate. "close, keep-alive" sets both flags,
            // and close then wins below.
            forEachListItem(value, [&](std::string_view option) {
                askedClose = askedClose || equalsIgnoringCase(option, "close");
                askedKeepAlive = askedKeepAlive || equalsIgnoringCase(option, "keep-alive");
            });
        } else if (equalsIgnoringCase(name, "Expect")) {
            // The last Expect field decides.
            head.expectContinue = equalsIgnoringCase(value, "100-continue");
        } else if (equalsIgnoringCase(name, "X-Forwarded-For")) {
            // Repeated X-Forwarded-For fields are joined with commas in arrival order.
            if (!head.forwardedFor.empty())
                head.forwardedFor += ',';
            head.forwardedFor += value;
        } else if (equalsIgnoringCase(name, "Content-Type")) {
            // For Content-Type, Origin and Sec-Fetch-Site the last field wins; unlisted fields are
            // ignored.
            head.contentType = value;
        } else if (equalsIgnoringCase(name, "Origin")) {
            head.origin = value;
        } else if (equalsIgnoringCase(name, "Sec-Fetch-Site")) {
            head.fetchSite = value;
        }
    }
    // HTTP/1.0 may omit Host.
    if (!http10 && !haveHost)
        return refuse(400, "an HTTP/1.1 request needs a Host");
    // The bulk lookup answers a body too long for it itself.
    if (head.contentLength > kMaxRequestBody && !isBulkLookup(head))
        return refuse(413, "the request body is too long");
    // HTTP/1.1 keeps the connection unless asked to close it; HTTP/1.0 only
    // when asked to keep it.
    head.keepAlive = !askedClose && (!http10 || askedKeepAlive);
    // Only a head that passed every check above is marked Complete.
    reading.state = HeadReading::State::Complete;
    return reading;
}

std::string_view reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 303:
        return "See Other";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        // Any status not listed gets "Unknown".
        return "Unknown";
    }
}

} // namespace zelvora::server
