// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "Ipdb.h"

#include "common/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace zelvora::server {
namespace {

uint32_t readBigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

struct Metadata
{
    int64_t build = 0;
    unsigned ipVersion = 0;
    uint32_t nodeCount = 0;
    uint64_t totalSize = 0;
    std::string language;
    size_t languageOffset = 0;
    size_t fieldsPerRecord = 0;
    std::vector<std::string> fieldNames;
};

// A record is at most 65535 bytes, so it has at most 65536 fields: a
// language's first field lies below that.
constexpr uint64_t kMaxLanguageOffset = 65535;

// The header's whole number at `key`, from 0 (or the least T when signed) to
// `max`. get<T>() would wrap a negative number, cut one too large and give an
// undefined result for a fraction out of T's range; none of them is a sound
// header.
template<typename T>
T wholeNumber(const nlohmann::json& value, const std::string& key,
              uint64_t max = uint64_t(std::numeric_limits<T>::max()))
{
    constexpr int64_t min = std::numeric_limits<T>::min();
    if (value.is_number_unsigned() && value.get<uint64_t>() <= max)
        return T(value.get<uint64_t>());
    if (value.is_number_integer() && value.get<int64_t>() >= min && value.get<int64_t>() < 0)
        return T(value.get<int64_t>());
    throw IpdbError("not an ipdb file: its header's " + key + " is not a whole number from "
                    + std::to_string(min) + " to " + std::to_string(max));
}

Metadata parseMetadata(std::string_view text)
{
    Metadata meta;
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        throw IpdbError("not an ipdb file: its header is not JSON");
    }
    try {
        meta.build = wholeNumber<int64_t>(json.at("build"), "build");
        meta.ipVersion = wholeNumber<uint32_t>(json.at("ip_version"), "ip_version");
        meta.nodeCount = wholeNumber<uint32_t>(json.at("node_count"), "node_count");
        meta.totalSize = wholeNumber<uint64_t>(json.at("total_size"), "total_size");
        meta.fieldNames = json.at("fields").get<std::vector<std::string>>();
        const auto& languages = json.at("languages");
        if (!languages.is_object() || languages.empty())
            throw IpdbError("not an ipdb file: its header names no language");
        // Where each language's fields begin in a record.
        std::vector<std::pair<std::string, size_t>> offsets;
        for (auto it = languages.begin(); it != languages.end(); ++it)
            offsets.emplace_back(it.key(),
                                 wholeNumber<size_t>(*it, "languages." + it.key(), kMaxLanguageOffset));
        // The Chinese texts are the ones the client shows; a file without
        // them gives its first language.
        auto chosen
            = std::find_if(offsets.begin(), offsets.end(), [](const auto& l) { return l.first == "CN"; });
        if (chosen == offsets.end())
            chosen = std::min_element(offsets.begin(), offsets.end(),
                                      [](const auto& a, const auto& b) { return a.second < b.second; });
        meta.language = chosen->first;
        meta.languageOffset = chosen->second;
        for (const auto& [name, offset] : offsets)
            meta.fieldsPerRecord = std::max(meta.fieldsPerRecord, offset + meta.fieldNames.size());
    } catch (const nlohmann::json::exception& e) {
        throw IpdbError(
            std::string("not an ipdb file: its header lacks a value or has one of the wrong type (")
            + e.what() + ")");
    }
    if (meta.fieldNames.empty())
        throw IpdbError("not an ipdb file: its header names no record fields");
    if ((meta.ipVersion & 1) == 0)
        throw IpdbError("the ipdb file holds no IPv4 data");
    return meta;
}

class TrieWalker
{
public:
    TrieWalker(const Metadata& meta, std::span<const unsigned char> body, IpdbTable& table)
        : m_meta(meta)
        , m_body(body)
        , m_table(table)
    {
    }

    void walk()
    {
        uint32_t root = 0;
        if (m_meta.ipVersion & 2) {
            // Files that also hold IPv6 keep IPv4 under ::ffff:0:0/96.
            for (int bit = 0; bit < 96 && root < m_meta.nodeCount; ++bit)
                root = child(root, bit >= 80 ? 1 : 0);
        }
        walkFrom(root, 32, std::nullopt);
        if (m_meta.ipVersion & 2) {
            // The IPv4 subtree is listed once, as IPv4; a root that is a
            // leaf already is the whole IPv6 space.
            walkFrom(0, 128,
                     root < m_meta.nodeCount && root != 0 ? std::optional<uint32_t>(root) : std::nullopt);
        }
    }

private:
    using Key = unsigned __int128;

