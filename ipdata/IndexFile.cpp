// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "IndexFile.h"

#include "common/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

namespace zelvora::server {
namespace {

// Stores and checks the lookup index: IndexFileWriter collects sections in call order, head() lays
// out the header and directory with each section's 64-byte-aligned offset and XXH3 hash, and
// write() or inMemory() puts the bytes after it. IndexFile::map maps a file, while fromBytes and
// adopt wrap anonymous memory from allocate(). Either way read() checks the magic, the format
// version, the exact size, the directory hash and every section's bounds before anything is handed
// out. Afterwards section() and text() return spans that point straight into the mapping, which
// lives as long as the IndexFile's shared_ptr.
constexpr char kMagic[IndexFile::kMagicSize] = {'Z', 'L', 'V', 'I', 'N', 'D', 'E', 'X'};
// Raised whenever the layout of a section changes: a program reads only its own.
constexpr uint32_t kFormatVersion = 1;
// Every section offset and the file total are multiples of this, and the header fills exactly one
// such unit.
constexpr size_t kAlign = 64;
// Bounding sectionCount keeps the directory size small: 256 entries make a head of 64 + 256 * 32 =
// 8256 bytes, and the multiplications in read() cannot overflow.
constexpr size_t kMaxSections = 256;

// The on-disk header, in this field order and little-endian; reserved pads it to 64 bytes. head()
// builds it and read() copies it out with memcpy.
struct Header
{
    char magic[IndexFile::kMagicSize];
    uint32_t formatVersion;
    uint32_t sectionCount;
    uint64_t fileBytes;
    int64_t dataVersion;
    int64_t tableChecksum;
    uint64_t headHash; // of the header with this field zero, and the directory
    uint64_t reserved[2];
};
static_assert(sizeof(Header) == 64);

// One entry per section, in the order the sections were added. offset counts from the start of the
// file, and hash covers exactly `bytes` bytes, without the padding after them.
struct DirectoryEntry
{
    uint32_t id;
    uint32_t elementSize;
    uint64_t offset;
    uint64_t bytes;
    uint64_t hash;
};
static_assert(sizeof(DirectoryEntry) == 32);

// Rounds up to the next multiple of 64: a head of 64 + 3 * 32 = 160 bytes gives 192, and 0 stays
// 0.
size_t aligned(size_t n)
{
    return (n + kAlign - 1) / kAlign * kAlign;
}

// Works on a copy so the stored hash can be zeroed without writing to the caller's bytes, which
// may be a read-only mapping. headBytes must be at least sizeof(Header). Writer and reader share
// this function, so their values agree.
uint64_t headHash(const std::byte* head, size_t headBytes)
{
    Header header;
    std::memcpy(&header, head, sizeof header);
    header.headHash = 0;
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    XXH3_64bits_update(state, &header, sizeof header);
    XXH3_64bits_update(state, head + sizeof header, headBytes - sizeof header);
    const uint64_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return hash;
}

// Index 0 is empty because section ids start at 1. Ids past the table give "unknown", since read()
// builds its message before it rejects the id.
const char* sectionName(uint32_t id)
{
    static constexpr const char* kNames[] = {
        "",
        "texts",
        "places",
        "IPv4 buckets",
        "IPv4 starts",
        "IPv4 ends",
        "IPv6 search tree",
        "IPv6 places",
        "zones",
        "zone starts",
        "place zones",
        "row places",
        "place columns",
        "place column starts",
        "place zone1 lengths",
        "search limits",
        "folded zones",
        "folded zone starts",
        "token keys",
        "token zone starts",
        "token zones",
        "token zone positions",
        "token sets",
        "zone sets",
        "set starts",
        "set chunks",
        "set arrays",
        "set bitmaps",
        "zone1 place starts",
        "zone1 places",
        "zone2 place starts",
        "zone2 places",
        "place row starts",
        "place rows",
        "IPv6 range count",
    };
    // Adding a section to the enum without naming it here fails to compile.
    static_assert(std::size(kNames) == static_cast<size_t>(IndexSection::End));
    return id < std::size(kNames) ? kNames[id] : "unknown";
}

} // namespace

// Fewer than kMagicSize bytes never match.
bool IndexFile::hasMagic(std::string_view firstBytes)
{
    return firstBytes.size() >= kMagicSize && std::memcmp(firstBytes.data(), kMagic, kMagicSize) == 0;
}

IndexFile::~IndexFile()
{
    // m_mappedSize stays zero until a mapping exists. File mappings and anonymous memory both come
    // from mmap, so munmap frees either.
    if (m_mappedSize != 0)
        ::munmap(const_cast<std::byte*>(m_data), m_mappedSize);
}

std::shared_ptr<const IndexFile> IndexFile::map(const std::string& path, Check check)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw IndexError(common::errnoText("cannot open " + path));
    // Closes the descriptor on every exit, throws included; the mapping outlives it. It stays open
    // through read() so hashOf() can pread from it.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw IndexError(common::errnoText("cannot read " + path));
    std::shared_ptr<IndexFile> file(new IndexFile);
    file->m_name = path;
    file->m_size = size_t(st.st_size);
    // Checked before mapping, so read() can copy a whole header without a bounds check; an empty
    // file, which mmap would refuse, ends here too.
    if (file->m_size < sizeof(Header))
        throw IndexError(path + ": not a lookup index: too short (" + std::to_string(file->m_size)
                         + " bytes)");
    // The file is only ever replaced by renaming a new one over it, never
    // rewritten in place, so the mapping keeps seeing the file it was made of.
    void* data = ::mmap(nullptr, file->m_size, PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED)
        throw IndexError(common::errnoText("cannot map " + path));
    file->m_data = static_cast<const std::byte*>(data);
    file->m_mappedSize = file->m_size;
    // Lookups jump about: reading ahead would only fill memory.
    ::madvise(data, file->m_size, MADV_RANDOM);
    // When this throws, the shared_ptr deletes the IndexFile and its destructor unmaps the file.
    file->read(path, check, fd);
    return file;
}

