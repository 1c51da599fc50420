// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdio>
#include <string>

namespace zelvora::server {

// One line of the server's log, on standard error.
inline void say(const std::string& message)
{
    std::fprintf(stderr, "zelvora-server: %s\n", message.c_str());
}

} // namespace zelvora::server
