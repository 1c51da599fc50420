// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "HttpRequest.h"

#include "Handler.h"
#include "common/Numbers.h"

#include <algorithm>
#include <array>
#include <optional>

namespace zelvora::server {
namespace {

// The characters of a token: a method or a field name.
constexpr std::array<bool, 256> kTokenChars = [] {
    // Built at compile time: digits, both cases of letters and the listed symbols. Every other
    // byte is false, including space, controls, DEL and bytes of 0x80 and above.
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
    // An empty method or field name is not a token, so it is refused.
    if (text.empty())
        return false;
    for (char c : text) {
        if (!kTokenChars[static_cast<unsigned char>(c)])
            return false;
    }
    return true;
}

char lower(char c)
{
    // ASCII only, whatever the locale; bytes of 0x80 and above are left as they are.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Calls visit(item) for each item of a comma-separated list, trimmed; empty
// items are passed over.
template<class Visit> void forEachListItem(std::string_view list, Visit&& visit)
{
    // Each pass takes the text up to the next comma. Once no comma is left the list empties and
    // the loop ends. For example " gzip , ,chunked" visits "gzip", then "chunked".
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view item = trimBlanks(list.substr(0, comma));
        if (!item.empty())
            visit(item);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
}

struct Refusal
{
    // Callers test status against 0 to tell an accepted line or field from a refused one.
    int status = 0; // 0: none
    std::string_view reason;
};

constexpr std::string_view kMalformedRequestLine = "the request line is not METHOD TARGET HTTP/1.1";

bool isKnownMethod(std::string_view method)
{
    // A well-formed token that is not listed here is answered 501 rather than 400.
    for (std::string_view known :
         {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"}) {
        if (method == known)
            return true;
    }
    return false;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Reads the request line, without its CR LF, into head's method, target,
// http10 and, for an absolute target, host.
Refusal readRequestLine(std::string_view line, RequestHead& head)
{
    // The method runs to the first space and the version starts after the last one; the target is
    // everything between them. A single space gives firstSpace == lastSpace and is refused. A
    // target holding a space, as in "GET /a b HTTP/1.1", is caught by the loop below.
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace)
        return {400, kMalformedRequestLine};
    const std::string_view method = line.substr(0, firstSpace);
    std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (!isToken(method) || target.empty())
        return {400, kMalformedRequestLine};
    // Targets are ASCII (non-ASCII is sent percent-encoded), so that no byte
    // can mean one thing here and another to a proxy in front.
    for (char c : target) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F)
            return {400, "the request target holds a space, a control character or a byte that is not ASCII"};
    }
    // The version must be exactly "HTTP/" digit "." digit. Any minor digit passes, so "HTTP/1.5"
    // is read as HTTP/1.x and not as 1.0.
    if (version.size() != 8 || !version.starts_with("HTTP/") || version[6] != '.' || version[5] < '0'
        || version[5] > '9' || version[7] < '0' || version[7] > '9')
        return {400, kMalformedRequestLine};
    // The checks run in this order: syntax, then version, then method. So "FOO / HTTP/2.0" gets
    // 505, while "FOO / HTTP/1.1" gets 501.
    if (version[5] != '1')
        return {505, "only HTTP/1.0 and HTTP/1.1 are spoken here"};
    if (!isKnownMethod(method))
        return {501, "the method is not implemented"};

    // An absolute target, as sent to a proxy: its authority names the host
    // and the rest is served as the path and query.
    size_t schemeLength = 0;
    if (startsWithIgnoringCase(target, "http://"))
        schemeLength = 7;
    else if (startsWithIgnoringCase(target, "https://"))
        schemeLength = 8;
    if (schemeLength > 0) {
        const std::string_view rest = target.substr(schemeLength);
        // The authority runs to the first "/", "?" or "#", or to the end of the target.
        const size_t pathStart = rest.find_first_of("/?#");
        const std::string_view authority = rest.substr(0, pathStart);
        if (authority.empty() || authority.find('@') != std::string_view::npos)
            return {400, "the request target's authority is empty or holds user information"};
        const std::string_view path = pathStart == std::string_view::npos ? "" : rest.substr(pathStart);
        // "/?query" is in none of the input to point to.
        if (path.starts_with('?'))
            return {400, "an absolute request target has a query but no path"};
        target = path.empty() || path.starts_with('#') ? "/" : path;
        head.host = authority;
    }

    head.method = method;
    head.target = target;
    // Only a minor version of 0 counts as HTTP/1.0; the major version was checked to be 1.
    head.http10 = version[7] == '0';
    return {};
}

// Checks the syntax of a header field line, without its CR LF.
Refusal checkField(std::string_view field)
{
    // The field is never empty here, because readLine treats an empty line as the end of the head
    // before it calls this. front() therefore always has a byte.
    if (field.front() == ' ' || field.front() == '\t')
        return {400, "a header field is folded over lines"};
    const size_t colon = field.find(':');
    // The name must be a token reaching right up to the colon, so "Host : x" is refused for the
    // space before the colon.
    if (colon == std::string_view::npos || !isToken(field.substr(0, colon)))
        return {400, "a header field is not NAME: VALUE"};
    // The value may hold tabs and bytes of 0x80 and above, but no other control byte and no DEL.
    for (char c : field.substr(colon + 1)) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F)
            return {400, "a header field holds a control character"};
    }
    return {};
}

} // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Compares ASCII letters without regard to case. Texts of different lengths are never equal.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view trimBlanks(std::string_view text)
{
    // Trims spaces and tabs only; CR and LF are kept.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool isMediaType(std::string_view contentType, std::string_view type)
{
    // Only the media type before any parameters is compared, so "Text/Plain; charset=utf-8"
    // matches "text/plain".
    return equalsIgnoringCase(trimBlanks(contentType.substr(0, contentType.find(';'))), type);
}

HeadReading HeadReader::refuse(int status, std::string_view reason)
{
    // The refusal is stored and the phase set to Refused, so every later read call returns this
    // same refusal.
    m_phase = Phase::Refused;
    m_refusal = HeadReading();
    m_refusal.state = HeadReading::State::Refused;
    m_refusal.status = status;
    m_refusal.reason = reason;
    return m_refusal;
}

HeadReading HeadReader::read(std::string_view input)
{
    // Each call is given the whole input from the head's first byte, grown by what has arrived.
    // m_scanned and every stored index point into it, so the input must keep its earlier bytes in
    // place.
    if (m_phase == Phase::Refused)
        return m_refusal;
    // A complete head is read again from input on each call, and finish refuses nothing
    // differently on later calls.
    if (m_phase == Phase::Complete)
        return finish(input);

    // Each byte is looked at once: a line in progress is resumed where the
    // last call stopped, and a limit is enforced at the byte that passes it.
    size_t p = m_scanned;
    while (p < input.size()) {
        // Before the request line, the EmptyLines phase skips CR LF pairs; after that, whole lines
        // are read.
        const Step step = m_phase == Phase::EmptyLines ? readEmptyLine(input, p) : readLine(input, p);
        if (step == Step::Wait)
            break;
        if (step == Step::Stop)
            return m_phase == Phase::Refused ? m_refusal : finish(input);
    }
    m_scanned = p;
    // A default reading means that more input is needed.
    return {};
}

HeadReader::Step HeadReader::stop(int status, std::string_view reason)
{
    refuse(status, reason);
    return Step::Stop;
}

HeadReader::Step HeadReader::readEmptyLine(std::string_view input, size_t& p)
{
    // A bare LF is refused: every line of the head must end in CR LF.
    if (input[p] == '\n')
        return stop(400, "a line of the head does not end in CR LF");
    if (input[p] != '\r') {
        // The first byte that is not CR starts the request line. m_start marks it, and both length
        // limits are measured from there.
        m_phase = Phase::RequestLine;
        m_start = m_lineStart = p;
        return Step::Next;
    }
    // A CR that is the last byte so far waits with p left on it, so it is looked at again with the
    // LF that follows.
    if (p + 1 == input.size())
        return Step::Wait;
    if (input[p + 1] != '\n')
        return stop(400, "a line of the head does not end in CR LF");
    // kMaxEmptyLines bounds how many empty lines a client may send before its request line.
    if (++m_emptyLines > kMaxEmptyLines)
        return stop(400, "too many empty lines come before the request line");
    p += 2;
    return Step::Next;
}

HeadReader::Step HeadReader::readLine(std::string_view input, size_t& p)
{
    // The request line may take kMaxRequestLine bytes with its CR; the
    // head kMaxRequestHead from the request line to its last LF.
    const size_t size = input.size();
    const bool requestLine = m_phase == Phase::RequestLine;
    // With a limit L, a request line's CR must sit before index m_start + L, so the line and its
    // CR fit in L bytes. A field's LF must sit before that index too. For example, with L = 10 and
    // m_start = 0, the CR of a request line may be at index 9 at most.
    const size_t limit = m_start + (requestLine ? kMaxRequestLine : kMaxRequestHead);
    const auto tooLong = [&] {
        return requestLine ? stop(414, "the request line is too long")
                           : stop(431, "the request head is too long");
    };
    // The search starts at p, not at the line's start, so bytes scanned in an earlier call are not
    // scanned again.
    const size_t lineEnd = std::min(input.find_first_of("\r\n", p), size);
    // A line that has already passed the limit is refused without waiting for its end.
    if (lineEnd > limit)
        return tooLong();
    if (lineEnd == size) {
        // No line end has arrived yet, so p skips to the end, and m_lineStart keeps the line's
        // start.
        p = size;
        return Step::Wait;
    }
    if (input[lineEnd] == '\n')
        return stop(400, "a line of the head does not end in CR LF");
    if (lineEnd >= limit || (!requestLine && lineEnd + 1 >= limit))
        return tooLong();
    if (lineEnd + 1 == size) {
        p = lineEnd; // the CR, looked at again with what follows it
        return Step::Wait;
    }
    if (input[lineEnd + 1] != '\n')
        return stop(400, "a line of the head does not end in CR LF");

    // The line excludes its CR LF.
    const std::string_view line = input.substr(m_lineStart, lineEnd - m_lineStart);
    p = m_lineStart = lineEnd + 2;
    if (requestLine) {
        // Refused now rather than after the fields that a client without
        // a valid request line might never end.
        RequestHead head;
        // The parsed head is only checked here and then dropped; finish parses the line again into
        // the reading it returns.
        if (const Refusal refusal = readRequestLine(line, head); refusal.status != 0)
            return stop(refusal.status, refusal.reason);
        // This is the index of the request line's CR; finish and readFields start from it.
        m_requestLineEnd = lineEnd;
        m_phase = Phase::Fields;
        return Step::Next;
    }
    if (line.empty()) {
        // After the empty line's LF, m_end is the length of the head in input.
        m_end = p;
        m_phase = Phase::Complete;
        return Step::Stop;
    }
    // Only the syntax of each field is checked as it arrives; finish reads what the fields mean.
    if (const Refusal refusal = checkField(line); refusal.status != 0)
        return stop(refusal.status, refusal.reason);
    return Step::Next;
}

// What the header fields said, beyond what RequestHead keeps.
struct HeadReader::Fields
{
    bool haveHost = false;
    bool askedClose = false;
    bool askedKeepAlive = false;
    bool haveLength = false;
    bool haveCoding = false;
    // This counts the non-empty codings across every Transfer-Encoding field together.
    size_t codings = 0;
    // Stays true only while every coding seen is "chunked", ignoring case.
    bool onlyChunked = true;
};

// Reads the complete head, whose lines are known to end in CR LF and to be
// well-formed, into what the server acts on.
HeadReading HeadReader::finish(std::string_view input)
{
    HeadReading reading;
    // The caller learns from this how many bytes of input the head took; the body or the next
    // request starts there.
    reading.length = m_end;
    RequestHead& head = reading.head;
    // The line passed readRequestLine in readLine, so its result is not checked again. It sets
    // head.host only for an absolute target.
    readRequestLine(input.substr(m_start, m_requestLineEnd - m_start), head);
    // The absolute target's authority is saved before readFields overwrites head.host with the
    // Host field. It is put back below, so it wins over Host.
    const std::string_view authority = head.host;
    const bool http10 = head.http10;

    Fields fields;
    if (const HeadReading refused = readFields(input, head, fields);
        refused.state == HeadReading::State::Refused)
        return refused;
    // An HTTP/1.1 request needs a Host field even when its target is absolute; HTTP/1.0 may omit
    // it.
    if (!http10 && !fields.haveHost)
        return refuse(400, "an HTTP/1.1 request needs a Host");
    if (!authority.empty())
        head.host = authority;
    if (fields.haveCoding) {
        // Two lengths that a proxy in front and this server could read
        // differently, and so disagree on where the next request starts.
        if (fields.haveLength)
            return refuse(400, "the request has both Transfer-Encoding and Content-Length");
        if (http10)
            return refuse(400, "an HTTP/1.0 request has a Transfer-Encoding");
        // A field such as "Transfer-Encoding: ," names no coding.
        if (fields.codings == 0)
            return refuse(400, "Transfer-Encoding names no coding");
        // "gzip, chunked" counts two codings and is refused 501. So is "chunked, chunked".
        if (fields.codings != 1 || !fields.onlyChunked)
            return refuse(501, "request bodies in a transfer coding other than chunked are not accepted");
        head.chunked = true;
    }
    // A route that takes longer bodies answers a body too long for it itself.
    head.maxBody = maxKeptBody(m_limits, head);
    // A Content-Length past kMaxRequestBody, including the UINT64_MAX that readLength gives for a
    // value too large to hold, is refused here only when the route keeps no more than
    // kMaxRequestBody. A chunked request reaches this check with a contentLength of 0, so only its
    // decoder's limit bounds it.
    if (head.contentLength > kMaxRequestBody && head.maxBody <= kMaxRequestBody)
        return refuse(413, "the request body is too long");
    // HTTP/1.1 keeps the connection unless asked to close it; HTTP/1.0 only
    // when asked to keep it.
    head.keepAlive = !fields.askedClose && (!http10 || fields.askedKeepAlive);
    reading.state = HeadReading::State::Complete;
    return reading;
}

namespace {

// A Content-Length value; UINT64_MAX for one too large to hold, nothing for
// one that is not a number.
std::optional<uint64_t> readLength(std::string_view value)
{
    // For example "00012" gives 12, while "+5", "1e3" and the empty value give nothing. A number
    // of 25 digits gives UINT64_MAX.
    uint64_t length = 0;
    bool tooLarge = false;
    if (value.empty())
        return std::nullopt;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // length * 10 + d fits in 64 bits exactly when length <= (UINT64_MAX - d) / 10. Once a
        // value has overflowed, the rest of its bytes are still checked as digits, so "99…9x"
        // still gives nothing.
        if (length > (UINT64_MAX - uint64_t(c - '0')) / 10)
            tooLarge = true;
        else
            length = length * 10 + uint64_t(c - '0');
    }
    return tooLarge ? UINT64_MAX : length;
}

} // namespace

