// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// Table, column and index definitions handed to the writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jet {

// Column types, with the type codes the file format uses.
enum class ColumnType : std::uint8_t
{
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    Long = 0x04,
    Single = 0x06,
    Double = 0x07,
    DateTime = 0x08,
    Text = 0x0A,
};

// True for the type codes this writer can store.
bool isSupportedType(int code);

struct ColumnDef
{
    std::u16string name;
    ColumnType type = ColumnType::Long;
    int size = 0; // text columns: the maximum number of characters (1..255)
    bool allowZeroLength = false; // text columns: whether an empty text may be stored
};

struct IndexDef
{
    std::u16string name;
    std::vector<std::u16string> columns; // all ascending
    bool primary = false; // a primary key is unique and admits no Null
    bool unique = false;
};

struct TableDef
{
    std::u16string name;
    std::vector<ColumnDef> columns;
    std::vector<IndexDef> indexes;
};

} // namespace jet
