// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT

#include "Layout.h"

#include "SortKey.h"

#include <algorithm>
#include <cstring>

namespace jet {
namespace {

// Orders names the way Jet does in its catalogs: by General sort key, then by text.
bool lessByKey(const std::u16string& a, const std::u16string& b)
{
    // When both names have a sort key, the keys decide; if either name lacks one, or the keys are
    // equal, the names' UTF-16 code units decide.
    if (hasTextKey(a) && hasTextKey(b)) {
        const Bytes ka = textKey(a), kb = textKey(b);
        if (ka != kb)
            return ka < kb;
    }
    return a < b;
}

// Walks the columns in definition order, counting variable columns and packing fixed values end to
// end. For Long, Text, Boolean, Integer: Long gets offset 0, Text gets variable index 0, Boolean
// takes no bytes, Integer gets offset 4, so fixedSize is 6 and varCount is 1. Variable columns
// keep whatever length the caller set.
void finishLayout(TableLayout& t)
{
    std::uint16_t fixed = 0, vars = 0;
    for (auto& c : t.columns) {
        c.fixed = isFixedType(c.type);
        if (c.fixed) {
            // Jet also fills the variable index of fixed columns: the number of
            // variable columns before them.
            c.varIndex = vars;
            c.length = fixedLength(c.type);
            // Booleans get no offset and add nothing to fixedSize, because encodeRowOf stores them
            // only as a null-mask bit.
            if (c.type != std::uint8_t(ColumnType::Boolean)) {
                c.fixedOffset = fixed;
                fixed = std::uint16_t(fixed + c.length);
            }
        } else {
            c.varIndex = vars++;
        }
    }
    t.fixedSize = fixed;
    t.varCount = vars;
}

} // namespace

// Accepts only the eight public types; the Binary, Memo and OLE codes, and any code outside the
// enum, give false.
bool isSupportedType(int code)
{
    switch (ColumnType(code)) {
    case ColumnType::Boolean:
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::DateTime:
    case ColumnType::Text:
        return true;
    }
    return false;
}

bool isFixedType(std::uint8_t type)
{
    return type != std::uint8_t(ColumnType::Text) && type != kTypeBinary && type != kTypeMemo
        && type != kTypeOle;
}

// Text and any code the switch does not list give 0, the length of a column that is not fixed.
std::uint16_t fixedLength(std::uint8_t type)
{
    switch (ColumnType(type)) {
    case ColumnType::Boolean:
    case ColumnType::Byte:
        return 1;
    case ColumnType::Integer:
        return 2;
    case ColumnType::Long:
    case ColumnType::Single:
        return 4;
    case ColumnType::Double:
    case ColumnType::DateTime:
        return 8;
    case ColumnType::Text:
        break;
    }
    return 0;
}

// Column numbers in definition order. For a system table they are stable-sorted by name, so equal
// names keep their definition order. tdefBytes uses this order for the column records and names,
// and longValueColumns uses it for the long-value list.
std::vector<std::uint16_t> TableLayout::recordOrder() const
{
    std::vector<std::uint16_t> order(columns.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = std::uint16_t(i);
    if (system)
        std::stable_sort(order.begin(), order.end(),
                         [&](auto a, auto b) { return lessByKey(columns[a].name, columns[b].name); });
    return order;
}

// Logical-index blocks always follow name order, whatever the table kind. Each entry is still the
// index's position in indexes, which tdefBytes writes as both its number and its real index.
std::vector<std::uint16_t> TableLayout::logicalOrder() const
{
    std::vector<std::uint16_t> order(indexes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = std::uint16_t(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](auto a, auto b) { return lessByKey(indexes[a].name, indexes[b].name); });
    return order;
}

// Memo and OLE columns in record order; entry i pairs with TdefState::longValueMaps[i] in
// tdefBytes.
std::vector<std::uint16_t> TableLayout::longValueColumns() const
{
    std::vector<std::uint16_t> out;
    for (auto n : recordOrder())
        if (columns[n].type == kTypeMemo || columns[n].type == kTypeOle)
            out.push_back(n);
    return out;
}

TableLayout layoutUserTable(const TableDef& def)
{
    TableLayout t;
    t.name = def.name;
    for (const auto& c : def.columns) {
        ColumnLayout col;
        col.name = c.name;
        col.type = std::uint8_t(c.type);
        // A column's number is its position in the definition, and it is also its bit in the row's
        // null mask.
        col.number = std::uint16_t(t.columns.size());
        col.flags = isFixedType(col.type) ? column::kFixedLength | column::kUpdatable : column::kUpdatable;
        if (c.type == ColumnType::Text) {
            col.maxChars = c.size;
            // A text column of 50 characters gets a length of 100 bytes.
            col.length = std::uint16_t(2 * c.size);
            col.allowZeroLength = c.allowZeroLength;
        }
        t.columns.push_back(std::move(col));
    }
    finishLayout(t);
    for (auto& c : t.columns)
        if (!c.fixed)
            c.length = std::uint16_t(2 * c.maxChars);
    for (const auto& ix : def.indexes) {
        IndexLayout il;
        il.name = ix.name;
        // Index columns are matched by name. A name with no match adds nothing, and a name shared
        // by several columns adds each of them.
        for (const auto& name : ix.columns)
            for (const auto& c : t.columns)
                if (c.name == name)
                    il.columns.push_back(c.number);
        il.flags = realIndex::kAccess2000;
        // A primary key is unique and also bars Null; a plain unique index only sets the unique
        // flag.
        if (ix.primary)
            il.flags |= realIndex::kUnique | realIndex::kRequired;
        else if (ix.unique)
            il.flags |= realIndex::kUnique;
        il.kind = ix.primary ? logicalIndex::kPrimaryKey : logicalIndex::kOrdinary;
        t.indexes.push_back(std::move(il));
    }
    return t;
}

// The caller gives each column's type, flags and length; the indexes are taken as given.
TableLayout layoutSystemTable(std::u16string name, const std::vector<SystemColumn>& columns,
                              std::vector<IndexLayout> indexes)
{
    TableLayout t;
    t.name = std::move(name);
    t.system = true;
    for (const auto& column : columns) {
        ColumnLayout col;
        col.name = column.name;
        col.type = column.type;
        col.number = std::uint16_t(t.columns.size());
        col.flags = column.flags;
        col.length = column.length;
        // Half the byte length, so 2 bytes per character.
        col.maxChars = column.length / 2;
        col.allowZeroLength = true;
        t.columns.push_back(std::move(col));
    }
    finishLayout(t);
    // Fixed columns have already had their length replaced by fixedLength; variable columns take
    // the caller's length back.
    for (auto& c : t.columns)
        if (!c.fixed)
            c.length = columns[c.number].length;
    t.indexes = std::move(indexes);
    return t;
}

// Lays out the definition in a fixed order: the header, a 12-byte counter per index, the column
// records and then their names, the real-index blocks in definition order, the logical blocks and
// then their names, the long-value list, and the end marker. The vectors in s are read with at(),
// so each must hold an entry for every index or long-value column, or std::out_of_range is thrown.
Bytes tdefBytes(const TableLayout& t, const TdefState& s)
{
    Bytes b(tdef::kHeaderSize, 0);
    putPageType(b.data(), PageType::TableDefinition);
    put32(&b[tdef::kMagic], kTableMagic);
    put32(&b[tdef::kRowCount], s.rowCount);
    b[tdef::kAutoNumberFlag] = 0x01;
    b[tdef::kTableType] = t.system ? tdef::kSystemTable : tdef::kUserTable;
    put16(&b[tdef::kMaxColumns], std::uint32_t(t.columns.size()));
    put16(&b[tdef::kVariableColumns], t.varCount);
    put16(&b[tdef::kColumnCount], std::uint32_t(t.columns.size()));
    put32(&b[tdef::kLogicalIndexCount], std::uint32_t(t.indexes.size()));
    put32(&b[tdef::kRealIndexCount], std::uint32_t(t.indexes.size()));
    put32(&b[tdef::kOwnedMap], s.ownedMap);
    put32(&b[tdef::kFreeMap], s.freeMap);

    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
        const std::size_t at = b.size();
        b.resize(at + tdef::kIndexCounterSize, 0);
        put32(&b[at + tdef::kUniqueCount], s.uniqueCounts.at(i));
    }
    const auto order = t.recordOrder();
    for (auto n : order) {
        const ColumnLayout& c = t.columns[n];
        const std::size_t at = b.size();
        b.resize(at + column::kRecordSize, 0);
        std::uint8_t* r = &b[at];
        r[column::kType] = c.type;
        put32(r + column::kMagic, kTableMagic);
        put16(r + column::kNumber, c.number);
        put16(r + column::kVariableIndex, c.varIndex);
        // System tables write 0 here; user tables write the column number.
        put16(r + column::kColumnIndex, t.system ? 0 : c.number);
        put16(r + column::kSortOrder, kGeneralSortOrder);
        r[column::kFlags] = c.flags;
        put16(r + column::kFixedOffset, c.fixed ? c.fixedOffset : 0);
        put16(r + column::kLength, c.length);
    }
    for (auto n : order)
        appendName(b, t.columns[n].name);
    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
        const IndexLayout& ix = t.indexes[i];
        const std::size_t at = b.size();
        b.resize(at + realIndex::kBlockSize, 0);
        std::uint8_t* r = &b[at];
        put32(r + realIndex::kMagic, kIndexMagic);
        // At most ten columns fit in a block. Any slot past the index's columns gets 0xFF in both
        // bytes of its column number.
        for (std::size_t slot = 0; slot < realIndex::kSlotCount; ++slot) {
            std::uint8_t* p = r + realIndex::kColumnSlots + realIndex::kSlotSize * slot;
            if (slot < ix.columns.size()) {
                put16(p, ix.columns[slot]);
                p[2] = realIndex::kAscending;
            } else {
                p[0] = p[1] = realIndex::kUnusedSlot;
            }
        }
        put32(r + realIndex::kUsageMap, s.indexMaps.at(i));
        put32(r + realIndex::kRootPage, s.indexRoots.at(i));
        r[realIndex::kFlags] = ix.flags;
    }
    const auto logical = t.logicalOrder();
    for (auto i : logical) {
        const std::size_t at = b.size();
        b.resize(at + logicalIndex::kBlockSize, 0);
        std::uint8_t* r = &b[at];
        put32(r + logicalIndex::kMagic, kTableMagic);
        put32(r + logicalIndex::kNumber, i);
        put32(r + logicalIndex::kRealIndex, i);
        put32(r + logicalIndex::kRelatedIndex, logicalIndex::kNoRelatedIndex);
        // Jet writes 04 04 in the cascade bytes of every ordinary index.
        r[logicalIndex::kCascadeUpdates] = logicalIndex::kJetCascade;
        r[logicalIndex::kCascadeDeletes] = logicalIndex::kJetCascade;
        r[logicalIndex::kIndexType] = t.indexes[i].kind;
    }
    for (auto i : logical)
        appendName(b, t.indexes[i].name);
    const auto lv = t.longValueColumns();
    for (std::size_t i = 0; i < lv.size(); ++i) {
        append16(b, lv[i]);
        append32(b, s.longValueMaps.at(i).first);
        append32(b, s.longValueMaps.at(i).second);
    }
    append16(b, tdef::kEnd);
    // The total length, written only after the last append, counts the header as well.
    put32(&b[tdef::kLength], std::uint32_t(b.size()));
    return b;
}

