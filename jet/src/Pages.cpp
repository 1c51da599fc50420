// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT

#include "Pages.h"

#include "jet/Database.h"

#include <algorithm>
#include <cstring>

namespace jet {
namespace {

// Bytes from the start of the entries to the end of an index page; the entries of every index page
// must fit in it.
constexpr std::size_t kIndexSpace = kPageSize - indexPage::kEntries;
// Pages one bitmap page describes: one bit for each page in the bytes after its header.
constexpr std::uint32_t kPagesPerBitmapPage = (kPageSize - usageMap::kBitmapPageHeaderSize) * 8;
constexpr std::size_t kInlineBitmapSize = usageMap::kRowSize - usageMap::kBitmap;

// Bits go from the least significant bit of each byte: bit 10 sets 0x04 in byte 1.
void setBit(std::uint8_t* bitmap, std::size_t bit)
{
    bitmap[bit / 8] |= std::uint8_t(1u << (bit % 8));
}

struct IndexNode
{
    std::uint32_t page;
    std::string lastEntry; // the last leaf entry below this page
};

// One index page: header, entry-end bitmap and the entries back to back.
Page buildIndexPage(bool leaf, std::uint32_t tdefPage, std::uint32_t prev, std::uint32_t next,
                    std::uint32_t tail, const std::vector<std::string>& entries)
{
    Page p {};
    putPageType(p.data(), leaf ? PageType::IndexLeaf : PageType::IndexNode);
    put32(&p[indexPage::kTdefPage], tdefPage);
    put32(&p[indexPage::kPrevPage], prev);
    put32(&p[indexPage::kNextPage], next);
    put32(&p[indexPage::kTailPage], tail);
    // The end bitmap marks, relative to kEntries, where each entry ends: entries of 5 and 7 bytes
    // set bits 5 and 12. The caller must keep the total within kIndexSpace.
    std::size_t pos = 0;
    for (const auto& e : entries) {
        std::memcpy(&p[indexPage::kEntries + pos], e.data(), e.size());
        pos += e.size();
        setBit(&p[indexPage::kEntryEnds], pos);
    }
    put16(&p[indexPage::kFreeSpace], std::uint32_t(kIndexSpace - pos));
    return p;
}

// A node entry is the child's last leaf entry plus the child page as 4 big-endian bytes.
std::string nodeEntry(const std::string& lastEntry, std::uint32_t child)
{
    std::string e = lastEntry;
    e.push_back(char(child >> 24));
    e.push_back(char(child >> 16));
    e.push_back(char(child >> 8));
    e.push_back(char(child));
    return e;
}

} // namespace

DataPage::DataPage(std::uint32_t owner)
{
    putPageType(m_page.data(), PageType::Data);
    put32(&m_page[dataPage::kOwner], owner);
    put16(&m_page[dataPage::kFreeSpace], std::uint32_t(freeSpace()));
}

std::size_t DataPage::freeSpace() const
{
    // Rows grow down from m_low and the offset table grows up from kRowOffsets at 2 bytes a row;
    // free space is the gap between them.
    return m_low - dataPage::kRowOffsets - 2 * m_rows;
}

bool DataPage::fits(std::size_t rowSize) const
{
    // The extra 2 bytes are the new row's slot in the offset table.
    return m_rows < dataPage::kMaxRows && freeSpace() >= rowSize + 2;
}

std::uint8_t DataPage::add(const Bytes& row)
{
    // The row goes directly below the lowest one, and the count and free-space fields are
    // rewritten on each add, so bytes() is complete at any time.
    m_low -= row.size();
    std::memcpy(&m_page[m_low], row.data(), row.size());
    put16(&m_page[dataPage::kRowOffsets + 2 * m_rows], std::uint32_t(m_low));
    ++m_rows;
    put16(&m_page[dataPage::kRowCount], std::uint32_t(m_rows));
    put16(&m_page[dataPage::kFreeSpace], std::uint32_t(freeSpace()));
    return std::uint8_t(m_rows - 1);
}

// Only the low three bytes of page and the low byte of row are kept.
std::string indexEntry(std::string_view key, std::uint32_t page, std::uint32_t row)
{
    std::string e(key);
    e.push_back(char(page >> 16));
    e.push_back(char(page >> 8));
    e.push_back(char(page));
    e.push_back(char(row));
    return e;
}

// Sorted input puts equal keys side by side, so each entry whose key (the part before its last 4
// bytes) differs from the previous one starts a new key: keys A, A, B give 2, and empty input
// gives 0.
std::uint32_t distinctKeys(const std::vector<std::string>& sorted)
{
    // Each entry ends in its 4-byte row address.
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (i == 0
            || sorted[i].compare(0, sorted[i].size() - 4, sorted[i - 1], 0, sorted[i - 1].size() - 4) != 0)
            ++n;
    return n;
}

Bytes inlineMap(const std::vector<std::uint32_t>& pages, std::uint32_t start, std::size_t bitmapBytes)
{
    // Every page must lie within bitmapBytes * 8 pages of start.
    Bytes row(usageMap::kBitmap + bitmapBytes, 0);
    row[usageMap::kType] = usageMap::kInline;
    put32(&row[usageMap::kFirstPage], start);
    for (auto p : pages)
        setBit(&row[usageMap::kBitmap], p - start);
    return row;
}

Bytes UsageMap::row(const std::vector<std::uint32_t>& pages, const PageAllocator& allocate,
                    std::vector<NumberedPage>& out)
{
    // With P = inlinePages, {3, 7} map from page 0, {P+5, P+9} map from page P+5, and {3, P+9}
    // need bitmap pages.
    constexpr std::uint32_t inlinePages = kInlineBitmapSize * 8;
    // Jet's own maps start at page 0; a set further on keeps an inline map by
    // moving its start, and only a wider set needs bitmap pages.
    if (pages.empty() || pages.back() < inlinePages)
        return inlineMap(pages, 0, kInlineBitmapSize);
    if (pages.back() - pages.front() < inlinePages)
        return inlineMap(pages, pages.front(), kInlineBitmapSize);

    // Bitmap page j covers pages from j * kPagesPerBitmapPage, and the row has one 4-byte slot per
    // bitmap page after kBitmapPages.
    const std::size_t slots = (usageMap::kRowSize - usageMap::kBitmapPages) / 4;
    const std::size_t needed = pages.back() / kPagesPerBitmapPage + 1;
    if (needed > slots)
        throw Error("the database file has grown beyond what a usage map can describe");
    std::vector<Page> bitmaps(needed);
    std::vector<bool> used(needed, false);
    for (auto p : pages) {
        const std::size_t j = p / kPagesPerBitmapPage;
        used[j] = true;
        setBit(&bitmaps[j][usageMap::kBitmapPageHeaderSize], p % kPagesPerBitmapPage);
    }
    // m_bitmapPages persists across calls, so a growing set keeps its bitmap page numbers, and a
    // page is allocated only when its slot first holds a page; empty slots stay 0 in the row.
    if (m_bitmapPages.size() < needed)
        m_bitmapPages.resize(needed, 0);
    Bytes row(usageMap::kRowSize, 0);
    row[usageMap::kType] = usageMap::kReference;
    for (std::size_t j = 0; j < needed; ++j) {
        if (!used[j])
            continue;
        if (m_bitmapPages[j] == 0)
            m_bitmapPages[j] = allocate();
        putPageType(bitmaps[j].data(), PageType::UsageBitmap);
        put32(&row[usageMap::kBitmapPages + 4 * j], m_bitmapPages[j]);
        out.emplace_back(m_bitmapPages[j], bitmaps[j]);
    }
    return row;
}

Page globalMapPage(std::uint32_t pageCount)
{
    // Jet grows the row in steps of 256 pages and marks pages past the end free.
    const std::size_t bytes = std::max<std::size_t>(64, (pageCount + 255) / 256 * 32);
    // Example: 600 pages give (600 + 255) / 256 * 32 = 96 bytes for 768 pages; bits 0 to 599 are
    // cleared as in use and bits 600 to 767 stay free. The check adds both rows and their two
    // 2-byte offsets.
    if (dataPage::kRowOffsets + 4 + usageMap::kRowSize + usageMap::kBitmap + bytes > kPageSize)
        throw Error("the database file is too large for its free-page map");
    Bytes free(usageMap::kBitmap + bytes, 0xFF);
    free[usageMap::kType] = usageMap::kInline;
    put32(&free[usageMap::kFirstPage], 0);
    for (std::uint32_t p = 0; p < pageCount; ++p)
        free[usageMap::kBitmap + p / 8] &= std::uint8_t(~(1u << (p % 8)));
    // The free map is row 0; row 1 is a zeroed full-size usage map row.
    DataPage page(dataPage::kGlobalMapOwner);
    page.add(free);
    page.add(Bytes(usageMap::kRowSize, 0));
    return page.bytes();
}

std::uint32_t indexPageBound(std::size_t entryBytes, std::size_t maxEntry)
{
    // A leaf is closed only when the next entry does not fit, so it holds at least kIndexSpace - maxEntry
    // bytes; every level of nodes above holds one entry per page below it, which needs as many pages again
    // at most.
    const std::size_t fill = kIndexSpace > 2 * maxEntry ? kIndexSpace - maxEntry : 1;
    // Example: 10,000 entry bytes at a fill of 3,000 give 4 leaves and a bound of 16 pages.
    const std::size_t leaves = entryBytes / fill + 1;
    return std::uint32_t(2 * leaves + 8);
}

std::vector<NumberedPage> indexPages(const std::vector<std::string>& entries, std::uint32_t tdefPage,
                                     std::uint32_t rootPage, std::vector<std::uint32_t>& pool,
                                     const PageAllocator& allocate)
{
    std::vector<NumberedPage> out;
    std::size_t total = 0;
    for (const auto& e : entries)
        total += e.size();
    // An index that fits one page is a single leaf at rootPage with no links, and it takes nothing
    // from the pool.
    if (total <= kIndexSpace) {
        out.emplace_back(rootPage, buildIndexPage(true, tdefPage, 0, 0, 0, entries));
        return out;
    }

    std::size_t used = 0;
    // Pages come from pool in order, and pool grows through allocate only when used up, so a later
    // call with the same pool reuses its numbers first.
    auto nextPage = [&]() {
        if (used == pool.size())
            pool.push_back(allocate());
        return pool[used++];
    };

    // Leaves, filled in key order.
    std::vector<std::vector<std::string>> groups(1);
    std::size_t fill = 0;
    // Leaves are filled greedily in key order; an entry that would overflow the current leaf
    // starts the next one.
    for (const auto& e : entries) {
        if (fill + e.size() > kIndexSpace) {
            groups.emplace_back();
            fill = 0;
        }
        groups.back().push_back(e);
        fill += e.size();
    }
    std::vector<IndexNode> level;
    // All leaf numbers are taken first so that each leaf can link to its neighbours.
    for (std::size_t i = 0; i < groups.size(); ++i)
        level.push_back({nextPage(), groups[i].back()});
    for (std::size_t i = 0; i < groups.size(); ++i)
        out.emplace_back(level[i].page,
                         buildIndexPage(true, tdefPage, i > 0 ? level[i - 1].page : 0,
                                        i + 1 < level.size() ? level[i + 1].page : 0, 0, groups[i]));

    // Node levels up to the root. Like Jet, each node names its last child in the
    // tail field instead of giving it an entry.
    for (;;) {
        std::vector<std::vector<IndexNode>> nodes(1);
        fill = 0;
        for (std::size_t i = 0; i < level.size(); ++i) {
            // A child costs its last entry plus 4 page bytes; the emptiness test gives each node
            // at least one child.
            const std::size_t size = level[i].lastEntry.size() + 4;
            if (!nodes.back().empty() && fill + size > kIndexSpace) {
                nodes.emplace_back();
                fill = 0;
            }
            nodes.back().push_back(level[i]);
            fill += size;
        }
        // A level that fits in one node is the root and goes to rootPage.
        const bool root = nodes.size() == 1;
        std::vector<IndexNode> upper;
        for (const auto& children : nodes)
            upper.push_back({root ? rootPage : nextPage(), children.back().lastEntry});
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            std::vector<std::string> nodeEntries;
            // Each child but the last gets an entry; the last child is named only by the tail
            // page.
            for (std::size_t c = 0; c + 1 < nodes[i].size(); ++c)
                nodeEntries.push_back(nodeEntry(nodes[i][c].lastEntry, nodes[i][c].page));
            out.emplace_back(upper[i].page,
                             buildIndexPage(false, tdefPage, i > 0 ? upper[i - 1].page : 0,
                                            i + 1 < upper.size() ? upper[i + 1].page : 0,
                                            nodes[i].back().page, nodeEntries));
        }
        if (root)
            break;
        level = std::move(upper);
    }
    return out;
}

} // namespace jet
