// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvora::server {

// The one place where text crosses between UTF-8, which the server keeps in
// memory and in its database, and GBK (CP936), which the client speaks.

bool isValidUtf8(std::string_view bytes);

// Characters that GBK cannot hold become "?"; invalid UTF-8 sequences too.
std::string utf8ToGbk(std::string_view utf8);

// Empty when the bytes are not valid GBK.
std::optional<std::string> gbkToUtf8(std::string_view gbk);

} // namespace zelvora::server
