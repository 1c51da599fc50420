// Zelvora2007 - code shared by the client, the server and the Access writer
// SPDX-License-Identifier: MIT

#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

namespace zelvora::common {

// "what: " and the system's text for errno, for the message of a system call that has just failed.
// errno is read before anything else can change it; the text comes from strerror_r, safe in any thread.
inline std::string errnoText(std::string_view what)
{
    const int error = errno;
    std::string text(what);
    text += ": ";
    text += std::generic_category().message(error);
    return text;
}

} // namespace zelvora::common
