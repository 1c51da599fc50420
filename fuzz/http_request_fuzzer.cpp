// Zelvora2007 - fuzzing
// SPDX-License-Identifier: MIT
//
// Fuzzes the reading of a request head. The server feeds a HeadReader its
// input each time more bytes arrive and acts on the first reading that is not
// Incomplete, so however the bytes are cut, that reading must be the reading
// of them all: no cut may complete or refuse a head that the whole input
// reads otherwise, and the bytes after a complete head (a body, the next
// request) must not change it. readRequestHead must read as a HeadReader
// does, but for refusing chunked bodies.

#include "Handler.h"
#include "HttpRequest.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace zelvora::server;

namespace {

using State = HeadReading::State;

// As the server's routes: one request takes bodies past kMaxRequestBody.
class Limits : public BodyLimits
{
public:
    uint64_t maxBody(std::string_view method, std::string_view target) const override
    {
        return method == "POST" && target.substr(0, target.find('?')) == "/api/v1/lookup" ? 8 * 1024 * 1024
                                                                                          : kMaxKeptBody;
    }
};
const Limits kLimits;

[[noreturn]] void fail(const char* what, size_t cut)
{
    std::fprintf(stderr, "http_request_fuzzer: %s (after %zu bytes)\n", what, cut);
    std::abort();
}

bool within(std::string_view part, std::string_view whole)
{
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void check(const HeadReading& reading, std::string_view input)
{
    switch (reading.state) {
    case State::Incomplete:
        break;
    case State::Refused:
        switch (reading.status) {
        case 400:
        case 413:
        case 414:
        case 431:
        case 501:
        case 505:
            break;
        default:
            fail("a head was refused with an unexpected status", input.size());
        }
        if (reading.reason.empty() || reasonPhrase(reading.status) == "Unknown")
            fail("a refusal has no reason", input.size());
        break;
    case State::Complete: {
        const RequestHead& head = reading.head;
        if (reading.length < 4 || reading.length > input.size()
            || input.substr(reading.length - 4, 4) != "\r\n\r\n")
            fail("a complete head does not end in an empty line within the input", input.size());
        const std::string_view bytes = input.substr(0, reading.length);
        // "/" is the path of an absolute target that has none.
        if (head.method.empty() || head.target.empty() || !within(head.method, bytes)
            || !(within(head.target, bytes) || head.target == "/")
            || !(head.host.empty() || within(head.host, bytes)))
            fail("the method, target or host is not a part of the head", input.size());
        for (char c : head.target) {
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                fail("the target holds a space, a control character or a byte that is not ASCII",
                     input.size());
        }
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
                fail("a line of the head ends in a bare LF", input.size());
        }
        for (char c : head.forwardedFor) {
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                fail("X-Forwarded-For holds a control character", input.size());
        }
        if (head.contentLength > kMaxRequestBody && maxKeptBody(&kLimits, head) <= kMaxRequestBody)
            fail("a body too long to read past was taken", input.size());
        if (head.chunked && (head.contentLength != 0 || head.http10))
            fail("a chunked body has a length too, or comes in HTTP/1.0", input.size());
        break;
    }
    }
}

// All of a reading, to compare two.
std::string describe(const HeadReading& reading)
{
    if (reading.state == State::Incomplete)
        return "incomplete";
    if (reading.state == State::Refused)
        return std::to_string(reading.status) + " " + std::string(reading.reason);
    const RequestHead& h = reading.head;
    std::string text = std::to_string(reading.length) + " " + std::string(h.method) + " "
        + std::string(h.target) + (h.http10 ? " 1.0" : " 1.1") + (h.keepAlive ? " keep" : " close") + " "
        + std::to_string(h.contentLength) + (h.chunked ? " chunked" : "")
        + (h.expectContinue ? " continue" : "") + " " + h.forwardedFor;
    for (std::string_view value : {h.host, h.contentType, h.origin, h.fetchSite})
        text += " [" + std::string(value) + "]";
    return text;
}

// Feeds a HeadReader the input in pieces of the sizes `next` gives, each time
// the whole of what has arrived, into a buffer that grows and moves as a
// connection's does; describes the first reading that is not Incomplete.
template<class Next> std::string readInPieces(std::string_view input, Next&& next)
{
    HeadReader reader(&kLimits);
    std::string received;
    while (received.size() < input.size()) {
        received.append(input.substr(received.size(), next()));
        const HeadReading reading = reader.read(received);
        check(reading, received);
        if (reading.state != State::Incomplete)
            return describe(reading);
    }
    return describe(reader.read(received));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const HeadReading whole = HeadReader(&kLimits).read(input);
    check(whole, input);
    const std::string expected = describe(whole);

    const HeadReading legacy = readRequestHead(input, &kLimits);
    if (whole.state == State::Complete && whole.head.chunked) {
        if (legacy.state != State::Refused || legacy.status != 501)
            fail("readRequestHead took a chunked body", size);
    } else if (describe(legacy) != expected) {
        fail("readRequestHead reads otherwise than a HeadReader", size);
    }

    // A new reader on each cut after a line end and every 61st byte: where
    // the bytes of a request are read up to.
    for (size_t cut = 1; cut < size; ++cut) {
        if (input[cut - 1] != '\n' && input[cut - 1] != '\r' && cut % 61 != 0)
            continue;
        const HeadReading part = HeadReader(&kLimits).read(input.substr(0, cut));
        check(part, input.substr(0, cut));
        if (part.state != State::Incomplete && describe(part) != expected)
            fail("the head reads otherwise when its bytes are cut here", cut);
    }
    if (whole.state == State::Complete
        && describe(HeadReader(&kLimits).read(input.substr(0, whole.length))) != expected)
        fail("the bytes after a complete head change it", whole.length);

    // One reader fed byte by byte, and in pieces of sizes drawn from the input.
    if (readInPieces(input, [] { return size_t(1); }) != expected)
        fail("the head reads otherwise when fed byte by byte", size);
    uint32_t state = 2166136261u;
    for (char c : input)
        state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
    const auto draw = [&] {
        state = state * 1103515245u + 12345u;
        return size_t(1 + (state >> 16) % 97);
    };
    if (readInPieces(input, draw) != expected)
        fail("the head reads otherwise when fed in pieces", size);
    return 0;
}
