// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "JetReader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace jettest {
namespace {

// Parses database files independently of the library, so the tests can check what was written.
// JetFile loads the whole file as 4096-byte pages, and each method reads one structure from them.
// tdef gathers a table definition across chained pages, and usageMap turns a usage-map row into
// page numbers. rows walks those pages through dataRow and decodeRow, indexTree descends an index
// from its root level by level, and longValue resolves a long-value header. table looks a name up
// in the catalog on page 2, and every failed check throws std::runtime_error instead of returning
// partial data.
std::uint16_t u16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}
// Joins two little-endian halves, so bytes 01 00 02 00 give 0x00020001.
std::uint32_t u32(const std::uint8_t* p)
{
    return u16(p) | std::uint32_t(u16(p + 2)) << 16;
}

// Each little-endian byte pair becomes one char16_t, and an odd trailing byte is dropped, so 5
// bytes give 2 characters.
std::u16string ucs2(const std::uint8_t* p, std::size_t bytes)
{
    std::u16string s;
    for (std::size_t i = 0; i + 1 < bytes; i += 2)
        s += char16_t(u16(p + i));
    return s;
}

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

} // namespace

// The whole file is read into m_data. An empty file, or one that is not a whole number of
// 4096-byte pages, is rejected.
JetFile::JetFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    check(bool(in), "cannot open file");
    m_data.assign(std::istreambuf_iterator<char>(in), {});
    check(m_data.size() % 4096 == 0 && !m_data.empty(), "file length is not a multiple of 4096");
}