    // Lists the leaves below `root` in address order, keys of `bits` bits.
    void walkFrom(uint32_t root, int bits, std::optional<uint32_t> skip)
    {
        struct Pending
        {
            Key prefix;
            uint32_t ref; // a node, or a leaf when >= node count
            int depth;
        };
        std::vector<Pending> stack {{0, root, 0}};
        // In a tree every node is reached once; a file whose nodes are
        // reached more often shares or loops them and would walk for ages.
        uint64_t nodesLeft = m_meta.nodeCount;
        while (!stack.empty()) {
            const Pending p = stack.back();
            stack.pop_back();
            if (p.ref >= m_meta.nodeCount) {
                if (bits == 32)
                    addPrefix(uint32_t(p.prefix), p.depth, p.ref);
                else
                    addPrefix6(p.prefix, p.depth, p.ref);
                continue;
            }
            // Only where IPv4 lives: a damaged file may reach the same
            // node from elsewhere, and that part of the space is IPv6.
            if (skip && p.ref == *skip && p.depth == 96 && p.prefix == Key(0xFFFF) << 32)
                continue;
            if (p.depth == bits)
                throw IpdbError(
                    bits == 32 ? "corrupt ipdb file: its trie goes deeper than 32 bits below the IPv4 root"
                               : "corrupt ipdb file: its trie goes deeper than 128 bits");
            if (nodesLeft-- == 0)
                throw IpdbError("corrupt ipdb file: its trie reaches some nodes more than once");
            // Bit 1 goes on the stack first so that bit 0 comes off first: address order.
            stack.push_back({p.prefix | (Key(1) << (bits - 1 - p.depth)), child(p.ref, 1), p.depth + 1});
            stack.push_back({p.prefix, child(p.ref, 0), p.depth + 1});
        }
    }

    static std::array<uint8_t, 16> toBytes(Key key)
    {
        std::array<uint8_t, 16> bytes;
        for (int i = 15; i >= 0; --i, key >>= 8)
            bytes[size_t(i)] = uint8_t(key);
        return bytes;
    }

    void addPrefix6(Key prefix, int depth, uint32_t leaf)
    {
        const Key last = depth == 128 ? prefix : prefix | (~Key(0) >> depth);
        const uint32_t record = recordFor(leaf);
        // A leaf above the IPv4 subtree (a file whose IPv4 part is one
        // record) holds the IPv4 space too: leave that part to the IPv4 table.
        constexpr Key kMappedFirst = Key(0xFFFF) << 32;
        constexpr Key kMappedLast = kMappedFirst | 0xFFFFFFFF;
        if (last < kMappedFirst || prefix > kMappedLast) {
            addRange6(prefix, last, record);
            return;
        }
        if (prefix < kMappedFirst)
            addRange6(prefix, kMappedFirst - 1, record);
        if (last > kMappedLast)
            addRange6(kMappedLast + 1, last, record);
    }

    void addRange6(Key first, Key last, uint32_t record)
    {
        auto& ranges = m_table.ranges6;
        // Only neighbours merge: the IPv4 space leaves a gap.
        if (!ranges.empty() && ranges.back().record == record && m_lastKey6 + 1 == first)
            ranges.back().last = toBytes(last);
        else
            ranges.push_back({toBytes(first), toBytes(last), record});
        m_lastKey6 = last;
    }

    uint32_t child(uint32_t node, int bit) const
    {
        return readBigEndian32(m_body.data() + size_t(node) * 8 + size_t(bit) * 4);
    }

    void addPrefix(uint32_t prefix, int depth, uint32_t leaf)
    {
        const uint32_t last = prefix | uint32_t(0xFFFFFFFFull >> depth);
        const uint32_t record = recordFor(leaf);
        auto& ranges = m_table.ranges;
        if (!ranges.empty() && ranges.back().record == record)
            ranges.back().last = last;
        else
            ranges.push_back({prefix, last, record});
    }

    uint32_t recordFor(uint32_t leaf)
    {
        if (m_haveLast && leaf == m_lastLeaf)
            return m_lastRecord;
        auto [it, inserted] = m_leafRecords.try_emplace(leaf, 0);
        if (inserted)
            it->second = decodeRecord(leaf);
        m_haveLast = true;
        m_lastLeaf = leaf;
        m_lastRecord = it->second;
        return it->second;
    }

