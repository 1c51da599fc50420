// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvora::server {

class BodyLimits;

// Reading the head of an HTTP/1.x request: the request line and the header
// fields, up to the empty line. Only what the server acts on is kept.

constexpr size_t kMaxRequestLine = 8192 + 64; // the longest target a handler answers, and room
constexpr size_t kMaxRequestHead = 64 * 1024;
// Bodies up to kMaxKeptBody are read and handed to the handler, unless its
// BodyLimits say otherwise; longer ones up to kMaxRequestBody are read and
// dropped, so that the connection can go on, and the handler refuses them
// where it takes a body.
constexpr uint64_t kMaxKeptBody = 16 * 1024;
constexpr uint64_t kMaxRequestBody = 64 * 1024;
// Empty lines a client may send before a request line (after the body of a
// previous request, as some did); more is no request.
constexpr size_t kMaxEmptyLines = 8;
// The longest size line of a chunk, with its extensions, and the longest
// trailer section, with its empty line.
constexpr size_t kMaxChunkLine = 4096;
constexpr size_t kMaxTrailer = 8192;

struct RequestHead
{
    std::string_view method;
    std::string_view target;
    bool http10 = false; // an HTTP/1.0 request, which keeps its connection only when it asks to
    bool keepAlive = true; // after this request, as the version and Connection say
    uint64_t contentLength = 0;
    bool expectContinue = false;
    // The body comes in chunks (Transfer-Encoding: chunked) and contentLength
    // is 0: its length is known only once ChunkedDecoder has read it.
    bool chunked = false;
    // The longest body kept for it, as maxKeptBody() gives it: asked once,
    // when the head is read.
    uint64_t maxBody = 0;
    std::string forwardedFor; // every X-Forwarded-For value, joined by ","
    // The values of the fields the web pages act on; empty when absent. The
    // host is the authority of an absolute target ("GET http://a:1/x"), which
    // wins over the Host field.
    std::string_view host;
    std::string_view contentType;
    std::string_view origin;
    std::string_view fetchSite; // Sec-Fetch-Site
};

// ASCII letters compared in either case, as header names and tokens are.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Without spaces and tabs at either end, as header values are read.
std::string_view trimBlanks(std::string_view text);
// Whether a Content-Type value names the media type, in any case and with any
// parameters: "application/json; charset=utf-8" is "application/json".
bool isMediaType(std::string_view contentType, std::string_view type);

// The longest body kept for the request: what `limits` say, kMaxKeptBody without them.
uint64_t maxKeptBody(const BodyLimits* limits, const RequestHead& head);

struct HeadReading
{
    enum class State
    {
        Incomplete, // the head has not ended yet
        Complete,
        Refused, // answer `status` with `reason` and close the connection
    };
    State state = State::Incomplete;
    size_t length = 0; // bytes of the head, with the empty line that ends it
    RequestHead head;
    int status = 0;
    std::string_view reason;
};

// Reads the head at the start of `input` as bytes arrive, scanning each byte
// once however the input is cut. Refuses, among others: more than
// kMaxEmptyLines empty lines before the request line (400), a line that does
// not end in CR LF (400), a malformed request line or header field (400), a
// target that is not printable ASCII (400), a method that is a token but not
// one of HTTP's own (501), an HTTP version other than 1.0 and 1.1 (505), a
// request line longer than kMaxRequestLine (414) or a head longer than
// kMaxRequestHead (431), as soon as the limit is passed, HTTP/1.1 without
// Host (400), a Content-Length that is not one decimal number or that repeats
// with another value (400), a body longer than kMaxRequestBody (413) unless
// its BodyLimits take longer bodies, Transfer-Encoding with Content-Length or in
// HTTP/1.0 (400) and any transfer coding but chunked alone (501).
//
// An absolute target ("http://host/path?query") is read as its path and
// query, its authority becoming the host.
class HeadReader
{
public:
    // limits: how long a body each request may bring; null: kMaxKeptBody.
    // They must outlive the reader.
    explicit HeadReader(const BodyLimits* limits = nullptr)
        : m_limits(limits)
    {
    }

