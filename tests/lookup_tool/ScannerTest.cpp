// Zelvora2007 - command-line lookup tests
// SPDX-License-Identifier: MIT

#include "AddressScanner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace zelvora::lookup;

namespace {

// The addresses found in text, as they stand there, joined by '|'.
std::string found(std::string_view text)
{
    std::string joined;
    size_t at = 0;
    while (auto address = nextAddress(text, at)) {
        EXPECT_LT(address->begin, address->end);
        EXPECT_LE(address->end, text.size());
        if (!joined.empty())
            joined += '|';
        joined += text.substr(address->begin, address->end - address->begin);
        at = address->end;
    }
    return joined;
}

struct Case
{
    const char* text;
    const char* addresses;
};

TEST(AddressScanner, FindsAddressesInFreeText)
{
    const Case cases[] = {
        // IPv4 standing on its own, with punctuation around it.
        {"8.8.8.8", "8.8.8.8"},
        {"8.8.8.8 - - [13/Dec/2026:06:10:00 +0000] \"GET / HTTP/1.1\" 200", "8.8.8.8"},
        {"see 8.8.8.8.", "8.8.8.8"},
        {"see 8.8.8.8...", "8.8.8.8"},
        {"(1.2.3.4), \"5.6.7.8\"; <9.9.9.9>", "1.2.3.4|5.6.7.8|9.9.9.9"},
        {"ip=1.2.3.4&next=5.6.7.8", "1.2.3.4|5.6.7.8"},
        {"http://1.2.3.4/path?x=1 10.0.0.0/8", "1.2.3.4|10.0.0.0"},
        {"inet addr:192.168.1.10  Bcast:192.168.1.255  Mask:255.255.255.0",
         "192.168.1.10|192.168.1.255|255.255.255.0"},
        {"1.2.3.4:8080 1.2.3.4: refused", "1.2.3.4|1.2.3.4"},
        {"地址8.8.8.8在", "8.8.8.8"},
        {"\xff\xfe"
         "1.2.3.4"
         "\x80",
         "1.2.3.4"},
        {"0.0.0.0 255.255.255.255 008.008.008.008", "0.0.0.0|255.255.255.255|008.008.008.008"},
        // Not IPv4: longer runs, out of range, touching words, too few parts.
        {"1.2.3.4.5", ""},
        {"10.0.0.256", ""},
        {"1.2.3", ""},
        {"1.2.3.4a 1.2.3.4g v1.2.3.4 1.2.3.4_x x_1.2.3.4", ""},
        {"4.3.2.1.in-addr.arpa", ""},
        {"1111.2.3.4 1.2.3.0004", ""},
        {"1.2.3.4:123456 1.2.3.4:80x", ""},
        {"version 2.10.3, HTTP/1.1, 12.5%", ""},
        // IPv6 in its forms.
        {"::1", "::1"},
        {"2001:db8::1 and 2001:DB8:0:0:0:0:0:1", "2001:db8::1|2001:DB8:0:0:0:0:0:1"},
        {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
        {"[2001:db8::1]:443", "2001:db8::1"},
        {"fe80::1%eth0 fe80::1%25, fe80::1%", "fe80::1%eth0|fe80::1%25|fe80::1"},
        {"from fe80::1: refused", "fe80::1"},
        {"addr:2001:db8::2", "2001:db8::2"},
        {"1:2:3:4:5:6:7:8 1:2:3:4:5:6:7:: ::2:3:4:5:6:7:8",
         "1:2:3:4:5:6:7:8|1:2:3:4:5:6:7::|::2:3:4:5:6:7:8"},
        {"2001:db8::", "2001:db8::"},
        // Not IPv6: times, MAC addresses, C++ names, malformed groups.
        {"12:34:56 2026:06:10:00 10:00:00.123", ""},
        {"00:11:22:33:44:55 00-11-22-33-44-55 0011.2233.4455", ""},
        {"std::cout Class::member a::b::c", ""},
        {":: ::: 1:::2 1::2::3 12345::1 1:2:3:4:5:6:7:8:9 1:2:3:4:5:6:7:8::", ""},
        {"::ffff:1.2.3.4.5 ::ffff:1.2.3 1:2:3:4:5:6:7:1.2.3.4", ""},
        {"fe80::1g fe80::1_x", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(c.text), c.addresses) << c.text;
}

TEST(AddressScanner, ReadsTheAddressItFinds)
{
    // The scanner's reading against the C library's for addresses it also accepts.
    const char* const texts[] = {"8.8.8.8",
                                 "0.0.0.0",
                                 "255.255.255.255",
                                 "::1",
                                 "::",
                                 "1::",
                                 "2001:db8::1",
                                 "2001:db8:0:1:2:3:4:5",
                                 "1:2:3:4:5:6:7::",
                                 "::2:3:4:5:6:7:8",
                                 "a:b::c:d",
                                 "::ffff:1.2.3.4",
                                 "64:ff9b::192.0.2.33",
                                 "1:2:3:4:5:6:1.2.3.4",
                                 "FFFF::ffff"};
    for (const char* text : texts) {
        std::array<uint8_t, 16> expected {};
        if (inet_pton(AF_INET, text, expected.data() + 12) == 1) {
            expected[10] = expected[11] = 0xFF;
        } else {
            ASSERT_EQ(inet_pton(AF_INET6, text, expected.data()), 1) << text;
        }
        const auto parsed = parseAddress(text);
        if (std::string_view(text) == "::") {
            EXPECT_FALSE(parsed);
            continue;
        }
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->bytes, expected) << text;
        EXPECT_EQ(parsed->netAddress().bytes(), expected) << text;
        EXPECT_EQ(parsed->isIPv4,
                  std::string_view(text).find(':') == std::string_view::npos
                      || std::string_view(text).starts_with("::ffff:1"))
            << text;
    }
    EXPECT_EQ(parseAddress("008.008.008.010")->ipv4(), 0x0808080Au);
    EXPECT_EQ(parseAddress("fe80::1%eth0")->bytes[15], 1);
    for (const char* bad :
         {"", " 8.8.8.8", "8.8.8.8 ", "8.8.8.8.", "[::1]", "fe80::1%", "fe80::1%e th0", "1.2.3.4:80"})
        EXPECT_FALSE(parseAddress(bad)) << bad;
}

TEST(AddressScanner, BinaryAndLongInputEndsWell)
{
    std::string bytes;
    for (int i = 0; i < 256 * 64; ++i)
        bytes.push_back(char((i * 7919) & 0xFF));
    bytes += "::";
    std::string longRun(100000, '1');
    longRun += ".1.1.1 2.2.2.2";
    EXPECT_EQ(found(longRun), "2.2.2.2");
    std::string colons(100000, ':');
    EXPECT_EQ(found(colons + "1"), "");
    found(bytes); // must end without a fault
}

} // namespace
