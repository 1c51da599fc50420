// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

#pragma once

#include <arpa/inet.h>
#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvora::server::test {

// Writes small ipdb files: a JSON header, a binary trie and TAB-separated
// records, laid out as the real file is (IPv4 under ::ffff:0:0/96 unless the
// file is IPv4 only, and an 8-byte "no data" slot first in the data part).
class IpdbBuilder
{
public:
    // The field names in order; record() gives one TAB-separated value for each.
    static constexpr const char* kDefaultFields
        = R"(["country_name","region_name","city_name","district_name","owner_domain","isp_domain","country_code","continent_code"])";

    // Chooses ip_version 3 or 1 in the header and whether the IPv4 root lies 96 levels below the
    // trie root. It must be set before the first call that builds the nodes, because ipv4Root
    // fixes the layout then.
    bool ipv6 = true;
    // Written as the header's build value.
    int64_t build = 1789565555;
    std::string fieldsJson = kDefaultFields;
    std::string languagesJson = R"({"CN":0})";

    // Maps an IPv4 prefix ("1.2.3.0/24") to a record text. Prefixes must not nest.
    void add(const std::string& cidr, const std::string& record)
    {
        auto [address, length] = parseCidr(cidr);
        size_t node = ipv4Root();
        for (int depth = 0; depth < length; ++depth) {
            const int bit = (address >> (31 - depth)) & 1;
            if (depth + 1 == length) {
                // Leaves are stored as negative values, so a record offset can never be read as a
                // node index.
                m_nodes[node].child[bit] = -int64_t(recordOffset(record)) - 1;
                return;
            }
            int64_t next = m_nodes[node].child[bit];
            // A leaf on the way means a shorter prefix already covers this one.
            if (next < 0)
                throw std::logic_error("nested prefix " + cidr);
            // An empty slot gets a new node appended at the end of m_nodes and linked in.
            if (next == kNoData) {
                next = int64_t(m_nodes.size());
                m_nodes[node].child[bit] = next;
                m_nodes.push_back({});
            }
            node = size_t(next);
        }
        // Reached only when length is 0 or less, so the loop never ran.
        throw std::logic_error("a /0 prefix cannot be added: " + cidr);
    }

    // Maps an IPv6 prefix ("2001:db8::/32") to a record text. Prefixes must not
    // nest, nor hold ::ffff:0:0/96.
    void add6(const std::string& cidr, const std::string& record)
    {
        // Called first so the 96-node IPv4 chain exists before the IPv6 walk from node 0.
        ipv4Root();
        if (!ipv6)
            throw std::logic_error("an IPv4-only file has no IPv6 part");
        auto [address, length] = parseCidr6(cidr);
        // IPv6 walks start at node 0, the trie root, not at the IPv4 root.
        size_t node = 0;
        for (int depth = 0; depth < length; ++depth) {
            // The bit at depth d is taken from byte d / 8, most significant bit first.
            const int bit = (address[size_t(depth / 8)] >> (7 - depth % 8)) & 1;
            if (depth + 1 == length) {
                if (m_nodes[node].child[bit] != kNoData)
                    throw std::logic_error("nested prefix " + cidr);
                m_nodes[node].child[bit] = -int64_t(recordOffset(record)) - 1;
                return;
            }
            int64_t next = m_nodes[node].child[bit];
            // Stepping onto the IPv4 root means the prefix lies within the IPv4-mapped range.
            if (next < 0 || next == int64_t(m_root))
                throw std::logic_error("nested prefix " + cidr);
            if (next == kNoData) {
                next = int64_t(m_nodes.size());
                m_nodes[node].child[bit] = next;
                m_nodes.push_back({});
            }
            node = size_t(next);
        }
        throw std::logic_error("a /0 prefix cannot be added: " + cidr);
    }

    // The inner nodes from the root down to the IPv6 prefix's last one.
    std::vector<uint32_t> path6(const std::string& cidr)
    {
        auto [address, length] = parseCidr6(cidr);
        std::vector<uint32_t> nodes;
        size_t node = 0;
        // A node is recorded before each step, and the walk stops at a leaf or an empty slot, so
        // the list can be shorter than the prefix length.
        for (int depth = 0; depth < length; ++depth) {
            nodes.push_back(uint32_t(node));
            const int64_t next = m_nodes[node].child[(address[size_t(depth / 8)] >> (7 - depth % 8)) & 1];
            if (next < 0 || next == kNoData)
                break;
            node = size_t(next);
        }
        return nodes;
    }

    // The nodes from the IPv4 root down to the prefix's last inner node.
    std::vector<uint32_t> path(const std::string& cidr)
    {
        auto [address, length] = parseCidr(cidr);
        std::vector<uint32_t> nodes;
        size_t node = ipv4Root();
        // For a prefix added with add, the list holds one node per prefix bit, from the IPv4 root
        // down.
        for (int depth = 0; depth < length; ++depth) {
            nodes.push_back(uint32_t(node));
            const int64_t next = m_nodes[node].child[(address >> (31 - depth)) & 1];
            if (next < 0 || next == kNoData)
                break;
            node = size_t(next);
        }
        return nodes;
    }

    // Builds the root layout first, so a fresh builder reports 97 nodes with ipv6 set and 1
    // without.
    uint32_t nodeCount() { return ipv4Root(), uint32_t(m_nodes.size()); }

