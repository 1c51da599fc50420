// Zelvora2007 - Access 2000 (Jet 4.0) database writer

#include "Pages.h"

#include "jet/Database.h"

#include <algorithm>
#include <cstring>

namespace jet {
namespace {

constexpr std::size_t kDataHeaderSize = 14; // type, free space, owner, 4 zeros, row count
constexpr std::size_t kIndexEntriesStart = 0x1E0;
constexpr std::size_t kIndexBitmapStart = 27;
constexpr std::size_t kIndexSpace = kPageSize - kIndexEntriesStart;
constexpr std::uint32_t kPagesPerBitmapPage = (kPageSize - 4) * 8;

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
Page indexPage(bool leaf, std::uint32_t tdefPage, std::uint32_t prev, std::uint32_t next, std::uint32_t tail,
               const std::vector<std::string>& entries)
{
    Page p {};
    p[0] = leaf ? 0x04 : 0x03;
    p[1] = 0x01;
    put32(&p[4], tdefPage);
    put32(&p[12], prev);
    put32(&p[16], next);
    put32(&p[20], tail);
    std::size_t pos = 0;
    for (const auto& e : entries) {
        std::memcpy(&p[kIndexEntriesStart + pos], e.data(), e.size());
        pos += e.size();
        setBit(&p[kIndexBitmapStart], pos);
    }
    put16(&p[2], std::uint32_t(kIndexSpace - pos));
    return p;
}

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
    m_page[0] = 0x01;
    m_page[1] = 0x01;
    put32(&m_page[4], owner);
    put16(&m_page[2], std::uint32_t(freeSpace()));
}

std::size_t DataPage::freeSpace() const
{
    return m_low - kDataHeaderSize - 2 * m_rows;
}

bool DataPage::fits(std::size_t rowSize) const
{
    return m_rows < kMaxRows && freeSpace() >= rowSize + 2;
}

std::uint8_t DataPage::add(const Bytes& row)
{
    m_low -= row.size();
    std::memcpy(&m_page[m_low], row.data(), row.size());
    put16(&m_page[kDataHeaderSize + 2 * m_rows], std::uint32_t(m_low));
    ++m_rows;
    put16(&m_page[12], std::uint32_t(m_rows));
    put16(&m_page[2], std::uint32_t(freeSpace()));
    return std::uint8_t(m_rows - 1);
}

Bytes inlineMap(const std::vector<std::uint32_t>& pages, std::uint32_t start, std::size_t bitmapBytes)
{
    Bytes row(5 + bitmapBytes, 0);
    put32(&row[1], start);
    for (auto p : pages)
        setBit(&row[5], p - start);
    return row;
}

Bytes UsageMap::row(const std::vector<std::uint32_t>& pages, const PageAllocator& allocate,
                    std::vector<NumberedPage>& out)
{
    constexpr std::uint32_t inlinePages = (kRowSize - 5) * 8;
    // Jet's own maps start at page 0; a set further on keeps an inline map by
    // moving its start, and only a wider set needs bitmap pages.
    if (pages.empty() || pages.back() < inlinePages)
        return inlineMap(pages, 0, kRowSize - 5);
    if (pages.back() - pages.front() < inlinePages)
        return inlineMap(pages, pages.front(), kRowSize - 5);

    const std::size_t slots = (kRowSize - 1) / 4;
    const std::size_t needed = pages.back() / kPagesPerBitmapPage + 1;
    if (needed > slots)
        throw Error("the database file has grown beyond what a usage map can describe");
    std::vector<Page> bitmaps(needed);
    std::vector<bool> used(needed, false);
    for (auto p : pages) {
        const std::size_t j = p / kPagesPerBitmapPage;
        used[j] = true;
        setBit(&bitmaps[j][4], p % kPagesPerBitmapPage);
    }
    if (m_bitmapPages.size() < needed)
        m_bitmapPages.resize(needed, 0);
    Bytes row(kRowSize, 0);
    row[0] = 0x01;
    for (std::size_t j = 0; j < needed; ++j) {
        if (!used[j])
            continue;
        if (m_bitmapPages[j] == 0)
            m_bitmapPages[j] = allocate();
        bitmaps[j][0] = 0x05;
        bitmaps[j][1] = 0x01;
        put32(&row[1 + 4 * j], m_bitmapPages[j]);
        out.emplace_back(m_bitmapPages[j], bitmaps[j]);
    }
    return row;
}

Page globalMapPage(std::uint32_t pageCount)
{
    // Jet grows the row in steps of 256 pages and marks pages past the end free.
    const std::size_t bytes = std::max<std::size_t>(64, (pageCount + 255) / 256 * 32);
    if (kDataHeaderSize + 4 + UsageMap::kRowSize + 5 + bytes > kPageSize)
        throw Error("the database file is too large for its free-page map");
    Bytes free(5 + bytes, 0xFF);
    free[0] = 0x00;
    put32(&free[1], 0);
    for (std::uint32_t p = 0; p < pageCount; ++p)
        free[5 + p / 8] &= std::uint8_t(~(1u << (p % 8)));
    DataPage page(1);
    page.add(free);
    page.add(Bytes(UsageMap::kRowSize, 0));
    return page.bytes();
}

std::vector<NumberedPage> indexPages(const std::vector<std::string>& entries, std::uint32_t tdefPage,
                                     std::uint32_t rootPage, std::vector<std::uint32_t>& pool,
                                     const PageAllocator& allocate)
{
    std::vector<NumberedPage> out;
    std::size_t total = 0;
    for (const auto& e : entries)
        total += e.size();
    if (total <= kIndexSpace) {
        out.emplace_back(rootPage, indexPage(true, tdefPage, 0, 0, 0, entries));
        return out;
    }

    std::size_t used = 0;
    auto nextPage = [&]() {
        if (used == pool.size())
            pool.push_back(allocate());
        return pool[used++];
    };

    // Leaves, filled in key order.
    std::vector<std::vector<std::string>> groups(1);
    std::size_t fill = 0;
    for (const auto& e : entries) {
        if (fill + e.size() > kIndexSpace) {
            groups.emplace_back();
            fill = 0;
        }
        groups.back().push_back(e);
        fill += e.size();
    }
    std::vector<IndexNode> level;
    for (std::size_t i = 0; i < groups.size(); ++i)
        level.push_back({nextPage(), groups[i].back()});
    for (std::size_t i = 0; i < groups.size(); ++i)
        out.emplace_back(level[i].page,
                         indexPage(true, tdefPage, i > 0 ? level[i - 1].page : 0,
                                   i + 1 < level.size() ? level[i + 1].page : 0, 0, groups[i]));

    // Node levels up to the root. Like Jet, each node names its last child in the
    // tail field instead of giving it an entry.
    for (;;) {
        std::vector<std::vector<IndexNode>> nodes(1);
        fill = 0;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const std::size_t size = level[i].lastEntry.size() + 4;
            if (!nodes.back().empty() && fill + size > kIndexSpace) {
                nodes.emplace_back();
                fill = 0;
            }
            nodes.back().push_back(level[i]);
            fill += size;
        }
        const bool root = nodes.size() == 1;
        std::vector<IndexNode> upper;
        for (const auto& children : nodes)
            upper.push_back({root ? rootPage : nextPage(), children.back().lastEntry});
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            std::vector<std::string> nodeEntries;
            for (std::size_t c = 0; c + 1 < nodes[i].size(); ++c)
                nodeEntries.push_back(nodeEntry(nodes[i][c].lastEntry, nodes[i][c].page));
            out.emplace_back(upper[i].page,
                             indexPage(false, tdefPage, i > 0 ? upper[i - 1].page : 0,
                                       i + 1 < upper.size() ? upper[i + 1].page : 0, nodes[i].back().page,
                                       nodeEntries));
        }
        if (root)
            break;
        level = std::move(upper);
    }
    return out;
}

} // namespace jet