// Unmasks 128 bytes from offset 0x18 of the first page by XOR with an RC4 keystream from a fixed
// four-byte key. The rest of the page is copied unchanged.
Bytes JetFile::decryptedHeader() const
{
    Bytes h(m_data.begin(), m_data.begin() + 4096);
    std::uint8_t s[256];
    const std::uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    for (int i = 0; i < 256; ++i)
        s[i] = std::uint8_t(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (int n = 0, i = 0, j = 0; n < 128; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        h[0x18 + n] ^= s[(s[i] + s[j]) & 0xFF];
    }
    return h;
}

Tdef JetFile::tdef(std::uint32_t pageNo) const
{
    const std::uint8_t* p = page(pageNo);
    check(p[0] == 0x02, "not a TDEF page");
    Bytes b(p, p + 4096);
    // Each continuation page is appended without its first 8 bytes, following the next-page number
    // at offset 4 until it is zero, so later offsets index one contiguous buffer.
    for (std::uint32_t next = u32(p + 4); next; next = u32(page(next) + 4))
        b.insert(b.end(), page(next) + 8, page(next) + 4096);
    Tdef t;
    t.page = pageNo;
    t.rowCount = u32(&b[16]);
    t.system = b[40] == 0x53;
    const int maxCols = u16(&b[41]);
    t.varCount = u16(&b[43]);
    const int ncols = u16(&b[45]);
    const int nlogical = int(u32(&b[47]));
    const int nreal = int(u32(&b[51]));
    check(maxCols == ncols, "column counts differ");
    t.ownedMap = u32(&b[55]);
    t.freeMap = u32(&b[59]);
    // From offset 63 the sections follow in a fixed order: 12-byte entries, 25-byte column
    // records, column names, 52-byte real-index blocks, 28-byte logical entries, index names, then
    // 10-byte entries up to a 0xFFFF word.
    std::size_t o = 63;
    std::vector<std::uint32_t> unique;
    for (int i = 0; i < nreal; ++i, o += 12)
        unique.push_back(u32(&b[o + 4]));
    std::vector<Column> records;
    for (int i = 0; i < ncols; ++i, o += 25) {
        check(u32(&b[o + 1]) == 1625, "bad column record");
        Column c;
        c.type = b[o];
        c.number = u16(&b[o + 5]);
        c.varIndex = u16(&b[o + 7]);
        c.flags = b[o + 15];
        c.fixedOffset = u16(&b[o + 21]);
        c.length = u16(&b[o + 23]);
        records.push_back(c);
    }
    // Names follow all the records in the same order, each a 16-bit byte length and then UCS-2
    // text.
    for (auto& c : records) {
        const int len = u16(&b[o]);
        c.name = ucs2(&b[o + 2], std::size_t(len));
        o += 2 + std::size_t(len);
    }
    // Columns are stored by their number, not by file order, and at() throws if a number is ncols
    // or more.
    t.columns.resize(std::size_t(ncols));
    for (auto& c : records)
        t.columns.at(std::size_t(c.number)) = c;
    std::vector<Index> real(static_cast<std::size_t>(nreal));
    for (int i = 0; i < nreal; ++i, o += 52) {
        check(u32(&b[o]) == 1923, "bad real index block");
        // Each of the ten three-byte slots starts with a column number, and 0xFFFF marks an unused
        // slot, so an index on two columns yields two entries.
        for (int slot = 0; slot < 10; ++slot) {
            const int col = u16(&b[o + 4 + 3 * std::size_t(slot)]);
            if (col != 0xFFFF)
                real[std::size_t(i)].columns.push_back(col);
        }
        real[std::size_t(i)].map = u32(&b[o + 34]);
        real[std::size_t(i)].root = u32(&b[o + 38]);
        real[std::size_t(i)].flags = b[o + 46];
        real[std::size_t(i)].uniqueCount = unique[std::size_t(i)];
    }
    std::vector<std::pair<int, int>> logical; // index number, real number
    std::vector<int> kinds;
    for (int i = 0; i < nlogical; ++i, o += 28) {
        logical.emplace_back(int(u32(&b[o + 4])), int(u32(&b[o + 8])));
        kinds.push_back(b[o + 23]);
    }
    t.indexes.resize(std::size_t(nlogical));
    for (int i = 0; i < nlogical; ++i) {
        const int len = u16(&b[o]);
        // Each logical index copies the real index it names, then takes its own name and kind and
        // is stored at its own index number.
        Index ix = real.at(std::size_t(logical[std::size_t(i)].second));
        ix.name = ucs2(&b[o + 2], std::size_t(len));
        ix.kind = kinds[std::size_t(i)];
        t.indexes.at(std::size_t(logical[std::size_t(i)].first)) = ix;
        o += 2 + std::size_t(len);
    }
    // The remaining 10-byte entries are skipped up to the 0xFFFF word, and the length at offset 8
    // must point just past that word.
    while (u16(&b[o]) != 0xFFFF)
        o += 10;
    check(u32(&b[8]) == o + 2, "TDEF length does not end at its terminator");
    return t;
}

std::vector<std::uint32_t> JetFile::usageMap(std::uint32_t ptr) const
{
    // ptr holds a page number in its upper 24 bits and a row in its low byte, so 0x00000102 is row
    // 2 of page 1.
    const Bytes row = dataRow(ptr >> 8, int(ptr & 0xFF));
    std::vector<std::uint32_t> pages;
    // Type 0 holds a start page and then a bitmap in which bit i marks page start + i. With start
    // 10 and first byte 0x05, pages 10 and 12 are listed.
    if (row.at(0) == 0x00) {
        const std::uint32_t start = u32(&row[1]);
        for (std::size_t i = 0; i < (row.size() - 5) * 8; ++i)
            if (row[5 + i / 8] & (1u << (i % 8)))
                pages.push_back(start + std::uint32_t(i));
    } else {
        check(row[0] == 0x01, "unknown usage map type");
        // Type 1 lists bitmap pages whose bytes from offset 4 cover 4092*8 pages each. Entry j
        // starts at page j*4092*8, and zero entries are skipped.
        for (std::size_t j = 0; 1 + 4 * j + 4 <= row.size(); ++j) {
            const std::uint32_t bp = u32(&row[1 + 4 * j]);
            if (!bp)
                continue;
            const std::uint8_t* p = page(bp);
            check(p[0] == 0x05, "reference map points to a page that is not a bitmap page");
            for (std::uint32_t i = 0; i < 4092 * 8; ++i)
                if (p[4 + i / 8] & (1u << (i % 8)))
                    pages.push_back(std::uint32_t(j) * 4092 * 8 + i);
        }
    }
    return pages;
}

Bytes JetFile::dataRow(std::uint32_t pageNo, int row) const
{
    const std::uint8_t* p = page(pageNo);
    check(p[0] == 0x01, "not a data page");
    const int count = u16(p + 12);
    check(row < count, "no such row");
    // Offsets sit two bytes each from byte 14, with the top three bits masked off. A row ends
    // where the previous row starts, and row 0 ends at 4096.
    const int start = u16(p + 14 + 2 * row) & 0x1FFF;
    const int end = row == 0 ? 4096 : u16(p + 14 + 2 * (row - 1)) & 0x1FFF;
    return Bytes(p + start, p + end);
}

Row JetFile::decodeRow(const Tdef& t, const Bytes& raw) const
{
    // A raw row starts with a 16-bit column count and ends with a mask of one bit per column.
    // Variable-column offsets sit just before the mask and are read backwards.
    const int ncols = u16(&raw[0]);
    check(ncols == int(t.columns.size()), "row column count differs from the TDEF");
    const std::size_t maskLen = (std::size_t(ncols) + 7) / 8;
    const std::uint8_t* mask = &raw[raw.size() - maskLen];
    // Column n uses bit n%8 of mask byte n/8, so column 9 is bit 1 of byte 1.
    auto present = [&](int n) { return (mask[n / 8] >> (n % 8)) & 1; };
    std::vector<int> starts;
    int end = 0;
    if (t.varCount) {
        const std::size_t countAt = raw.size() - maskLen - 2;
        check(u16(&raw[countAt]) == t.varCount, "row variable count differs");
        for (int i = 0; i < t.varCount; ++i)
            starts.push_back(u16(&raw[countAt - 2 - 2 * std::size_t(i)]));
        // The word after the last offset closes the last variable column.
        end = u16(&raw[countAt - 2 - 2 * std::size_t(t.varCount)]);
    }
    Row row;
    for (const Column& c : t.columns) {
        // For type 0x01 the mask bit itself is the value, so such a column is never Null.
        if (c.type == 0x01) {
            row.emplace_back(bool(present(c.number)));
            continue;
        }
        if (!present(c.number)) {
            row.emplace_back(NullValue {});
            continue;
        }
        // Flag 0x01 marks a fixed column, read at fixedOffset after the two-byte count. Types not
        // listed in the switch are read as 8-byte doubles.
        const bool fixed = c.flags & 0x01;
        if (fixed) {
            const std::uint8_t* p = &raw[2 + std::size_t(c.fixedOffset)];
            switch (c.type) {
            case 0x02:
                row.emplace_back(std::int64_t(p[0]));
                break;
            case 0x03:
                row.emplace_back(std::int64_t(std::int16_t(u16(p))));
                break;
            case 0x04:
                row.emplace_back(std::int64_t(std::int32_t(u32(p))));
                break;
            case 0x06: {
                float f;
                std::memcpy(&f, p, 4);
                row.emplace_back(double(f));
                break;
            }
            default: {
                double d;
                std::memcpy(&d, p, 8);
                row.emplace_back(d);
            }
            }
            continue;
        }
        // Variable column k spans starts[k] up to starts[k+1], or up to end for the last one. Type
        // 0x0A is decoded as UCS-2 and other types are kept as bytes.
        const int s = starts.at(std::size_t(c.varIndex));
        const int e = c.varIndex + 1 < t.varCount ? starts[std::size_t(c.varIndex) + 1] : end;
        check(s <= e, "variable offsets decrease");
        if (c.type == 0x0A)
            row.emplace_back(ucs2(&raw[std::size_t(s)], std::size_t(e - s)));
        else
            row.emplace_back(Bytes(raw.begin() + s, raw.begin() + e));
    }
    return row;
}

std::vector<Row> JetFile::rows(const Tdef& t) const
{
    std::vector<Row> out;
    for (auto pg : usageMap(t.ownedMap)) {
        const std::uint8_t* p = page(pg);
        // Every owned page must be a data page whose word at offset 4 names this table's TDEF
        // page.
        check(p[0] == 0x01 && u32(p + 4) == t.page, "owned page is not a data page of the table");
        const int count = u16(p + 12);
        check(count <= 255, "more than 255 rows on a page");
        int used = 0;
        for (int r = 0; r < count; ++r) {
            const Bytes raw = dataRow(pg, r);
            // Each row costs its bytes plus a two-byte offset entry, and the free-space word must
            // equal 4096 less the 14-byte header and that total. For example, two 30-byte rows
            // leave 4096-14-64 = 4018.
            used += int(raw.size()) + 2;
            out.push_back(decodeRow(t, raw));
        }
        check(u16(p + 2) == 4096 - 14 - used, "data page free space is wrong");
    }
    return out;
}

IndexTree JetFile::indexTree(const Index& ix) const
{
    IndexTree tree;
    // Each pass of the loop takes one level, checks the links at offsets 12 and 16 against the
    // level's neighbours and records its pages. It then gathers children for the next level until
    // a leaf level is reached. Bad links only clear linksConsistent.
    std::vector<std::uint32_t> level {ix.root};
    for (;;) {
        ++tree.levels;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const std::uint8_t* p = page(level[i]);
            if (u32(p + 12) != (i ? level[i - 1] : 0)
                || u32(p + 16) != (i + 1 < level.size() ? level[i + 1] : 0))
                tree.linksConsistent = false;
        }
        tree.pages.insert(tree.pages.end(), level.begin(), level.end());
        const bool leaf = page(level.front())[0] == 0x04;
        std::vector<std::uint32_t> children;
        for (auto pg : level) {
            const std::uint8_t* p = page(pg);
            check(p[0] == (leaf ? 0x04 : 0x03), "index levels mix page types");
            check(u16(p + 24) == 0, "prefix compression is not expected");
            int prev = 0;
            int used = 0;
            // Entries start at 0x1E0, and a set bit at pos in the bitmap from byte 27 marks where
            // an entry ends. Each entry therefore runs from the previous end to pos, and the last
            // end gives the used space checked below.
            for (int pos = 1; pos <= 4096 - 0x1E0; ++pos) {
                if (!(p[27 + pos / 8] & (1 << (pos % 8))))
                    continue;
                Bytes e(p + 0x1E0 + prev, p + 0x1E0 + pos);
                prev = used = pos;
                if (leaf) {
                    tree.entries.push_back(e);
                } else {
                    // On intermediate pages the last four bytes of an entry are a big-endian child
                    // page number, unlike the little-endian fields elsewhere.
                    const std::size_t n = e.size();
                    children.push_back(std::uint32_t(e[n - 4]) << 24 | e[n - 3] << 16 | e[n - 2] << 8
                                       | e[n - 1]);
                }
            }
            check(u16(p + 2) == 4096 - 0x1E0 - used, "index page free space is wrong");
            // A non-zero word at offset 20 of an intermediate page adds one more child after its
            // entries.
            if (!leaf && u32(p + 20))
                children.push_back(u32(p + 20));
        }
        if (leaf)
            break;
        level = children;
    }
    return tree;
}

