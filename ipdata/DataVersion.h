// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <string>

namespace zelvora::server {

// The day (UTC) the data was built, as YYYY-MM-DD, from its data version:
// the time of the build in seconds since 1970.
std::string dataDate(int64_t dataVersion);

} // namespace zelvora::server
