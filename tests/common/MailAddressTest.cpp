// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "common/MailAddress.h"

#include <gtest/gtest.h>
#include <string>

using zelvora::common::isPlainMailAddress;

// The length cases set the limits: a 64-character local part with 189 domain characters (254 in
// all) passes, while 255 characters in all, or a 65-character local part, fail.
TEST(MailAddress, TakesPlainAddressesOnly)
{
    const struct
    {
        std::string address;
        bool plain;
    } cases[] = {
        {"feedback@varnolt.example", true},
        {"ops.team+ip@mail-1.example.org", true},
        {"o'brien@example.com", true},
        {"a@b", true},
        {std::string(64, 'a') + "@" + std::string(189, 'b'), true},
        {std::string(64, 'a') + "@" + std::string(190, 'b'), false}, // 255 characters
        {std::string(65, 'a') + "@b", false},
        {"", false},
        {"feedback", false},
        {"@example.com", false},
        {"feedback@", false},
        {"a@b@c", false},
        {".a@b", false},
        {"a.@b", false},
        {"a..b@c", false},
        {"a@b..c", false},
        {"a@.b", false},
        {"\"a b\"@c", false},
        {"a b@c", false},
        {"a@c?subject=x", false},
        {"a@c&body=x", false},
        {"a%40b@c", false},
        {"a@c#x", false},
        {"a@c/x", false},
        {"a@c\r\nBcc:x@y", false},
        {"Feedback <a@c>", false},
        {"用户@example.com", false},
    };
    // Dots at an end or doubled, quoted or spaced local parts, ?, &, %, #, /, line breaks, the
    // display-name form and non-ASCII characters are all refused.
    for (const auto& c : cases)
        EXPECT_EQ(isPlainMailAddress(c.address), c.plain) << c.address;
}