    // Writes every node as two big-endian 32-bit children, then the record data, behind a 4-byte
    // big-endian header length and the JSON header. An empty child is written as nodeCount, a leaf
    // as nodeCount plus its offset, and an inner node as its index; with 97 nodes, a record at
    // offset 8 is written as 105.
    std::vector<unsigned char> bytes()
    {
        ipv4Root();
        const auto nodeCount = uint32_t(m_nodes.size());
        std::string body;
        const auto put32 = [&](uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8)
                body.push_back(char((v >> shift) & 0xFF));
        };
        for (const Node& node : m_nodes) {
            for (int64_t child : node.child) {
                if (child == kNoData)
                    put32(nodeCount);
                else if (child < 0)
                    put32(nodeCount + uint32_t(-child - 1));
                else
                    put32(uint32_t(child));
            }
        }
        // The data part follows the nodes directly; with no records m_data is empty, and the
        // no-data slot is absent too.
        body += m_data;
        // total_size counts the node part and the data part, not the header.
        const std::string meta = R"({"build":)" + std::to_string(build) + R"(,"ip_version":)"
            + (ipv6 ? "3" : "1") + R"(,"languages":)" + languagesJson + R"(,"fields":)" + fieldsJson
            + R"(,"node_count":)" + std::to_string(nodeCount) + R"(,"total_size":)"
            + std::to_string(body.size()) + "}";
        std::vector<unsigned char> file;
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back((meta.size() >> shift) & 0xFF);
        file.insert(file.end(), meta.begin(), meta.end());
        // Kept for childOffset, which gives right answers only after bytes() has run.
        m_bodyStart = file.size();
        file.insert(file.end(), body.begin(), body.end());
        return file;
    }

    // Where child `bit` of `node` lies in the file that bytes() returned.
    size_t childOffset(uint32_t node, int bit) const
    {
        // Each node takes 8 bytes, 4 per child, counted from the start of the body.
        return m_bodyStart + size_t(node) * 8 + size_t(bit) * 4;
    }

    // Writes value big-endian over the 4 bytes at offset, so a test can patch a child found
    // through childOffset.
    static void put32(std::vector<unsigned char>& file, size_t offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            file[offset + size_t(i)] = (value >> (24 - 8 * i)) & 0xFF;
    }

private:
    // INT64_MAX can be neither a node index nor a negative leaf.
    static constexpr int64_t kNoData = INT64_MAX;
    struct Node
    {
        int64_t child[2] = {kNoData, kNoData}; // node index, -(record offset) - 1, or kNoData
    };

    static std::pair<uint32_t, int> parseCidr(const std::string& cidr)
    {
        unsigned a, b, c, d;
        int length;
        if (std::sscanf(cidr.c_str(), "%u.%u.%u.%u/%d", &a, &b, &c, &d, &length) != 5)
            throw std::logic_error("bad prefix " + cidr);
        return {(a << 24) | (b << 16) | (c << 8) | d, length};
    }

    static std::pair<std::array<uint8_t, 16>, int> parseCidr6(const std::string& cidr)
    {
        const size_t slash = cidr.find('/');
        std::array<uint8_t, 16> address {};
        if (slash == std::string::npos
            || inet_pton(AF_INET6, cidr.substr(0, slash).c_str(), address.data()) != 1)
            throw std::logic_error("bad prefix " + cidr);
        // std::stoi throws when the text after the slash is not a number.
        return {address, std::stoi(cidr.substr(slash + 1))};
    }

    // Builds the layout on the first call and returns the same root on every later one. With ipv6
    // the IPv4 root is node 96, at the end of the chain; without it the IPv4 root is node 0.
    size_t ipv4Root()
    {
        if (m_nodes.empty()) {
            m_nodes.push_back({});
            if (ipv6) {
                // 80 zero bits, then 16 one bits.
                for (int bit = 0; bit < 96; ++bit) {
                    m_nodes.back().child[bit >= 80 ? 1 : 0] = int64_t(m_nodes.size());
                    m_nodes.push_back({});
                }
            }
            m_root = m_nodes.size() - 1;
        }
        return m_root;
    }

    uint32_t recordOffset(const std::string& record)
    {
        // Record offsets therefore start at 8, just past the reserved slot.
        if (m_data.empty())
            m_data.assign(8, '\0'); // the "no data" slot
        const auto offset = uint32_t(m_data.size());
        // Each record is a two-byte big-endian length followed by its bytes; the same text added
        // twice is stored twice.
        m_data.push_back(char(record.size() >> 8));
        m_data.push_back(char(record.size() & 0xFF));
        m_data += record;
        return offset;
    }

    std::vector<Node> m_nodes;
    size_t m_root = 0;
    std::string m_data;
    size_t m_bodyStart = 0;
};

// A record of the eight default fields.
inline std::string record(const std::string& country, const std::string& region = "",
                          const std::string& city = "", const std::string& district = "",
                          const std::string& owner = "", const std::string& isp = "")
{
    // Eight fields: the six given, then the fixed codes CN and AS.
    return country + '\t' + region + '\t' + city + '\t' + district + '\t' + owner + '\t' + isp + "\tCN\tAS";
}

} // namespace zelvora::server::test
