// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// UTF-8 <-> UTF-16 for names and messages, and the one GBK conversion of the tools.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace jet {

std::string toUtf8(std::u16string_view text);
// Invalid UTF-8 sequences become U+FFFD.
std::u16string fromUtf8(std::string_view text);

// Decodes GBK (code page 936) text; nullopt when the bytes are not valid GBK.
std::optional<std::u16string> fromGbk(std::string_view bytes);

} // namespace jet