// The first page holds a full page of the definition; each further page holds a page less its
// 8-byte header. With 4096-byte pages, 4096 bytes need 1 page and 5000 bytes need 1 + (904 + 4087)
// / 4088 = 2.
std::size_t tdefPageCount(std::size_t len)
{
    constexpr std::size_t room = kPageSize - tdef::kContinuationHeaderSize;
    if (len <= kPageSize)
        return 1;
    return 1 + (len - kPageSize + room - 1) / room;
}

// numbers gives the page number of each page in turn, and each page's next-page field points to
// the following one. The first page needs no header of its own, since the definition begins with
// its own type, free-space and next-page fields, which are overwritten here.
std::vector<Page> tdefPages(const Bytes& tdef, const std::vector<std::uint32_t>& numbers)
{
    std::vector<Page> pages(numbers.size());
    std::size_t pos = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        Page& p = pages[i];
        p.fill(0);
        std::size_t start = 0;
        if (i > 0) {
            putPageType(p.data(), PageType::TableDefinition);
            start = tdef::kContinuationHeaderSize;
        }
        const std::size_t n = std::min(kPageSize - start, tdef.size() - pos);
        std::memcpy(p.data() + start, tdef.data() + pos, n);
        pos += n;
        const std::size_t used = start + n;
        const bool last = i + 1 == pages.size();
        // Pages that are not last get 0. For a 5000-byte definition on 4096-byte pages, the second
        // page uses 8 + 904 = 912 bytes and records 4096 - 912 - 8 = 3176.
        put16(&p[tdef::kFreeSpace],
              last ? std::uint32_t(kPageSize - used - tdef::kContinuationHeaderSize) : 0);
        put32(&p[tdef::kNextPage], last ? 0 : numbers[i + 1]);
    }
    return pages;
}

