// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// Builders for data pages, usage maps and index pages.
#pragma once

#include "Bytes.h"
#include "Format.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace jet {

using PageAllocator = std::function<std::uint32_t()>;
using NumberedPage = std::pair<std::uint32_t, Page>;

// A data page filled with rows from its end downwards.
class DataPage
{
public:
    explicit DataPage(std::uint32_t owner = dataPage::kMapOwner);
    bool fits(std::size_t rowSize) const;
    // Adds a row and returns its number on the page. The row must fit.
    std::uint8_t add(const Bytes& row);
    std::size_t rowCount() const { return m_rows; }
    std::size_t freeSpace() const;
    const Page& bytes() const { return m_page; }

private:
    Page m_page {};
    std::size_t m_rows = 0;
    std::size_t m_low = kPageSize; // start of the lowest row
};

// A usage map row: the set of pages that belong to a table, an index or a
// long-value column. Small sets are stored inline; larger ones in bitmap pages
// that this object keeps for the life of the file.
class UsageMap
{
public:
    // The row for these pages (sorted ascending). Bitmap pages it needs are taken
    // from allocate and appended to out.
    Bytes row(const std::vector<std::uint32_t>& pages, const PageAllocator& allocate,
              std::vector<NumberedPage>& out);

private:
    std::vector<std::uint32_t> m_bitmapPages;
};

// An inline map row covering bitmapBytes * 8 pages from start.
Bytes inlineMap(const std::vector<std::uint32_t>& pages, std::uint32_t start, std::size_t bitmapBytes);

// The global free-page map on page 1: every page of the file in use, later pages
// free. Its inline row grows with the file, up to kMaxFilePages.
Page globalMapPage(std::uint32_t pageCount);
// The most pages the inline row of page 1 describes: 32,000 (125 MiB), far below the 2 GB a Jet file may
// reach. A file must stop growing before it needs more.
inline constexpr std::uint32_t kMaxFilePages
    = (kPageSize - dataPage::kRowOffsets - 4 - usageMap::kRowSize - usageMap::kBitmap) / 32 * 256;

// How many pages indexPages() takes at most for entries of entryBytes bytes in all, none longer than
// maxEntry bytes.
std::uint32_t indexPageBound(std::size_t entryBytes, std::size_t maxEntry);

// An index entry: the key of a row, then the row's address, page (3 bytes) and row (1 byte), big-endian.
std::string indexEntry(std::string_view key, std::uint32_t page, std::uint32_t row);
// Distinct keys among sorted entries.
std::uint32_t distinctKeys(const std::vector<std::string>& sorted);

// The pages of one index from its entries, which must be sorted. The root goes to
// rootPage; further pages come from (and are reused through) pool, then allocate.
std::vector<NumberedPage> indexPages(const std::vector<std::string>& entries, std::uint32_t tdefPage,
                                     std::uint32_t rootPage, std::vector<std::uint32_t>& pool,
                                     const PageAllocator& allocate);

} // namespace jet
