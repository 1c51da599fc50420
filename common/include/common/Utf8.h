// Zelvora2007 - code shared by the client, the server and the Access writer
// The check of UTF-8 text that comes from outside.
#pragma once

#include <string_view>

namespace zelvora::common {

// True for well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, nothing cut short.
bool isValidUtf8(std::string_view bytes);

} // namespace zelvora::common