HeadReading HeadReader::readFields(std::string_view input, RequestHead& head, Fields& fields)
{
    // The fields run from just after the request line's CR LF to the CR of the empty line. Every
    // line in between was checked by readLine, so each has a CR LF and a colon.
    size_t position = m_requestLineEnd + 2;
    const size_t fieldsEnd = m_end - 2;
    while (position < fieldsEnd) {
        const size_t lineEnd = input.find("\r\n", position);
        const std::string_view field = input.substr(position, lineEnd - position);
        position = lineEnd + 2;
        const size_t colon = field.find(':');
        const std::string_view name = field.substr(0, colon);
        const std::string_view value = trimBlanks(field.substr(colon + 1));

        if (equalsIgnoringCase(name, "Host")) {
            // A second Host field is refused even when its value is the same.
            if (fields.haveHost)
                return refuse(400, "the request has more than one Host");
            fields.haveHost = true;
            head.host = value;
        } else if (equalsIgnoringCase(name, "Content-Length")) {
            const std::optional<uint64_t> length = readLength(value);
            if (!length)
                return refuse(400, "Content-Length is not a number");
            // Repeated Content-Length fields are accepted only with equal values. A single field
            // holding "5, 5" is not a number and is refused.
            if (fields.haveLength && *length != head.contentLength)
                return refuse(400, "the request has two different Content-Length values");
            fields.haveLength = true;
            head.contentLength = *length;
        } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            fields.haveCoding = true;
            // Codings are counted across every Transfer-Encoding field, so two fields each naming
            // chunked count as two.
            forEachListItem(value, [&](std::string_view coding) {
                ++fields.codings;
                fields.onlyChunked = fields.onlyChunked && equalsIgnoringCase(coding, "chunked");
            });
        } else if (equalsIgnoringCase(name, "Connection")) {
            forEachListItem(value, [&](std::string_view option) {
                fields.askedClose = fields.askedClose || equalsIgnoringCase(option, "close");
                fields.askedKeepAlive = fields.askedKeepAlive || equalsIgnoringCase(option, "keep-alive");
            });
        } else if (equalsIgnoringCase(name, "Expect")) {
            // Only "100-continue", ignoring case, sets this, and a later Expect field replaces
            // what an earlier one set.
            head.expectContinue = equalsIgnoringCase(value, "100-continue");
        } else if (equalsIgnoringCase(name, "X-Forwarded-For")) {
            // Several X-Forwarded-For fields are joined with commas, in the order sent, as if they
            // were one list.
            if (!head.forwardedFor.empty())
                head.forwardedFor += ',';
            head.forwardedFor += value;
        } else if (equalsIgnoringCase(name, "Content-Type")) {
            // A later Content-Type, Origin or Sec-Fetch-Site field replaces an earlier one of the
            // same name.
            head.contentType = value;
        } else if (equalsIgnoringCase(name, "Origin")) {
            head.origin = value;
        } else if (equalsIgnoringCase(name, "Sec-Fetch-Site")) {
            head.fetchSite = value;
        }
    }
    return {};
}

