// Zelvora2007 - code shared by the client, the server and the Access writer
// SPDX-License-Identifier: MIT

#include "common/MailAddress.h"

namespace zelvora::common {

namespace {

// Tests ASCII ranges only, so any byte of 0x80 or above fails and UTF-8 letters are refused in
// both parts.
bool isAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True only for a nonempty part with no dot at either end and no two dots in a row: "a.b" passes,
// ".a", "a." and "a..b" fail.
bool dotsApart(std::string_view part)
{
    return !part.empty() && part.front() != '.' && part.back() != '.' && part.find("..") == part.npos;
}

} // namespace

bool isPlainMailAddress(std::string_view address)
{
    const size_t at = address.find('@');
    // The second search refuses a second '@', so "a@b@c" is false.
    if (address.size() > 254 || at == address.npos || address.find('@', at + 1) != address.npos)
        return false;
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    if (local.size() > 64 || !dotsApart(local) || !dotsApart(domain))
        return false;
    // Quoted local parts are refused, since '"' and '\\' are not listed.
    constexpr std::string_view localMarks = ".!$'*+-=^_`{|}~";
    for (char c : local) {
        if (!isAlnum(c) && localMarks.find(c) == localMarks.npos)
            return false;
    }
    // The domain takes only letters, digits, '-' and '.', so a bracketed IP literal fails.
    for (char c : domain) {
        if (!isAlnum(c) && c != '-' && c != '.')
            return false;
    }
    return true;
}

} // namespace zelvora::common
