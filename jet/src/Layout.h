// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// Where a table's columns sit in its rows, and the table definition (TDEF) bytes.
#pragma once

#include "Bytes.h"
#include "Format.h"
#include "jet/Database.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace jet {

// A stored value: public values after conversion, plus raw bytes for binary columns.
using Cell = std::variant<Null, bool, std::int64_t, double, std::u16string, Bytes>;

struct ColumnLayout
{
    std::u16string name;
    std::uint8_t type = 0;
    std::uint16_t number = 0; // also the bit in the null mask
    std::uint16_t varIndex = 0; // variable columns: slot in the offset table
    std::uint16_t fixedOffset = 0; // fixed columns: start in the fixed area
    std::uint16_t length = 0; // bytes in the TDEF: fixed size, or 2 x characters
    std::uint8_t flags = 0;
    bool fixed = false;
    int maxChars = 0;
    bool allowZeroLength = false;
};

struct IndexLayout
{
    std::u16string name;
    std::vector<std::uint16_t> columns; // column numbers, ascending order
    std::uint8_t flags = 0; // realIndex::kUnique, ...
    std::uint8_t kind = logicalIndex::kOrdinary; // or logicalIndex::kPrimaryKey
};

struct TableLayout
{
    std::u16string name;
    bool system = false;
    std::vector<ColumnLayout> columns; // by column number
    std::vector<IndexLayout> indexes; // by index number; one real index each
    std::uint16_t fixedSize = 0;
    std::uint16_t varCount = 0;

    // Column numbers in the order their records are stored: Jet lists its own
    // tables' columns by name, user tables by number.
    std::vector<std::uint16_t> recordOrder() const;
    // Index numbers in the order of their logical blocks (by name, like Jet).
    std::vector<std::uint16_t> logicalOrder() const;
    // Long-value columns (memo, OLE) in the order the TDEF trailer lists them.
    std::vector<std::uint16_t> longValueColumns() const;
};

// Column type properties of the format.
bool isFixedType(std::uint8_t type);
std::uint16_t fixedLength(std::uint8_t type);

// Lays out a user table. The definition must have passed validateTableDef().
TableLayout layoutUserTable(const TableDef& def);

struct SystemColumn
{
    const char16_t* name;
    std::uint8_t type;
    std::uint16_t length; // bytes, for variable columns
    std::uint8_t flags;
};
// Lays out one of Jet's own tables from its columns and indexes.
TableLayout layoutSystemTable(std::u16string name, const std::vector<SystemColumn>& columns,
                              std::vector<IndexLayout> indexes);

// Everything in a TDEF that changes while a table is written.
struct TdefState
{
    std::uint32_t rowCount = 0;
    std::uint32_t ownedMap = 0; // row pointers
    std::uint32_t freeMap = 0;
    std::vector<std::uint32_t> uniqueCounts; // per index
    std::vector<std::uint32_t> indexMaps; // row pointers, per index
    std::vector<std::uint32_t> indexRoots; // per index
    std::vector<std::pair<std::uint32_t, std::uint32_t>> longValueMaps; // per longValueColumns()
};

// The definition bytes, starting with the 8-byte page header of the first page.
Bytes tdefBytes(const TableLayout& table, const TdefState& state);
// Splits definition bytes over pages; pages.size() must equal tdefPageCount().
std::vector<Page> tdefPages(const Bytes& tdef, const std::vector<std::uint32_t>& pageNumbers);
std::size_t tdefPageCount(std::size_t tdefLength);

// One row in the Jet 4 row format. cells are by column number and already converted.
Bytes encodeRow(const TableLayout& table, const std::vector<Cell>& cells);
Bytes encodeRow(const TableLayout& table, const std::vector<Value>& values);

} // namespace jet
