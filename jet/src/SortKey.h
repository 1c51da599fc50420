// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// Index keys: how Jet 4.0 turns column values into bytes that sort in index order.
#pragma once

#include "Bytes.h"
#include "Layout.h"

#include <cstdint>
#include <string_view>

namespace jet {

// True when textKey() knows the sort code of every character of the text.
bool hasTextKey(std::u16string_view text);

// The key of a text in the General sort order (LCID 1033, version 0), without the
// leading flag byte. Throws Error for a character whose sort code is not known here.
Bytes textKey(std::u16string_view text);

// Column keys with their flag byte, for ascending index columns.
void appendNullKey(Bytes& key);
void appendLongKey(Bytes& key, std::int32_t v);
void appendIntegerKey(Bytes& key, std::int16_t v);
void appendByteKey(Bytes& key, std::uint8_t v);
void appendTextKey(Bytes& key, std::u16string_view text);

// The key of a row in an index, without the row's address. The cells are by column number and converted.
Bytes indexKey(const TableLayout& table, const IndexLayout& index, const std::vector<Cell>& cells);
Bytes indexKey(const TableLayout& table, const IndexLayout& index, const std::vector<Value>& values);

} // namespace jet
