// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// What the engine refuses before it writes: collating orders, names and definitions (validateTableDef() in
// jet/Database.h), and keys that may not be Null.
#pragma once

#include "Layout.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jet {

// The sort order stored for a locale text such as ";LANGID=0x0809;CP=1252;COUNTRY=0". Throws Error for a
// malformed text and for every collating order but General.
std::uint16_t sortOrderFor(std::string_view locale);

// A name as the engine compares names: without regard to the case of ASCII letters.
std::u16string foldName(std::u16string_view name);

// Throws Error when the index admits no Null and the record holds one in its fields.
void checkRequiredKey(const IndexLayout& index, const std::vector<Value>& cells);

} // namespace jet