Bytes JetFile::longValue(const Bytes& h) const
{
    // The first three bytes give the length. 0x80 in byte 3 means the value follows inline from
    // byte 12, and 0x40 means it fills the single row named by the pointer at byte 4.
    const std::uint32_t len = h[0] | h[1] << 8 | h[2] << 16;
    if (h[3] == 0x80)
        return Bytes(h.begin() + 12, h.end());
    check(h[3] == 0x40, "only single-row long values are read here");
    const std::uint32_t ptr = u32(&h[4]);
    const std::uint8_t* p = page(ptr >> 8);
    check(u32(p + 4) == 0x4C41564C, "long value is not on an LVAL page");
    Bytes v = dataRow(ptr >> 8, int(ptr & 0xFF));
    check(v.size() == len, "long value length differs");
    return v;
}

std::optional<Tdef> JetFile::table(const std::u16string& name) const
{
    const Tdef catalog = tdef(2);
    // A catalog row matches when column 2 equals the name and column 3 is 1. The definition is
    // then read from the low 24 bits of column 0, and std::get throws if those columns are not
    // integers.
    for (const Row& r : rows(catalog)) {
        const auto* n = std::get_if<std::u16string>(&r[2]);
        if (n && *n == name && std::get<std::int64_t>(r[3]) == 1)
            return tdef(std::uint32_t(std::get<std::int64_t>(r[0])) & 0xFFFFFF);
    }
    return std::nullopt;
}

} // namespace jettest
