// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// A small reader of Jet 4.0 files, enough to check what our writer produced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace jettest {

using Bytes = std::vector<std::uint8_t>;
struct NullValue
{
    bool operator==(const NullValue&) const = default;
};
using Cell = std::variant<NullValue, bool, std::int64_t, double, std::u16string, Bytes>;
using Row = std::vector<Cell>; // by column number

struct Column
{
    std::u16string name;
    int type = 0, number = 0, varIndex = 0, fixedOffset = 0, length = 0, flags = 0;
};

struct Index
{
    std::u16string name;
    std::vector<int> columns;
    int flags = 0, kind = 0;
    std::uint32_t root = 0, map = 0, uniqueCount = 0;
};

struct Tdef
{
    std::uint32_t page = 0, rowCount = 0, ownedMap = 0, freeMap = 0;
    bool system = false;
    int varCount = 0;
    std::vector<Column> columns; // by column number
    std::vector<Index> indexes; // by index number
};

struct IndexTree
{
    std::vector<Bytes> entries; // leaf entries in tree order
    int levels = 0;
    std::vector<std::uint32_t> pages;
    bool linksConsistent = true; // prev/next of each level match the tree order
};

class JetFile
{
public:
    explicit JetFile(const std::filesystem::path& path);

    std::size_t pageCount() const { return m_data.size() / 4096; }
    const std::uint8_t* page(std::uint32_t n) const { return &m_data.at(std::size_t(n) * 4096); }
    Bytes decryptedHeader() const;

    Tdef tdef(std::uint32_t page) const;
    std::vector<std::uint32_t> usageMap(std::uint32_t rowPointer) const;
    Bytes dataRow(std::uint32_t page, int row) const;
    std::vector<Row> rows(const Tdef& t) const;
    Row decodeRow(const Tdef& t, const Bytes& raw) const;
    IndexTree indexTree(const Index& ix) const;
    Bytes longValue(const Bytes& header) const;

    // A user or system table found through the catalog by name.
    std::optional<Tdef> table(const std::u16string& name) const;

private:
    Bytes m_data;
};

} // namespace jettest