    // `input` starts at the request's first byte and holds at least what the
    // last call saw, unchanged. The views of a complete reading point into it
    // (but for the target "/" of an absolute target without a path). Once
    // complete or refused, the reading stays so until reset().
    HeadReading read(std::string_view input);
    // Before the next request on the connection.
    void reset() { *this = HeadReader(m_limits); }

private:
    struct Fields;
    enum class Step
    {
        Next, // go on at p
        Wait, // for more input, from p
        Stop, // complete or refused
    };
    // Reads on from input[p], moving p past what it has read.
    Step readEmptyLine(std::string_view input, size_t& p);
    Step readLine(std::string_view input, size_t& p);
    Step stop(int status, std::string_view reason);
    HeadReading finish(std::string_view input);
    // The header fields of the complete head into `head`.
    HeadReading readFields(std::string_view input, RequestHead& head, Fields& fields);
    HeadReading refuse(int status, std::string_view reason);

    enum class Phase
    {
        EmptyLines, // before the request line
        RequestLine,
        Fields,
        Complete,
        Refused,
    };
    const BodyLimits* m_limits;
    Phase m_phase = Phase::EmptyLines;
    size_t m_scanned = 0; // the bytes before this one are read
    size_t m_emptyLines = 0;
    size_t m_start = 0; // of the request line
    size_t m_lineStart = 0; // of the line being read
    size_t m_requestLineEnd = 0; // its CR
    size_t m_end = 0; // of the head, past its empty line
    HeadReading m_refusal;
};

// The head at the start of `input`, read as a new HeadReader reads it, except
// that a chunked body is refused (501): for a caller that reads bodies by
// their Content-Length only.
HeadReading readRequestHead(std::string_view input, const BodyLimits* limits = nullptr);

// Reads a chunked request body, as it arrives, into the bytes it carries.
// Chunk extensions and trailer fields are checked and passed over.
class ChunkedDecoder
{
public:
    // The longest body it decodes; a chunk that would pass it is refused (413).
    explicit ChunkedDecoder(uint64_t maxBody)
        : m_maxBody(maxBody)
    {
    }

    enum class State
    {
        NeedMore,
        Done,
        Refused, // answer `status` with `reason` and close the connection
    };
    struct Step
    {
        size_t consumed = 0;
        State state = State::NeedMore;
        int status = 0;
        std::string_view reason;
    };
    // Decodes from the start of `input`, which begins where the last call's
    // consumed bytes ended, appending the data to `out`. NeedMore consumes all
    // of `input`. Done: the last chunk and the trailer section have been read,
    // and the input past `consumed` is the next request's. Once Done or
    // Refused, it stays so and consumes nothing more.
    Step feed(std::string_view input, std::string& out);

    // The bytes of data decoded so far.
    uint64_t decoded() const { return m_decoded; }

private:
    enum class Part
    {
        Size,
        ExtensionSpace, // blanks after the size or a value, before ";"
        ExtensionNameStart,
        ExtensionName,
        ExtensionNameSpace, // blanks after a name, before "=" or ";"
        ExtensionValueStart,
        ExtensionToken,
        ExtensionQuoted,
        ExtensionQuotedPair,
        ExtensionQuotedEnd,
        SizeLineEnd, // the LF after the size line's CR
        Data,
        DataCR,
        DataLF,
        TrailerLine, // the start of a trailer field or of the empty line
        TrailerName,
        TrailerValue,
        TrailerLineEnd,
        TrailerEnd, // the LF of the empty line
        Done,
        Refused,
    };
    Part m_part = Part::Size;
    uint64_t m_maxBody;
    uint64_t m_decoded = 0;
    uint64_t m_size = 0; // of the chunk whose size line is read
    uint64_t m_left = 0; // of its data
    size_t m_digits = 0;
    size_t m_lineBytes = 0; // of the size line so far
    size_t m_trailerBytes = 0;
    int m_status = 0;
    std::string_view m_reason;
};

// "OK", "Not Found" and so on; "Unknown" for a status it does not know.
std::string_view reasonPhrase(int status);

} // namespace zelvora::server