std::byte* IndexFile::allocate(size_t size, size_t& mapped)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // Whole pages, and at least one page so that size 0 still maps: 5000 bytes with 4096-byte
    // pages give 8192.
    mapped = (std::max<size_t>(size, 1) + page - 1) / page * page;
    void* data = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        throw IndexError(common::errnoText("cannot hold the lookup index in memory"));
    // Random lookups in a few tens of MiB miss the TLB far less in 2 MiB pages.
    ::madvise(data, mapped, MADV_HUGEPAGE);
    return static_cast<std::byte*>(data);
}

std::shared_ptr<const IndexFile> IndexFile::adopt(std::byte* data, size_t mapped, size_t size, Check check)
{
    ::mprotect(data, mapped, PROT_READ);
    std::shared_ptr<IndexFile> file(new IndexFile);
    file->m_name = "the lookup index in memory";
    file->m_data = data;
    file->m_size = size;
    file->m_mappedSize = mapped;
    if (size < sizeof(Header))
        throw IndexError(file->m_name + ": too short");
    // fd -1 makes hashOf() hash the memory directly.
    file->read(file->m_name, check, -1);
    return file;
}

std::shared_ptr<const IndexFile> IndexFile::fromBytes(std::string_view bytes, Check check)
{
    size_t mapped = 0;
    std::byte* data = allocate(bytes.size(), mapped);
    // A copy into pages of its own, so the index does not depend on the caller's buffer.
    std::memcpy(data, bytes.data(), bytes.size());
    return adopt(data, mapped, bytes.size(), check);
}

