// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// UTF-8 <-> UTF-16 for names and messages.
#pragma once

#include <string>
#include <string_view>

namespace jet {

std::string toUtf8(std::u16string_view text);
// Each byte that starts no well-formed UTF-8 sequence becomes one U+FFFD.
std::u16string fromUtf8(std::string_view text);

} // namespace jet
