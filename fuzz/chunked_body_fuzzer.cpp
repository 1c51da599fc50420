// Zelvora2007 - fuzzing
// SPDX-License-Identifier: MIT
//
// Fuzzes the decoding of a chunked request body. The first byte sets the
// longest body taken (below 0x80: 64 times it; else no limit), the rest is
// the body as it arrives. However its bytes are cut, the decoder must read
// it as it reads it whole, decode no more than the limit and never use more
// input than it is given. The rest, taken as data, is also sent in chunks of
// sizes drawn from it, with extensions and trailers, and must come back.

#include "HttpRequest.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace zelvora::server;

namespace {

using State = ChunkedDecoder::State;

[[noreturn]] void fail(const char* what, size_t at)
{
    std::fprintf(stderr, "chunked_body_fuzzer: %s (at %zu)\n", what, at);
    std::abort();
}

struct Decoded
{
    State state = State::NeedMore;
    size_t consumed = 0;
    std::string body;
    int status = 0;
    std::string_view reason;

    bool operator==(const Decoded&) const = default;
};

// Decodes the input in pieces of the sizes `next` gives, each fed with what
// the last left unconsumed.
template<class Next> Decoded decode(std::string_view input, uint64_t maxBody, Next&& next)
{
    ChunkedDecoder decoder(maxBody);
    Decoded d;
    std::string pending;
    size_t fed = 0;
    while (fed < input.size() || fed == 0) {
        const size_t piece = std::min(next(), input.size() - fed);
        pending.append(input.substr(fed, piece));
        fed += piece;
        const ChunkedDecoder::Step step = decoder.feed(pending, d.body);
        if (step.consumed > pending.size())
            fail("more input was used than given", fed);
        if (d.body.size() > maxBody || decoder.decoded() != d.body.size())
            fail("the body decoded is longer than allowed, or miscounted", fed);
        if (step.state == State::NeedMore && step.consumed != pending.size())
            fail("input was left over while more was needed", fed);
        if (step.state == State::Refused && (step.reason.empty() || reasonPhrase(step.status) == "Unknown"))
            fail("a refusal has no reason", fed);
        d.consumed += step.consumed;
        pending.erase(0, step.consumed);
        d.state = step.state;
        d.status = step.status;
        d.reason = step.reason;
        if (step.state != State::NeedMore)
            break;
        if (input.empty())
            break;
    }
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint64_t maxBody = data[0] < 0x80 ? uint64_t(data[0]) * 64 : UINT64_MAX;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Decoded whole = decode(input, maxBody, [&] { return input.size(); });
    if (decode(input, maxBody, [] { return size_t(1); }) != whole)
        fail("the body decodes otherwise when fed byte by byte", 0);
    uint32_t state = 2166136261u;
    for (char c : input)
        state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
    const auto draw = [&] {
        state = state * 1103515245u + 12345u;
        return size_t(1 + (state >> 16) % 67);
    };
    if (decode(input, maxBody, draw) != whole)
        fail("the body decodes otherwise when fed in pieces", 0);
    if (whole.state == State::Done
        && decode(input.substr(0, whole.consumed), maxBody, [&] { return input.size(); }) != whole)
        fail("the bytes after a body change it", whole.consumed);

    // The input as data, sent as a client might.
    std::string sent;
    for (size_t at = 0; at < input.size();) {
        const size_t chunk = std::min(draw() * (draw() % 3 + 1), input.size() - at);
        char line[64];
        std::snprintf(line, sizeof line, (draw() & 1) ? "%zx" : "%zX", chunk);
        sent += line;
        if (draw() % 4 == 0)
            sent += draw() & 1 ? " ; name=\"a \\\" b\"" : ";n;m=v";
        sent += "\r\n";
        sent.append(input.substr(at, chunk));
        sent += "\r\n";
        at += chunk;
    }
    sent += draw() & 1 ? "0\r\n\r\n" : "0;end\r\nX-Sum: 1\r\n\r\n";
    const Decoded back = decode(sent, input.size(), draw);
    if (back.state != State::Done || back.body != input || back.consumed != sent.size())
        fail("a body sent in chunks does not come back", back.consumed);
    return 0;
}