void IndexFile::read(const std::string& name, Check check, int fd)
{
    const auto refuse = [&](const std::string& why) { throw IndexError(name + ": " + why); };
    if (!hasMagic(std::string_view(reinterpret_cast<const char*>(m_data), kMagicSize)))
        refuse("not a lookup index");
    Header header;
    std::memcpy(&header, m_data, sizeof header);
    // The version is checked before any other header field is trusted.
    if (header.formatVersion != kFormatVersion)
        refuse("a lookup index of format " + std::to_string(header.formatVersion)
               + "; this program reads format " + std::to_string(kFormatVersion));
    // fileBytes must equal the actual size exactly; both directions are refused.
    if (header.fileBytes > m_size)
        refuse("truncated: " + std::to_string(m_size) + " of " + std::to_string(header.fileBytes) + " bytes");
    if (header.fileBytes < m_size)
        refuse("damaged: " + std::to_string(m_size - header.fileBytes) + " bytes more than were written");
    // sectionCount is bounded first so that the product in the second test stays small.
    if (header.sectionCount > kMaxSections
        || sizeof(Header) + header.sectionCount * sizeof(DirectoryEntry) > m_size)
        refuse("damaged: a directory of " + std::to_string(header.sectionCount) + " sections");
    const size_t headBytes = sizeof(Header) + header.sectionCount * sizeof(DirectoryEntry);
    if (headHash(m_data, headBytes) != header.headHash)
        refuse("damaged: its header or directory does not match their checksum");
    // The identity is taken only after the head hash matches.
    m_identity = {header.dataVersion, header.tableChecksum};

    std::vector<char> buffer; // for reading sections to hash
    for (size_t i = 0; i < header.sectionCount; ++i) {
        DirectoryEntry e;
        std::memcpy(&e, m_data + sizeof(Header) + i * sizeof e, sizeof e);
        const std::string what = std::string("section ") + sectionName(e.id);
        // Rejecting 0 and ids from End on keeps m_sections[e.id] within the array.
        if (e.id == 0 || e.id >= index(IndexSection::End))
            refuse("damaged: a section of unknown kind " + std::to_string(e.id));
        Entry& entry = m_sections[e.id];
        // Entries start with null bytes, so a second entry with the same id is caught here.
        if (entry.bytes != nullptr)
            refuse("damaged: " + what + " twice");
        // The e.offset > m_size test comes before m_size - e.offset so the subtraction cannot
        // wrap, and a zero elementSize is refused before the modulo. Empty sections pass.
        if (e.offset % kAlign != 0 || e.offset < headBytes || e.offset > m_size || e.bytes > m_size - e.offset
            || e.elementSize == 0 || e.bytes % e.elementSize != 0)
            refuse("damaged: " + what + " lies outside the file");
        entry = {m_data + e.offset, size_t(e.bytes), e.elementSize};
        // With Check::Layout, section contents are never read here.
        if (check == Check::Content && hashOf(fd, e.offset, entry, buffer) != e.hash)
            refuse("damaged: " + what + " does not match its checksum");
    }
}