    uint32_t decodeRecord(uint32_t leaf)
    {
        std::vector<std::string> fields(m_meta.fieldNames.size());
        // The first data slot (leaf == node count) is the writer's "no data"
        // marker, not a record: such a range has no location.
        if (leaf != m_meta.nodeCount) {
            const uint64_t dataOffset = leaf - m_meta.nodeCount;
            const uint64_t offset = dataOffset + uint64_t(m_meta.nodeCount) * 8;
            if (offset + 2 > m_body.size())
                throw IpdbError("corrupt ipdb file: a trie leaf points past the end of the data");
            const size_t length = (size_t(m_body[offset]) << 8) | m_body[offset + 1];
            if (offset + 2 + length > m_body.size())
                throw IpdbError("corrupt ipdb file: a record runs past the end of the data");
            std::string_view text(reinterpret_cast<const char*>(m_body.data() + offset + 2), length);
            if (!common::isValidUtf8(text))
                throw IpdbError("corrupt ipdb file: the record at data offset " + std::to_string(dataOffset)
                                + " is not UTF-8 text");
            std::vector<std::string_view> all;
            size_t start = 0;
            for (;;) {
                size_t tab = text.find('\t', start);
                all.push_back(
                    text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
                if (tab == std::string_view::npos)
                    break;
                start = tab + 1;
            }
            if (all.size() != m_meta.fieldsPerRecord)
                throw IpdbError("corrupt ipdb file: the record at data offset " + std::to_string(dataOffset)
                                + " has " + std::to_string(all.size()) + " fields instead of "
                                + std::to_string(m_meta.fieldsPerRecord));
            for (size_t i = 0; i < fields.size(); ++i)
                fields[i] = all[m_meta.languageOffset + i];
        }
        // Different leaves may carry the same text; they are one record.
        auto [it, inserted] = m_recordIndex.try_emplace(fields, uint32_t(m_table.records.size()));
        if (inserted)
            m_table.records.push_back(std::move(fields));
        return it->second;
    }

    struct FieldsHash
    {
        size_t operator()(const std::vector<std::string>& fields) const
        {
            size_t h = 0;
            for (const auto& f : fields)
                h = h * 31 + std::hash<std::string>()(f);
            return h;
        }
    };

    const Metadata& m_meta;
    std::span<const unsigned char> m_body;
    IpdbTable& m_table;
    std::unordered_map<uint32_t, uint32_t> m_leafRecords;
    std::unordered_map<std::vector<std::string>, uint32_t, FieldsHash> m_recordIndex;
    bool m_haveLast = false;
    uint32_t m_lastLeaf = 0;
    uint32_t m_lastRecord = 0;
    Key m_lastKey6 = 0;
};

} // namespace

IpdbTable parseIpdb(std::span<const unsigned char> file)
{
    if (file.size() < 4)
        throw IpdbError("not an ipdb file: it is shorter than its header length");
    const uint32_t metaLength = readBigEndian32(file.data());
    if (metaLength > file.size() - 4)
        throw IpdbError("truncated or not an ipdb file: its header is " + std::to_string(metaLength)
                        + " bytes long but only " + std::to_string(file.size() - 4) + " follow");
    const Metadata meta
        = parseMetadata(std::string_view(reinterpret_cast<const char*>(file.data() + 4), metaLength));
    const auto body = file.subspan(4 + size_t(metaLength));
    if (body.size() < meta.totalSize || uint64_t(meta.nodeCount) * 8 > body.size())
        throw IpdbError("truncated ipdb file: " + std::to_string(body.size())
                        + " bytes of data where the header promises "
                        + std::to_string(std::max<uint64_t>(meta.totalSize, uint64_t(meta.nodeCount) * 8)));
    if (body.size() > meta.totalSize)
        throw IpdbError("corrupt ipdb file: " + std::to_string(body.size() - meta.totalSize)
                        + " bytes more data than its header promises");

    IpdbTable table;
    table.build = meta.build;
    table.language = meta.language;
    table.fieldNames = meta.fieldNames;
    TrieWalker(meta, body, table).walk();
    return table;
}

std::unique_ptr<std::FILE, int (*)(std::FILE*)> openDataFile(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw IpdbError("cannot open " + path + ": " + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw IpdbError("cannot read " + path + ": not a regular file");
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(fdopen(fd, "rb"), &std::fclose);
    if (!f) {
        ::close(fd);
        throw IpdbError("cannot open " + path + ": " + std::strerror(errno));
    }
    return f;
}

int64_t readIpdbBuild(const std::string& path)
{
    const auto f = openDataFile(path);
    unsigned char length[4];
    if (std::fread(length, 1, 4, f.get()) != 4)
        throw IpdbError("not an ipdb file: " + path + " is shorter than its header length");
    // Far beyond any real header; the whole read checks the rest.
    const uint32_t metaLength = readBigEndian32(length);
    if (metaLength > 1 << 20)
        throw IpdbError("not an ipdb file: " + path + " has a header of " + std::to_string(metaLength)
                        + " bytes");
    std::string header(metaLength, '\0');
    if (std::fread(header.data(), 1, header.size(), f.get()) != header.size())
        throw IpdbError("truncated or not an ipdb file: " + path + " ends inside its header");
    return parseMetadata(header).build;
}

IpdbTable readIpdbFile(const std::string& path)
{
    const auto f = openDataFile(path);
    struct stat st;
    if (fstat(fileno(f.get()), &st) != 0)
        throw IpdbError("cannot read " + path + ": " + std::strerror(errno));
    std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
    if (std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
        throw IpdbError("cannot read " + path + ": "
                        + (std::ferror(f.get()) ? std::strerror(errno) : "file shrank"));
    return parseIpdb(bytes);
}

} // namespace zelvora::server