namespace {

// Only a Cell can carry raw bytes for a variable column; the Value overload never has any.
const Bytes* rawBytes(const Cell& c)
{
    return std::get_if<Bytes>(&c);
}
const Bytes* rawBytes(const Value&)
{
    return nullptr;
}

// Builds a row as: u16 column count, the fixed area, variable data, then (only if there are
// variable columns) the end offset, each variable column's start in reverse order and the variable
// count, and last the null mask with a bit per column. A Long 7 and a Text "ab" give 2 + 4 + 4 + 2
// + 2 + 2 + 1 = 17 bytes.
template<class CellVector> Bytes encodeRowOf(const TableLayout& t, const CellVector& cells)
{
    const std::size_t ncols = t.columns.size();
    Bytes row(2 + t.fixedSize, 0);
    put16(&row[0], std::uint32_t(ncols));
    Bytes mask((ncols + 7) / 8, 0);
    std::vector<std::uint16_t> varStart(t.varCount, 0);

    auto present = [&](std::uint16_t n) { mask[n / 8] |= std::uint8_t(1u << (n % 8)); };
    for (const ColumnLayout& c : t.columns) {
        // Cells are indexed by column number, so there must be one per column; a value of the
        // wrong alternative makes std::get throw.
        const auto& v = cells.at(c.number);
        // A Null fixed value leaves its bytes zero and its mask bit clear.
        if (std::holds_alternative<Null>(v) || !c.fixed)
            continue;
        std::uint8_t* p = &row[2 + c.fixedOffset];
        switch (ColumnType(c.type)) {
        case ColumnType::Boolean:
            // A Yes/No value lives only in its null-mask bit.
            if (std::get<bool>(v))
                present(c.number);
            continue;
        case ColumnType::Byte:
            p[0] = std::uint8_t(std::get<std::int64_t>(v));
            break;
        case ColumnType::Integer:
            put16(p, std::uint32_t(std::get<std::int64_t>(v)));
            break;
        case ColumnType::Long:
            put32(p, std::uint32_t(std::get<std::int64_t>(v)));
            break;
        case ColumnType::Single: {
            const float f = float(std::get<double>(v));
            std::memcpy(p, &f, 4);
            break;
        }
        case ColumnType::Double:
        case ColumnType::DateTime: {
            const double d = std::get<double>(v);
            std::memcpy(p, &d, 8);
            break;
        }
        case ColumnType::Text:
            break;
        }
        present(c.number);
    }
    if (t.varCount > 0) {
        std::vector<const ColumnLayout*> byVar(t.varCount, nullptr);
        for (const ColumnLayout& c : t.columns)
            if (!c.fixed)
                byVar[c.varIndex] = &c;
        for (std::uint16_t vi = 0; vi < t.varCount; ++vi) {
            // Starts are offsets from the row's first byte. A Null column still records a start,
            // equal to the next one, so its length comes out as zero.
            varStart[vi] = std::uint16_t(row.size());
            const ColumnLayout& c = *byVar[vi];
            const auto& v = cells.at(c.number);
            if (std::holds_alternative<Null>(v))
                continue;
            if (const auto* s = std::get_if<std::u16string>(&v))
                appendUcs2(row, *s);
            else
                appendBytes(row, *rawBytes(v));
            present(c.number);
        }
        const std::uint16_t end = std::uint16_t(row.size());
        append16(row, end);
        // Starts are stored last variable column first, after the end offset.
        for (std::size_t i = t.varCount; i-- > 0;)
            append16(row, varStart[i]);
        append16(row, t.varCount);
    }
    appendBytes(row, mask);
    return row;
}

} // namespace

// Both overloads share encodeRowOf; only the Cell form can write raw bytes into a variable column.
Bytes encodeRow(const TableLayout& t, const std::vector<Cell>& cells)
{
    return encodeRowOf(t, cells);
}
Bytes encodeRow(const TableLayout& t, const std::vector<Value>& values)
{
    return encodeRowOf(t, values);
}

} // namespace jet
