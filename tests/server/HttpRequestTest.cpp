// Zelvora2007 query server tests
// SPDX-License-Identifier: MIT

#include "HttpRequest.h"

#include <gtest/gtest.h>

using namespace zelvora::server;

// Each case gives readRequestHead a single buffer and checks its state; a refusal must carry its
// status, and a complete reading must report a length equal to the whole input, since no case has
// bytes after the head.
TEST(HttpRequest, ReadsHeadsAndRefusesWhatItCannotServe)
{
    using State = HeadReading::State;
    // The target alone is kMaxRequestLine characters, so with the method and version the request
    // line runs past its limit.
    const std::string longTarget
        = "GET /" + std::string(kMaxRequestLine, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    // One header value of kMaxRequestHead characters pushes the head past its size limit while the
    // request line stays short.
    const std::string longHead
        = "GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(kMaxRequestHead, 'a') + "\r\n\r\n";
    // The cases cover bare LF endings, empty lines before the request, incomplete input, malformed
    // request lines and headers, bad and conflicting Content-Length values, sizes over the limits
    // and chunked encoding. Two equal Content-Length headers are accepted, two different ones
    // refused, and both a value too large for 64 bits and 65537 get 413.
    const struct
    {
        std::string input;
        State state;
        // Compared only for refused cases; the others leave it at 0.
        int status; // of a refusal
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", State::Complete, 0},
        {"GET / HTTP/1.1\nHost: x\n\n", State::Complete, 0}, // bare LF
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
        {"GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", State::Refused, 501},
        {longTarget, State::Refused, 414},
        {longTarget.substr(0, kMaxRequestLine + 10), State::Refused, 414}, // known before the line ends
        {longHead, State::Refused, 431},
    };
    for (const auto& c : cases) {
        const HeadReading reading = readRequestHead(c.input);
        // Only the first 80 characters are printed, so the long cases do not flood the output.
        EXPECT_EQ(reading.state, c.state) << c.input.substr(0, 80);
        if (c.state == State::Refused) {
            EXPECT_EQ(reading.status, c.status) << c.input.substr(0, 80);
        }
        if (c.state == State::Complete) {
            // length counts every byte of the head up to and including the blank line that ends
            // it.
            EXPECT_EQ(reading.length, c.input.size()) << c.input.substr(0, 80);
        }
    }
}

TEST(HttpRequest, KeepsWhatTheServerActsOn)
{
    // Seven body bytes follow the head, and completion with them present shows reading stops at
    // the blank line. The two X-Forwarded-For headers differ in case and padding yet are joined
    // with a comma and trimmed, and Content-Length 007 reads as 7.
    const HeadReading reading
        = readRequestHead("HEAD /cgi-bin/getclientip.asp?IP=1.2.3.4 HTTP/1.1\r\n"
                          "Host: x\r\nX-Forwarded-For: 10.0.0.1\r\nx-forwarded-for:  10.0.0.2 \r\n"
                          "Content-Length: 007\r\nExpect: 100-Continue\r\n\r\nbody...");
    ASSERT_EQ(reading.state, HeadReading::State::Complete);
    EXPECT_EQ(reading.head.method, "HEAD");
    EXPECT_EQ(reading.head.target, "/cgi-bin/getclientip.asp?IP=1.2.3.4");
    EXPECT_EQ(reading.head.forwardedFor, "10.0.0.1,10.0.0.2");
    EXPECT_EQ(reading.head.contentLength, 7u);
    // The Expect value 100-Continue is matched regardless of its case.
    EXPECT_TRUE(reading.head.expectContinue);
    // An HTTP/1.1 head without a Connection header keeps the connection.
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
    // Only the keepAlive flag is compared here, not the state of the reading.
    for (const auto& c : cases)
        EXPECT_EQ(readRequestHead(c.head).head.keepAlive, c.keepAlive) << c.head;
}
