// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "DataVersion.h"

#include <ctime>

namespace zelvora::server {

// Treats the version as seconds since 1970, breaks it into a UTC date and formats it; if either
// step fails the result is "?".
std::string dataDate(int64_t dataVersion)
{
    const time_t t = time_t(dataVersion);
    std::tm tm {};
    char buffer[32];
    if (!gmtime_r(&t, &tm) || std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm) == 0)
        return "?";
    return buffer;
}

} // namespace zelvora::server
