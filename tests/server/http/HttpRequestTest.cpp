// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

#include "HttpRequest.h"

#include "Handler.h"

#include <gtest/gtest.h>

using namespace zelvora::server;

namespace {

using State = HeadReading::State;

// All of a reading, to compare two and to show where they differ.
std::string describe(const HeadReading& reading)
{
    // An Incomplete reading collapses to one word, so two incomplete readings compare equal
    // whatever else their fields hold.
    if (reading.state == State::Incomplete)
        return "incomplete";
    // A refusal is described by its status and reason alone; the head fields are left out, so they
    // may differ between two refusals without failing a comparison.
    if (reading.state == State::Refused)
        return std::to_string(reading.status) + " " + std::string(reading.reason);
    const RequestHead& h = reading.head;
    // Every head field the tests check is copied into owned text here, so that a split read
    // differing from the whole read in any of them shows up in the comparison.
    std::string text = std::to_string(reading.length) + " bytes: " + std::string(h.method) + " "
        + std::string(h.target) + (h.http10 ? " 1.0" : " 1.1") + (h.keepAlive ? " keep" : " close")
        + " length=" + std::to_string(h.contentLength) + (h.chunked ? " chunked" : "")
        + (h.expectContinue ? " continue" : "") + " for=" + h.forwardedFor;
    // Each optional view is bracketed, so an empty one still shows as "[]" and a value cannot seem
    // to shift into a neighbouring field.
    for (std::string_view value : {h.host, h.contentType, h.origin, h.fetchSite})
        text += " [" + std::string(value) + "]";
    return text;
}

// Compares addresses, not contents: true only when the bytes of part lie inside the storage of
// whole. An empty part counts as within, because it has no bytes to place.
bool within(std::string_view part, std::string_view whole)
{
    return part.empty()
        || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Feeds a HeadReader the input as a connection receives it, into a buffer
// that grows (and moves) as it would, up to each of `cuts` and then to the
// input's end, and describes the first reading that is not Incomplete.
std::string readCut(std::string_view input, const std::vector<size_t>& cuts)
{
    // A fresh reader for each way of cutting, so no state carries over from another run.
    HeadReader reader;
    std::string received;
    for (size_t cut : cuts) {
        // Appends the bytes from what was already received up to this cut, so cuts must ascend; a
        // cut of 0 appends nothing and the reader sees an empty buffer. The append may reallocate,
        // so the reader must not keep pointers into an earlier buffer.
        received.append(input.substr(received.size(), cut - received.size()));
        const HeadReading reading = reader.read(received);
        // Stops at the first settled reading, so a refusal that can be known early, such as an
        // overlong request line, is the one described even though more input follows.
        if (reading.state != State::Incomplete)
            return describe(reading);
    }
    // The rest of the input, after the last cut, is always fed, so every run sees the whole input
    // in the end.
    received.append(input.substr(received.size()));
    return describe(reader.read(received));
}

// Reads the input whole, then cut in every way that shows a fault: in one
// byte and five byte pieces, and in two pieces at every point of a short
// head. Every way must read as the whole does.
HeadReading readEveryWay(std::string_view input)
{
    // The whole input, read at once, is the reference that every split read must match.
    const HeadReading whole = HeadReader().read(input);
    const std::string expected = describe(whole);
    if (whole.state == State::Complete) {
        // The method, target and host of a complete head must point into the input rather than
        // into copies. A target of "/" is exempt, because an absolute target with an empty path is
        // read as "/" without that byte coming from the input. An empty host passes through the
        // empty case of within.
        for (std::string_view view : {whole.head.method, whole.head.target, whole.head.host})
            EXPECT_TRUE(within(view, input) || view == "/") << view;
    }
    // Pieces of 1 and 5 bytes. For a 27 byte input, pieces of 5 cut at 5, 10, 15, 20 and 25, and
    // readCut then feeds the last 2 bytes.
    for (size_t piece : {1, 5}) {
        std::vector<size_t> cuts;
        for (size_t cut = piece; cut < input.size(); cut += piece)
            cuts.push_back(cut);
        EXPECT_EQ(readCut(input, cuts), expected) << "in pieces of " << piece;
    }
    // Every two-piece split, including a first piece that is empty or the whole input, costs one
    // read per cut over up to the whole input, so it runs only for inputs of at most 1024 bytes.
    if (input.size() <= 1024) {
        for (size_t cut = 0; cut <= input.size(); ++cut)
            EXPECT_EQ(readCut(input, {cut}), expected) << "cut after " << cut;
    }
    // Returned so that callers can check fields beyond the ones compared here.
    return whole;
}

} // namespace

TEST(HttpRequest, ReadsHeadsAndRefusesWhatItCannotServe)
{
    // The a's alone fill kMaxRequestLine, so the request line exceeds the limit before its version
    // is reached, which the test expects to give 414.
    const std::string longTarget
        = "GET /" + std::string(kMaxRequestLine, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    // A single field value of kMaxRequestHead bytes pushes the head past its limit while the
    // request line stays short, which the test expects to give 431.
    const std::string longHead
        = "GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(kMaxRequestHead, 'a') + "\r\n\r\n";
    // Builds count CR LF pairs, to test how many empty lines may come before a request line.
    const auto emptyLines = [](size_t count) {
        std::string lines;
        for (size_t i = 0; i < count; ++i)
            lines += "\r\n";
        return lines;
    };
    // Has no final empty line, so each case can add its own Transfer-Encoding and Content-Length
    // fields before ending the head.
    const std::string post = "POST /api/v1/lookup HTTP/1.1\r\nHost: x\r\n";
    const struct
    {
        std::string input;
        State state;
        // Checked only when state is Refused; it is 0 for the other cases.
        int status; // of a refusal
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", State::Complete, 0},
        {"\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n", State::Complete, 0}, // empty lines first
        {"GET / HTTP/1.0\r\n\r\n", State::Complete, 0}, // HTTP/1.0 needs no Host
        {"GET / HTTP/1.1\r\nHost: x\r\n", State::Incomplete, 0},
        {"GET / HTT", State::Incomplete, 0},
        {"", State::Incomplete, 0},
        {"GET / HTTP/1.1\r\n\r\n", State::Refused, 400}, // no Host
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", State::Refused, 400},
        {"GET /\r\nHost: x\r\n\r\n", State::Refused, 400},
        {"GET  / HTTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 400},
        {"G(T / HTTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 400},
        {"GET /a\x01 HTTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/2.0\r\nHost: x\r\n\r\n", State::Refused, 505},
        {"GET / FTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/1.1\r\nHost : x\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: x\r\nNoColon\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: x\r\nX: a\x7F\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1, 2\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length:\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", State::Complete, 0},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n", State::Refused, 413},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 65537\r\n\r\n", State::Refused, 413},
        {longTarget, State::Refused, 414},
        {longTarget.substr(0, kMaxRequestLine + 10), State::Refused, 414}, // known before the line ends
        {longHead, State::Refused, 431},
        {longHead.substr(0, kMaxRequestHead + 10), State::Refused, 431},
        // Empty lines before the request line: a few, not a stream of them.
        {emptyLines(kMaxEmptyLines) + "GET / HTTP/1.1\r\nHost: x\r\n\r\n", State::Complete, 0},
        {emptyLines(kMaxEmptyLines), State::Incomplete, 0},
        {emptyLines(kMaxEmptyLines + 1) + "GET / HTTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 400},
        {emptyLines(100000), State::Refused, 400},
        // Every line ends in CR LF, and a CR only ends a line.
        {"GET / HTTP/1.1\nHost: x\n\n", State::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: a\r\nDummy: x\nContent-Length: 23\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: x\r\n\n", State::Refused, 400},
        {"\nGET / HTTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 400},
        {"\r\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/1.1\rHost: x\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: x\rX: y\r\n\r\n", State::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r", State::Incomplete, 0},
        {"GET / HTTP/1.1\r\nHost: x\r\n\rX", State::Refused, 400},
        {"GET / HTTP/1.1\r", State::Incomplete, 0},
        // A broken request line is refused before the fields.
        {"GET / HTTP/2.0\r\n", State::Refused, 505},
        {"GET /a\x01 HTTP/1.1\r\nHo", State::Refused, 400},
        // Targets are ASCII.
        {"GET /caf\xC3\xA9 HTTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 400},
        {"GET /\x80 HTTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 400},
        {"GET /?q=\xFF HTTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 400},
        // Methods: HTTP's own are read, whether or not served; others are not.
        {"BREW / HTTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 501},
        {"get / HTTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 501},
        {"PROPFIND / HTTP/1.1\r\n", State::Refused, 501},
        {"PATCH / HTTP/1.1\r\nHost: x\r\n\r\n", State::Complete, 0},
        {"OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", State::Complete, 0},
        {"CONNECT x:443 HTTP/1.1\r\nHost: x:443\r\n\r\n", State::Complete, 0},
        // Absolute targets that name no host, or a user.
        {"GET http:///a HTTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 400},
        {"GET http://u:p@x/ HTTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 400},
        {"GET http://x?q HTTP/1.1\r\nHost: x\r\n\r\n", State::Refused, 400},
        {"GET http://x/ HTTP/1.1\r\n\r\n", State::Refused, 400}, // HTTP/1.1 still needs a Host
        // Transfer codings: chunked alone, never with a length or in HTTP/1.0.
        {post + "Transfer-Encoding: chunked\r\n\r\n", State::Complete, 0},
        {post + "Transfer-Encoding: gzip\r\n\r\n", State::Refused, 501},
        {post + "Transfer-Encoding: identity\r\n\r\n", State::Refused, 501},
        {post + "Transfer-Encoding: chunked, gzip\r\n\r\n", State::Refused, 501},
        {post + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n", State::Refused, 501},
        {post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", State::Refused, 501},
        {post + "Transfer-Encoding: chunked;q=1\r\n\r\n", State::Refused, 501},
        {post + "Transfer-Encoding:\r\n\r\n", State::Refused, 400},
        {post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", State::Refused, 400},
        {post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", State::Refused, 400},
        {post + "Content-Length: 5\r\nTransfer-Encoding: gzip\r\n\r\n", State::Refused, 400},
        {"POST /x HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", State::Refused, 400},
    };
    for (const auto& c : cases) {
        // Only the first 80 bytes, since the long cases would otherwise flood the failure output.
        SCOPED_TRACE(c.input.substr(0, 80));
        const HeadReading reading = readEveryWay(c.input);
        EXPECT_EQ(reading.state, c.state) << c.input.substr(0, 80);
        if (c.state == State::Refused) {
            EXPECT_EQ(reading.status, c.status) << c.input.substr(0, 80);
        }
        if (c.state == State::Complete) {
            // Every complete case ends exactly at its final empty line, so length must cover the
            // whole input, leading empty lines included. For "GET / HTTP/1.1\r\nHost: x\r\n\r\n"
            // that is 16 + 9 + 2 = 27 bytes.
            EXPECT_EQ(reading.length, c.input.size()) << c.input.substr(0, 80);
        }
    }
}

TEST(HttpRequest, KeepsWhatTheServerActsOn)
{
    // The bytes after the head must not count toward its length. The two forwarded fields differ
    // in case and spacing, Content-Length has leading zeros, and the Expect value is in mixed
    // case.
    const HeadReading reading
        = readRequestHead("HEAD /cgi-bin/getclientip.asp?IP=1.2.3.4 HTTP/1.1\r\n"
                          "Host: x\r\nX-Forwarded-For: 10.0.0.1\r\nx-forwarded-for:  10.0.0.2 \r\n"
                          "Content-Length: 007\r\nExpect: 100-Continue\r\n\r\nbody...");
    // An ASSERT, since the checks below read a head that only a complete reading fills.
    ASSERT_EQ(reading.state, HeadReading::State::Complete);
    EXPECT_EQ(reading.head.method, "HEAD");
    EXPECT_EQ(reading.head.target, "/cgi-bin/getclientip.asp?IP=1.2.3.4");
    // Both forwarded fields are kept, whatever the case of their names, trimmed of surrounding
    // blanks and joined by a bare comma.
    EXPECT_EQ(reading.head.forwardedFor, "10.0.0.1,10.0.0.2");
    // The leading zeros are accepted, so "007" reads as 7.
    EXPECT_EQ(reading.head.contentLength, 7u);
    // The expectation is matched without regard to case.
    EXPECT_TRUE(reading.head.expectContinue);
    EXPECT_TRUE(reading.head.keepAlive);

    // Who keeps the connection: HTTP/1.1 unless it says close, HTTP/1.0 only
    // when it says keep-alive; close wins.
    const struct
    {
        const char* head;
        bool keepAlive;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: x\r\nConnection: Close\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, close\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
        {"GET / HTTP/1.0\r\nConnection: close\r\nConnection: keep-alive\r\n\r\n", false},
    };
    // Connection tokens are matched without regard to case, as "Close" and "Keep-Alive" show, and
    // a close anywhere in the fields wins over keep-alive.
    for (const auto& c : cases)
        EXPECT_EQ(readRequestHead(c.head).head.keepAlive, c.keepAlive) << c.head;
}

TEST(HttpRequest, ServesAnAbsoluteTargetAsItsPathWithItsAuthorityForHost)
{
    const struct
    {
        const char* head;
        const char* target;
        const char* host;
    } cases[] = {
        {"GET http://host:8480/healthz?x HTTP/1.1\r\nHost: other\r\n\r\n", "/healthz?x", "host:8480"},
        {"GET HTTPS://H HTTP/1.1\r\nHost: other\r\n\r\n", "/", "H"},
        {"GET http://h#top HTTP/1.1\r\nHost: h\r\n\r\n", "/", "h"},
        {"GET http://[::1]:80/a/b HTTP/1.0\r\n\r\n", "/a/b", "[::1]:80"},
        {"GET /healthz HTTP/1.1\r\nHost: other\r\n\r\n", "/healthz", "other"},
        {"GET http:/healthz HTTP/1.1\r\nHost: x\r\n\r\n", "http:/healthz", "x"}, // no authority: as it is
        {"OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", "*", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        // Goes through readEveryWay, so the target and host must also read the same however the
        // head is cut.
        const HeadReading reading = readEveryWay(c.head);
        ASSERT_EQ(reading.state, State::Complete);
        EXPECT_EQ(reading.head.target, c.target);
        EXPECT_EQ(reading.head.host, c.host);
    }
}

TEST(HttpRequest, ReadsAChunkedBodysHeadWithNoLength)
{
    // The chunked body bytes come after the head; the head reading must stop before them. The
    // field name and the coding are matched without regard to case.
    const HeadReading reading = readEveryWay("POST /api/v1/lookup HTTP/1.1\r\nHost: x\r\n"
                                             "transfer-encoding: CHUNKED\r\nExpect: 100-continue\r\n\r\n"
                                             "5\r\nhello\r\n0\r\n\r\n");
    ASSERT_EQ(reading.state, State::Complete);
    EXPECT_TRUE(reading.head.chunked);
    // A chunked head carries no length; contentLength stays 0.
    EXPECT_EQ(reading.head.contentLength, 0u);
    EXPECT_TRUE(reading.head.expectContinue);
    EXPECT_TRUE(reading.head.keepAlive);
    // A zero Content-Length is not mistaken for a chunked body.
    EXPECT_FALSE(readEveryWay("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n").head.chunked);
}

TEST(HttpRequest, ReadRequestHeadReadsAsHeadReaderButRefusesChunkedBodies)
{
    // Its caller reads bodies by Content-Length alone: a chunked body it took
    // for no body would be read as the next request.
    const std::string chunked
        = "POST /api/v1/lookup HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    // HeadReader alone accepts the chunked head; only readRequestHead turns it into a 501.
    ASSERT_EQ(HeadReader().read(chunked).state, State::Complete);
    const HeadReading refused = readRequestHead(chunked);
    EXPECT_EQ(refused.state, State::Refused);
    EXPECT_EQ(refused.status, 501);

    // The four inputs cover the other outcomes: a complete head followed by body bytes, a 501 for
    // an unsupported coding, an incomplete head, and a 400 for bare LF line ends. On each, the two
    // readers must agree exactly.
    for (const std::string input : {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc",
                                    "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n",
                                    "GET / HTTP/1.1\r\nHost: x\r\n", "GET / HTTP/1.1\nHost: x\n\n"})
        EXPECT_EQ(describe(readRequestHead(input)), describe(HeadReader().read(input))) << input;
}

// Stands for the routes: POST /long keeps bodies past kMaxRequestBody, every
// other request the default.
class LongPostLimits : public BodyLimits
{
public:
    uint64_t maxBody(std::string_view method, std::string_view target) const override
    {
        // The path before any '?' (the whole target when there is none) must be exactly "/long",
        // so "/long/" and "/long?x=1" are judged differently. Only POST gets four times
        // kMaxRequestBody; every other request gets kMaxKeptBody.
        return method == "POST" && target.substr(0, target.find('?')) == "/long" ? kMaxRequestBody * 4
                                                                                 : kMaxKeptBody;
    }
};

TEST(HttpRequest, ABodyPastTheReadLimitIsRefusedUnlessItsRouteTakesIt)
{
    const LongPostLimits limits;
    // One byte past the read limit.
    const std::string tooLong = std::to_string(kMaxRequestBody + 1);
    // Past even the route's own limit of four times kMaxRequestBody, yet the reader takes the
    // head, leaving the route to answer.
    const std::string farTooLong = std::to_string(kMaxRequestBody * 100);
    const struct
    {
        std::string head;
        // Null means no route limits, so the read limit alone applies.
        const BodyLimits* limits;
        State state;
    } cases[] = {
        {"POST /long HTTP/1.1\r\nHost: x\r\nContent-Length: " + tooLong + "\r\n\r\n", &limits,
         State::Complete},
        // Past even its own limit: the route answers that itself, from the head.
        {"POST /long?x=1 HTTP/1.1\r\nHost: x\r\nContent-Length: " + farTooLong + "\r\n\r\n", &limits,
         State::Complete},
        {"POST /long HTTP/1.1\r\nHost: x\r\nContent-Length: " + tooLong + "\r\n\r\n", nullptr,
         State::Refused},
        {"GET /long HTTP/1.1\r\nHost: x\r\nContent-Length: " + tooLong + "\r\n\r\n", &limits, State::Refused},
        {"POST /long/ HTTP/1.1\r\nHost: x\r\nContent-Length: " + tooLong + "\r\n\r\n", &limits,
         State::Refused},
        {"POST /other HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kMaxRequestBody) + "\r\n\r\n",
         &limits, State::Complete},
    };
    for (const auto& c : cases) {
        // The reader keeps the limits for its whole life.
        HeadReader reader(c.limits);
        const HeadReading reading = reader.read(c.head);
        EXPECT_EQ(reading.state, c.state) << c.head;
        if (c.state == State::Refused) {
            EXPECT_EQ(reading.status, 413) << c.head;
        }
        // The limits stay with the reader for the connection's next request.
        reader.reset();
        // The same head read after a reset must give the same result, which shows reset keeps the
        // limits.
        EXPECT_EQ(reader.read(c.head).state, c.state) << "after reset: " << c.head;
        // The one-shot function must apply the same limits as a reader built with them.
        EXPECT_EQ(readRequestHead(c.head, c.limits).state, c.state) << c.head;
    }
}

TEST(HttpRequest, HeadReaderReadsPipelinedRequestsAfterReset)
{
    // One full request and the start of a second, as a pipelining client sends them.
    std::string in = "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHo";
    HeadReader reader;
    const HeadReading first = reader.read(in);
    ASSERT_EQ(first.state, State::Complete);
    EXPECT_EQ(first.head.target, "/a");
    // Reading the same buffer again does not advance past the first request; the caller decides
    // when to move on.
    EXPECT_EQ(describe(reader.read(in)), describe(first)); // asked again, the same

    // The caller removes the first request's bytes and resets before reading again. Without the
    // reset, the reader would still answer with the first reading.
    in.erase(0, first.length);
    reader.reset();
    // The partial "Ho" of the second request is not yet a field, so the reading is Incomplete.
    EXPECT_EQ(reader.read(in).state, State::Incomplete);
    in += "st: x\r\n\r\n";
    const HeadReading second = reader.read(in);
    ASSERT_EQ(second.state, State::Complete);
    EXPECT_EQ(second.head.target, "/b");
    // The length counts from the start of the trimmed buffer, so it equals the size of the
    // remaining second request.
    EXPECT_EQ(second.length, in.size());

    // A refusal stays, whatever comes after it.
    reader.reset();
    // A method the reader does not know is refused from the request line alone, before any field
    // arrives.
    EXPECT_EQ(reader.read("BREW / HTTP/1.1\r\n").status, 501);
    // The next call passes a longer buffer holding a full head, and the reading still gives 501.
    EXPECT_EQ(reader.read("BREW / HTTP/1.1\r\nHost: x\r\n\r\n").status, 501);
}

namespace {

using ChunkState = ChunkedDecoder::State;

// A limit no chunk sequence of these tests reaches.
constexpr uint64_t kLongBody = 8 * 1024 * 1024;

// Everything a decoding run yields, gathered so that the whole run and a split run can be compared
// in one step.
struct Decoded
{
    ChunkState state = ChunkState::NeedMore;
    // Counted over every feed of the run, not per feed.
    size_t consumed = 0; // in all
    std::string body;
    int status = 0;
    std::string reason;

    // The defaulted comparison checks every field, body and reason included.
    bool operator==(const Decoded&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Decoded& d)
{
    // Prints only the first 40 body bytes, so long bodies stay readable in failure messages.
    return out << int(d.state) << " after " << d.consumed << " bytes: " << d.status << " " << d.reason << " ["
               << d.body.substr(0, 40) << "] (" << d.body.size() << " bytes)";
}

// Decodes the input as a connection receives it, in the pieces that `cuts`
// end, each fed with what the last left unconsumed.
Decoded decodeCut(std::string_view input, uint64_t maxBody, const std::vector<size_t>& cuts)
{
    // The decoder refuses bodies that exceed maxBody in total.
    ChunkedDecoder decoder(maxBody);
    Decoded d;
    // Holds the bytes the decoder has not consumed yet. Unlike the head reader, which rereads a
    // growing buffer, the decoder is given only what it left.
    std::string pending;
    size_t fed = 0;
    // The input end is added to the cuts, so the last piece is always fed.
    std::vector<size_t> ends = cuts;
    ends.push_back(input.size());
    for (size_t end : ends) {
        pending.append(input.substr(fed, end - fed));
        fed = end;
        // Decoded data is appended to d.body; the returned step tells how much of pending was
        // used.
        const ChunkedDecoder::Step step = decoder.feed(pending, d.body);
        EXPECT_LE(step.consumed, pending.size());
        // The body stays within the limit even in the 413 cases, so the decoder must refuse before
        // appending past it.
        EXPECT_LE(d.body.size(), maxBody);
        // The decoder's own count must match the bytes it has appended.
        EXPECT_EQ(decoder.decoded(), d.body.size());
        d.consumed += step.consumed;
        pending.erase(0, step.consumed);
        d.state = step.state;
        if (step.state == ChunkState::NeedMore) {
            // While it needs more, the decoder must take every byte it was given, keeping any
            // partial line itself.
            EXPECT_TRUE(pending.empty());
            continue;
        }
        // A status and reason come only with Done or Refused.
        d.status = step.status;
        d.reason = step.reason;
        // Once ended, it stays so.
        const ChunkedDecoder::Step again = decoder.feed("0\r\n\r\n", d.body);
        EXPECT_EQ(again.state, step.state);
        EXPECT_EQ(again.consumed, 0u);
        // Later pieces are not fed, so consumed stops where the body ended.
        break;
    }
    return d;
}

// Decodes the input whole, one byte at a time and cut at every point: every
// way must decode as the whole does.
Decoded decodeEveryWay(std::string_view input, uint64_t maxBody = kLongBody)
{
    // The reference: the whole input fed at once.
    const Decoded whole = decodeCut(input, maxBody, {});
    std::vector<size_t> bytes;
    // Cuts after every byte, so each byte arrives in its own feed.
    for (size_t cut = 1; cut < input.size(); ++cut)
        bytes.push_back(cut);
    EXPECT_EQ(decodeCut(input, maxBody, bytes), whole) << "byte by byte";
    // The size test sits in the loop condition, so inputs over 1024 bytes get no two-piece splits.
    // manyChunks is 20000 bytes and gets only the byte by byte run.
    for (size_t cut = 0; cut <= input.size() && input.size() <= 1024; ++cut)
        EXPECT_EQ(decodeCut(input, maxBody, {cut}), whole) << "cut after " << cut;
    return whole;
}

} // namespace

TEST(ChunkedDecoder, DecodesBodiesHoweverTheyAreCut)
{
    // The bytes that follow a body, which the decoder must leave unconsumed.
    const std::string next = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    std::string manyChunks;
    for (int i = 0; i < 2000; ++i)
        manyChunks += "1;e=v\r\nx\r\n";
    const struct
    {
        std::string input;
        std::string body;
        // Defaults to kLongBody; a case overrides it to test an exact or unbounded limit.
        uint64_t maxBody = kLongBody;
    } cases[] = {
        {"0\r\n\r\n", ""},
        {"5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world"},
        {"A\r\n0123456789\r\na\r\nabcdefghij\r\n0000\r\n\r\n", "0123456789abcdefghij"},
        {"4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n"}, // data that looks like line ends
        {"5;name=value\r\nhello\r\n0;last\r\n\r\n", "hello"},
        {"5 ; a = \"q \\\" ;\" ;b;c\t=\td\r\nhello\r\n0\r\n\r\n", "hello"},
        {"3;x=\"\"\r\nabc\r\n0;y=\"\xE4\xB8\xAD\"\r\n\r\n", "abc"},
        {"5\r\nhello\r\n0\r\nX-Sum: abc\r\nEmpty:\r\nY: a \xE4 b\r\n\r\n", "hello"},
        {"10\r\n0123456789abcdef\r\n0\r\n\r\n", "0123456789abcdef", 16}, // exactly the limit
        {"5\r\nhello\r\n0\r\n\r\n" + next, "hello"},
        {"0\r\nX: y\r\n\r\n" + next, ""},
        {"FFFFFFFFFFFFFFFF\r\nabc", "abc", UINT64_MAX}, // the largest size, still coming
        {manyChunks + "0\r\n\r\n", std::string(2000, 'x')}, // size lines bounded each, not in all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 60));
        const Decoded decoded = decodeEveryWay(c.input, c.maxBody);
        EXPECT_EQ(decoded.body, c.body);
        // With the largest size, only 3 of its bytes arrive, so the decoder must still want more;
        // there is no end to check consumption against.
        if (c.maxBody == UINT64_MAX) {
            EXPECT_EQ(decoded.state, ChunkState::NeedMore);
            continue;
        }
        EXPECT_EQ(decoded.state, ChunkState::Done) << decoded;
        // Whatever was not consumed must be exactly the next request, or nothing. For
        // "5\r\nhello\r\n0\r\n\r\n" followed by next, 3 + 7 + 3 + 2 = 15 bytes are consumed.
        EXPECT_EQ(c.input.substr(decoded.consumed), c.input.ends_with(next) ? next : "");
    }
}

TEST(ChunkedDecoder, RefusesMalformedAndOverlongBodies)
{
    const struct
    {
        std::string input;
        int status;
        // The limit the decoder is built with; the 413 cases set it to 16, to 0, or to the largest
        // value.
        uint64_t maxBody = kLongBody;
    } cases[] = {
        {"\r\nhello\r\n0\r\n\r\n", 400}, // no size
        {";a\r\n", 400},
        {"-5\r\nhello\r\n", 400},
        {"+5\r\nhello\r\n", 400},
        {"0x5\r\nhello\r\n", 400},
        {" 5\r\nhello\r\n", 400},
        {"5 \r\nhello\r\n", 400}, // blanks only before an extension
        {"5g\r\nhello\r\n", 400},
        {"5\nhello\r\n0\r\n\r\n", 400}, // bare LF after the size
        {"5\rhello", 400},
        {"5\r\nhello\n0\r\n\r\n", 400}, // bare LF after the data
        {"5\r\nhelloX\r\n", 400}, // more data than the size says
        {"5\r\nhello\r\n0\r\n\n", 400},
        {"5\r\nhello\r\n0\r\n\r\r", 400},
        {"5;\r\nhello\r\n", 400}, // extensions: a name, and a value after "="
        {"5;=x\r\nhello\r\n", 400},
        {"5;a=\r\nhello\r\n", 400},
        {"5;a b\r\nhello\r\n", 400},
        {"5;a=\"x\r\nhello\r\n", 400}, // an unended quoted string
        {"5;a=\"x\"y\r\nhello\r\n", 400},
        {"5;a=\"\x01\"\r\nhello\r\n", 400},
        {"5;a=b\nhello\r\n", 400},
        {"5;" + std::string(kMaxChunkLine, 'a') + "\r\nhello\r\n", 400},
        {"0\r\n folded\r\n\r\n", 400}, // trailers
        {"0\r\nNoColon\r\n\r\n", 400},
        {"0\r\nX : y\r\n\r\n", 400},
        {"0\r\nX: a\nb\r\n\r\n", 400},
        {"0\r\nX: a\x7F\r\n\r\n", 400},
        {"0\r\nX: a\r\r\n\r\n", 400},
        {"0\r\nX: " + std::string(kMaxTrailer, 'a') + "\r\n\r\n", 431},
        {"11\r\n", 413, 16}, // too long: one chunk, or all of them
        {"10\r\n0123456789abcdef\r\n1\r\n", 413, 16},
        {"8\r\n01234567\r\n9\r\n", 413, 16},
        {"1\r\n", 413, 0},
        {"10000000000000000\r\n", 413, UINT64_MAX}, // 17 digits: overflow
        {"00000000000000001\r\n", 413, UINT64_MAX},
        {"FFFFFFFFFFFFFFFFF\r\n", 413, UINT64_MAX},
    };
    // Each malformed or overlong input is decoded whole, byte by byte, and in every two-piece
    // split, and must be refused the same way in each.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 60));
        const Decoded decoded = decodeEveryWay(c.input, c.maxBody);
        // Hex sizes give the 413 cases their numbers: "11" is 17 bytes against a limit of 16, and
        // 16 + 1 or 8 + 9 also total 17. The 17-digit sizes are expected to give 413 even when, as
        // "00000000000000001", their value is 1.
        EXPECT_EQ(decoded.state, ChunkState::Refused) << decoded;
        EXPECT_EQ(decoded.status, c.status) << decoded;
        EXPECT_FALSE(decoded.reason.empty());
        // Every refusal must carry a reason and a status for which reasonPhrase knows a phrase.
        EXPECT_NE(reasonPhrase(decoded.status), "Unknown");
    }
}
