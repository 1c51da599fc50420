// Zelvora2007 query server fuzzing
// SPDX-License-Identifier: MIT
//
// Fuzzes the reading of a request head. The server reads it again each time
// more bytes arrive and acts on the first reading that is not Incomplete, so
// however the bytes are cut, that reading must be the reading of them all:
// no cut may complete or refuse a head that the whole input reads otherwise,
// and the bytes after a complete head (a body, the next request) must not
// change it.

#include "HttpRequest.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace zelvora::server;

namespace {

using State = HeadReading::State;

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
        if (reading.length == 0 || reading.length > input.size() || input[reading.length - 1] != '\n')
            fail("a complete head does not end in a line end within the input", input.size());
        const std::string_view bytes = input.substr(0, reading.length);
        if (head.method.empty() || head.target.empty() || !within(head.method, bytes)
            || !within(head.target, bytes))
            fail("the method or target is not a part of the head", input.size());
        for (char c : head.target) {
            if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
                fail("the target holds a space or a control character", input.size());
        }
        for (char c : head.forwardedFor) {
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                fail("X-Forwarded-For holds a control character", input.size());
        }
        if (head.contentLength > kMaxRequestBody)
            fail("a body too long to read past was taken", input.size());
        break;
    }
    }
}

bool same(const HeadReading& a, const HeadReading& b)
{
    if (a.state != b.state)
        return false;
    if (a.state == State::Refused)
        return a.status == b.status && a.reason == b.reason;
    if (a.state == State::Incomplete)
        return true;
    return a.length == b.length && a.head.method == b.head.method && a.head.target == b.head.target
        && a.head.http10 == b.head.http10 && a.head.keepAlive == b.head.keepAlive
        && a.head.contentLength == b.head.contentLength && a.head.expectContinue == b.head.expectContinue
        && a.head.forwardedFor == b.head.forwardedFor;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const HeadReading whole = readRequestHead(input);
    check(whole, input);

    // Cuts after every line end and every 61st byte: where the bytes of a request are read up to.
    for (size_t cut = 1; cut < size; ++cut) {
        if (input[cut - 1] != '\n' && input[cut - 1] != '\r' && cut % 61 != 0)
            continue;
        const HeadReading part = readRequestHead(input.substr(0, cut));
        check(part, input.substr(0, cut));
        if (part.state != State::Incomplete && !same(part, whole))
            fail("the head reads otherwise when its bytes are cut here", cut);
    }
    if (whole.state == State::Complete && !same(readRequestHead(input.substr(0, whole.length)), whole))
        fail("the bytes after a complete head change it", whole.length);
    return 0;
}