uint64_t IndexFile::hashOf(int fd, uint64_t offset, const Entry& entry, std::vector<char>& buffer) const
{
    if (fd < 0)
        return XXH3_64bits(entry.bytes, entry.size);
    // Read, not through the mapping: the pages a check touches would stay
    // in the process's memory, a whole second copy while a reload maps the
    // new file beside the old.
    if (buffer.empty())
        buffer.resize(size_t(1) << 20); // once for all sections
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    size_t done = 0;
    while (done < entry.size) {
        const ssize_t n
            = ::pread(fd, buffer.data(), std::min(buffer.size(), entry.size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero read means the file ended before the section did, which is treated as an error.
        if (n <= 0) {
            XXH3_freeState(state);
            throw IndexError(common::errnoText("cannot read " + m_name));
        }
        XXH3_64bits_update(state, buffer.data(), size_t(n));
        done += size_t(n);
    }
    const uint64_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return hash;
}

// section() and text() both go through here, so a wrong element type is refused rather than
// reinterpreted.
const IndexFile::Entry& IndexFile::entry(IndexSection id, size_t elementSize) const
{
    const Entry& e = m_sections[index(id)];
    if (e.bytes == nullptr)
        refuse(id, "missing");
    if (e.elementSize != elementSize)
        refuse(id,
               "elements of " + std::to_string(e.elementSize) + " bytes, not " + std::to_string(elementSize));
    return e;
}

void IndexFile::refuse(IndexSection id, const std::string& why) const
{
    throw IndexError(m_name + ": damaged: section " + sectionName(static_cast<uint32_t>(id)) + ": " + why);
}

void IndexFileWriter::addBytes(IndexSection id, uint32_t elementSize, std::span<const std::byte> bytes)
{
    // Copies the bytes, so the caller's buffer may go away. Adding the same id twice is not
    // refused here, but read() refuses the resulting file.
    m_sections.push_back({id, elementSize, std::vector<std::byte>(bytes.begin(), bytes.end())});
}

std::vector<std::byte> IndexFileWriter::head(const IndexIdentity& identity, uint64_t& total) const
{
    const size_t headBytes = sizeof(Header) + m_sections.size() * sizeof(DirectoryEntry);
    std::vector<std::byte> head(headBytes);
    // Two sections of 100 and 10 bytes give a head of 128 bytes, offsets 128 and 256, and a total
    // of aligned(266) = 320.
    uint64_t offset = aligned(headBytes);
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const Section& s = m_sections[i];
        const DirectoryEntry e {static_cast<uint32_t>(s.id), s.elementSize, offset, s.bytes.size(),
                                XXH3_64bits(s.bytes.data(), s.bytes.size())};
        std::memcpy(head.data() + sizeof(Header) + i * sizeof e, &e, sizeof e);
        offset = aligned(offset + s.bytes.size());
    }
    total = offset;
    Header header {};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.formatVersion = kFormatVersion;
    header.sectionCount = uint32_t(m_sections.size());
    header.fileBytes = total;
    header.dataVersion = identity.dataVersion;
    header.tableChecksum = identity.tableChecksum;
    // The header goes into the buffer with headHash still zero, then is copied again with the hash
    // headHash() computed over those bytes.
    std::memcpy(head.data(), &header, sizeof header);
    header.headHash = headHash(head.data(), headBytes);
    std::memcpy(head.data(), &header, sizeof header);
    return head;
}

void IndexFileWriter::write(const std::string& path, const IndexIdentity& identity) const
{
    uint64_t total = 0;
    const std::vector<std::byte> headBytes = head(identity, total);
    // There is no O_CREAT, so the file at path must already exist.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        throw IndexError(common::errnoText("cannot write " + path));
    const auto writeAll = [&](const std::byte* p, size_t n) {
        while (n > 0) {
            const ssize_t done = ::write(fd, p, n);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                const std::string message = common::errnoText("cannot write " + path);
                ::close(fd);
                throw IndexError(message);
            }
            p += done;
            n -= size_t(done);
        }
    };
    static constexpr std::byte kZeros[kAlign] = {};
    writeAll(headBytes.data(), headBytes.size());
    size_t at = headBytes.size();
    for (const Section& s : m_sections) {
        // The gap to the next multiple of 64 is always under 64 bytes, so kZeros covers it.
        writeAll(kZeros, aligned(at) - at);
        at = aligned(at);
        writeAll(s.bytes.data(), s.bytes.size());
        at += s.bytes.size();
    }
    // Padding after the last section, up to the total the header records.
    writeAll(kZeros, total - at);
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        throw IndexError(common::errnoText("cannot write " + path + " to disk"));
}

// The same layout as write(), with padding left as the zeroed anonymous pages. Checking Content
// here only hashes memory and needs no file reads.
std::shared_ptr<const IndexFile> IndexFileWriter::inMemory(const IndexIdentity& identity) const
{
    uint64_t total = 0;
    const std::vector<std::byte> headBytes = head(identity, total);
    size_t mapped = 0;
    std::byte* data = IndexFile::allocate(total, mapped);
    std::memcpy(data, headBytes.data(), headBytes.size());
    size_t at = aligned(headBytes.size());
    for (const Section& s : m_sections) {
        // An empty vector's data() may be null, which memcpy must not receive even for zero bytes.
        if (!s.bytes.empty())
            std::memcpy(data + at, s.bytes.data(), s.bytes.size());
        at = aligned(at + s.bytes.size());
    }
    return IndexFile::adopt(data, mapped, total, IndexFile::Check::Content);
}

} // namespace zelvora::server
