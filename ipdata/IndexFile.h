// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zelvora::server {

static_assert(std::endian::native == std::endian::little, "the lookup index is stored little-endian");

// The lookup index: everything the lookups, the pages and the name search
// read, laid out as they read it, in one file that programs map read-only.
// Nothing is built at start, copies of a program on one machine share its
// pages, and the kernel loads only what is touched.
//
// The file: a header of 64 bytes, a directory of sections, then the
// sections, each at a multiple of 64 bytes. The header names the data
// version and the checksum of the table's database it was made with; the
// directory gives each section's place, element size and XXH3 hash, and is
// itself hashed into the header.

class IndexError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What the sections hold; their numbers are part of the file format.
enum class IndexSection : uint32_t
{
    // Lookups by address.
    Texts = 1, // every distinct text once, one after the other
    Places, // each place's texts as offsets and lengths into Texts
    V4Bucket, // where the ranges of each top-16-bit block start
    V4First, // IPv4 range starts, in order
    V4End, // the end and place of each IPv4 range
    V6Tree, // a search tree over the IPv6 starts; its last level is the starts
    V6Place, // the place of each IPv6 start
             // The allocation table's pages.
    Zones, // the zone texts, UTF-8, one after the other
    ZoneStart,
    PlacePairs, // each place's two zones
    RowPlace, // the place of each IPv4 range
    PlaceGbk, // each place's columns in GBK, one after the other
    PlaceGbkStart,
    PlaceZone1GbkLength,
    // The name search.
    SearchLimits,
    FoldedZones,
    FoldedStart,
    TokenKeys,
    TokenZoneStart,
    TokenZoneItems,
    TokenZoneFirst,
    TokenSet,
    ZoneSet,
    SetStart,
    SetChunks,
    SetArrays,
    SetBitmaps,
    ZoneFirstStart,
    ZoneFirstItems,
    ZoneSecondStart,
    ZoneSecondItems,
    PlaceRowStart,
    PlaceRowItems,
    V6RangeCount, // the IPv6 ranges of the table, without the gaps the starts also hold
    End
};

// Which table an index was made from.
struct IndexIdentity
{
    int64_t dataVersion = 0;
    int64_t tableChecksum = 0; // as the database stores it
};

// An index, mapped from its file or held in memory. Immutable: any number of
// threads may read it, and whatever reads it holds it.
class IndexFile
{
public:
    // How much of a file is checked before use. Layout: the header, the
    // directory and every section's place and size, which is all a reader
    // needs to stay within the file; a lookup then checks the references it
    // follows. Content: also every section's hash, which reads the whole file.
    enum class Check
    {
        Layout,
        Content
    };

    // Maps the file read-only. Throws IndexError with the reason it cannot
    // be used: missing, not an index, another format version, truncated,
    // damaged.
    static std::shared_ptr<const IndexFile> map(const std::string& path, Check check);
    // The same for bytes in memory.
    static std::shared_ptr<const IndexFile> fromBytes(std::string_view bytes, Check check = Check::Content);
    // Whether these are the first bytes of an index file.
    static bool hasMagic(std::string_view firstBytes);
    static constexpr size_t kMagicSize = 8;

    ~IndexFile();
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    const IndexIdentity& identity() const { return m_identity; }
    size_t size() const { return m_size; }

    bool has(IndexSection id) const { return m_sections[index(id)].bytes != nullptr; }
    // A section's elements; throws IndexError when it is missing or holds
    // elements of another size.
    template<typename T> std::span<const T> section(IndexSection id) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        const Entry& e = entry(id, sizeof(T));
        return {reinterpret_cast<const T*>(e.bytes), e.size / sizeof(T)};
    }
    std::string_view text(IndexSection id) const
    {
        const Entry& e = entry(id, 1);
        return {reinterpret_cast<const char*>(e.bytes), e.size};
    }
    // Throws IndexError naming the file and the section.
    [[noreturn]] void refuse(IndexSection id, const std::string& why) const;

private:
    friend class IndexFileWriter;
    struct Entry
    {
        const std::byte* bytes = nullptr;
        size_t size = 0;
        uint32_t elementSize = 0;
    };
    IndexFile() = default;
    // Memory for an index, and the index made of it once filled.
    static std::byte* allocate(size_t size, size_t& mapped);
    static std::shared_ptr<const IndexFile> adopt(std::byte* data, size_t mapped, size_t size, Check check);
    static size_t index(IndexSection id) { return static_cast<size_t>(id); }
    const Entry& entry(IndexSection id, size_t elementSize) const;
    // Checks the file; fd: where to read its contents from, or -1 for memory.
    void read(const std::string& name, Check check, int fd);
    uint64_t hashOf(int fd, uint64_t offset, const Entry& entry, std::vector<char>& buffer) const;

    std::string m_name; // for messages
    const std::byte* m_data = nullptr;
    size_t m_size = 0;
    size_t m_mappedSize = 0; // what to unmap: the file, or memory rounded up to pages
    IndexIdentity m_identity;
    Entry m_sections[static_cast<size_t>(IndexSection::End)];
};

// Collects sections and writes them as one index file, or one in memory.
class IndexFileWriter
{
public:
    template<typename T> void add(IndexSection id, std::span<const T> items)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        addBytes(id, sizeof(T), std::as_bytes(items));
    }
    template<typename T, typename A> void add(IndexSection id, const std::vector<T, A>& items)
    {
        add(id, std::span<const T>(items));
    }
    void add(IndexSection id, std::string_view text) { addBytes(id, 1, std::as_bytes(std::span(text))); }

    // Writes the file at `path`, which the caller creates beside the target
    // and renames when this returns; flushed to disk.
    void write(const std::string& path, const IndexIdentity& identity) const;
    std::shared_ptr<const IndexFile> inMemory(const IndexIdentity& identity) const;

private:
    struct Section
    {
        IndexSection id;
        uint32_t elementSize;
        std::vector<std::byte> bytes;
    };
    void addBytes(IndexSection id, uint32_t elementSize, std::span<const std::byte> bytes);
    // The header and directory, and the total size.
    std::vector<std::byte> head(const IndexIdentity& identity, uint64_t& total) const;

    std::vector<Section> m_sections;
};

} // namespace zelvora::server