uint64_t maxKeptBody(const BodyLimits* limits, const RequestHead& head)
{
    // Without limits, every request may keep bodies up to kMaxKeptBody.
    return limits ? limits->maxBody(head.method, head.target) : kMaxKeptBody;
}

HeadReading readRequestHead(std::string_view input, const BodyLimits* limits)
{
    // Reads one buffer in a single call. If the buffer does not hold a whole head, the reading
    // that comes back is incomplete.
    HeadReading reading = HeadReader(limits).read(input);
    // A chunked request that a HeadReader would accept is refused 501 here.
    if (reading.state == HeadReading::State::Complete && reading.head.chunked) {
        reading = HeadReading();
        reading.state = HeadReading::State::Refused;
        reading.status = 501;
        reading.reason = "request bodies in a transfer coding are not accepted";
    }
    return reading;
}

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A byte of a field value or a quoted string: a blank, visible ASCII or any
// byte above it.
bool isFieldByte(unsigned char u)
{
    // Tabs, space, visible ASCII and bytes of 0x80 and above pass; other controls and DEL do not.
    return u == '\t' || (u >= 0x20 && u != 0x7F);
}

constexpr std::string_view kMalformedChunkLine = "a chunk's size line is malformed";

} // namespace

ChunkedDecoder::Step ChunkedDecoder::feed(std::string_view input, std::string& out)
{
    Step step;
    // Once the body has ended, further input is not consumed, so the caller can tell where the
    // next request begins.
    if (m_part == Part::Done) {
        step.state = State::Done;
        return step;
    }
    size_t i = 0;
    // A refusal is sticky: m_part stays Refused, and the loop stops on it.
    const auto refuse = [&](int status, std::string_view reason) {
        m_part = Part::Refused;
        m_status = status;
        m_reason = reason;
    };
    // State is kept between calls, so the input may be split anywhere, even inside a size line or
    // between CR and LF.
    while (i < input.size() && m_part != Part::Refused && m_part != Part::Done) {
        if (m_part == Part::Data) {
            // Chunk data is copied in bulk rather than byte by byte; a chunk may run on past this
            // input, and m_left carries what remains.
            const size_t take = size_t(std::min<uint64_t>(m_left, input.size() - i));
            out.append(input.data() + i, take);
            i += take;
            m_left -= take;
            m_decoded += take;
            if (m_left == 0)
                m_part = Part::DataCR;
            continue;
        }
        const char c = input[i];
        const auto u = static_cast<unsigned char>(c);
        // This relies on the order of Part. The size line's parts, through SizeLineEnd, come
        // before Data and are counted against kMaxChunkLine; the count restarts with each size
        // line.
        if (m_part < Part::Data && ++m_lineBytes > kMaxChunkLine) {
            refuse(400, "a chunk's size line is too long");
            break;
        }
        // Trailer bytes are counted over the whole trailer section and never reset.
        if (m_part >= Part::TrailerLine && ++m_trailerBytes > kMaxTrailer) {
            refuse(431, "the request's trailer fields are too long");
            break;
        }
        switch (m_part) {
        case Part::Size:
            if (const int digit = common::hexDigitValue(c); digit >= 0) {
                // Bounded by what is left of the body, which also keeps it
                // from overflowing; 16 digits at most, even if some are zeros.
                const uint64_t room = m_maxBody - m_decoded;
                if (++m_digits > 16 || uint64_t(digit) > room || m_size > (room - uint64_t(digit)) / 16) {
                    refuse(413, "the request body is too long");
                    break;
                }
                m_size = m_size * 16 + uint64_t(digit);
            } else if (m_digits == 0) {
                refuse(400, "a chunk's size is not a hexadecimal number");
            } else if (c == ';') {
                // Chunk extensions are checked for syntax and then dropped; the decoder keeps none
                // of them.
                m_part = Part::ExtensionNameStart;
            } else if (isBlank(c)) {
                m_part = Part::ExtensionSpace;
            } else if (c == '\r') {
                m_part = Part::SizeLineEnd;
            } else {
                refuse(400, "a chunk's size is not a hexadecimal number");
            }
            break;
        case Part::ExtensionSpace:
            if (c == ';')
                m_part = Part::ExtensionNameStart;
            else if (!isBlank(c))
                refuse(400, kMalformedChunkLine);
            break;
        case Part::ExtensionNameStart:
            if (kTokenChars[u])
                m_part = Part::ExtensionName;
            else if (!isBlank(c))
                refuse(400, kMalformedChunkLine);
            break;
        case Part::ExtensionName:
            if (c == '=')
                m_part = Part::ExtensionValueStart;
            else if (c == ';')
                m_part = Part::ExtensionNameStart;
            else if (isBlank(c))
                m_part = Part::ExtensionNameSpace;
            else if (c == '\r')
                m_part = Part::SizeLineEnd;
            else if (!kTokenChars[u])
                refuse(400, kMalformedChunkLine);
            break;
        case Part::ExtensionNameSpace:
            if (c == '=')
                m_part = Part::ExtensionValueStart;
            else if (c == ';')
                m_part = Part::ExtensionNameStart;
            else if (!isBlank(c))
                refuse(400, kMalformedChunkLine);
            break;
        case Part::ExtensionValueStart:
            if (c == '"')
                m_part = Part::ExtensionQuoted;
            else if (kTokenChars[u])
                m_part = Part::ExtensionToken;
            else if (!isBlank(c))
                refuse(400, kMalformedChunkLine);
            break;
        case Part::ExtensionToken:
            if (c == ';')
                m_part = Part::ExtensionNameStart;
            else if (isBlank(c))
                m_part = Part::ExtensionSpace;
            else if (c == '\r')
                m_part = Part::SizeLineEnd;
            else if (!kTokenChars[u])
                refuse(400, kMalformedChunkLine);
            break;
        case Part::ExtensionQuoted:
            if (c == '"')
                m_part = Part::ExtensionQuotedEnd;
            else if (c == '\\')
                m_part = Part::ExtensionQuotedPair;
            else if (!isFieldByte(u))
                refuse(400, kMalformedChunkLine);
            break;
        case Part::ExtensionQuotedPair:
            if (isFieldByte(u))
                m_part = Part::ExtensionQuoted;
            else
                refuse(400, kMalformedChunkLine);
            break;
        case Part::ExtensionQuotedEnd:
            if (c == ';')
                m_part = Part::ExtensionNameStart;
            else if (isBlank(c))
                m_part = Part::ExtensionSpace;
            else if (c == '\r')
                m_part = Part::SizeLineEnd;
            else
                refuse(400, kMalformedChunkLine);
            break;
        case Part::SizeLineEnd:
            if (c != '\n') {
                refuse(400, "a chunk's size line does not end in CR LF");
                break;
            }
            // A chunk of size 0 is the last one, and the trailer follows it. Otherwise its data
            // comes next. The counters of the size line are reset for the next one.
            m_left = m_size;
            m_part = m_size == 0 ? Part::TrailerLine : Part::Data;
            m_size = 0;
            m_digits = 0;
            m_lineBytes = 0;
            break;
        case Part::DataCR:
        case Part::DataLF:
            // The data of each chunk must be followed by exactly CR LF.
            if (c != (m_part == Part::DataCR ? '\r' : '\n'))
                refuse(400, "a chunk's data does not end in CR LF");
            else
                m_part = m_part == Part::DataCR ? Part::DataLF : Part::Size;
            break;
        case Part::TrailerLine:
            // An empty line ends the body. Trailer fields are checked for syntax and dropped.
            if (c == '\r')
                m_part = Part::TrailerEnd;
            else if (kTokenChars[u])
                m_part = Part::TrailerName;
            else
                refuse(400, "a trailer field is not NAME: VALUE");
            break;
        case Part::TrailerName:
            if (c == ':')
                m_part = Part::TrailerValue;
            else if (!kTokenChars[u])
                refuse(400, "a trailer field is not NAME: VALUE");
            break;
        case Part::TrailerValue:
            if (c == '\r')
                m_part = Part::TrailerLineEnd;
            else if (!isFieldByte(u))
                refuse(400, "a trailer field holds a control character");
            break;
        case Part::TrailerLineEnd:
        case Part::TrailerEnd:
            if (c != '\n')
                refuse(400, "a trailer field does not end in CR LF");
            else
                m_part = m_part == Part::TrailerEnd ? Part::Done : Part::TrailerLine;
            break;
        case Part::Data:
        case Part::Done:
        case Part::Refused:
            break;
        }
        // On a refusal i stays on the offending byte, so consumed does not count it.
        if (m_part != Part::Refused)
            ++i;
    }
    step.consumed = i;
    if (m_part == Part::Done) {
        step.state = State::Done;
    } else if (m_part == Part::Refused) {
        step.state = State::Refused;
        step.status = m_status;
        step.reason = m_reason;
    }
    return step;
}

std::string_view reasonPhrase(int status)
{
    // Any status not listed here gets "Unknown".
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
        return "Unknown";
    }
}

} // namespace zelvora::server
