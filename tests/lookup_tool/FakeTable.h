// Zelvora2007 - command-line lookup tests
// SPDX-License-Identifier: MIT

#pragma once

#include "Locator.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace zelvora::lookup::test {

// A lookup table of a few ranges given by their first and last address.
class FakeTable : public server::Locator
{
public:
    struct Range
    {
        std::string first, last, zone1, zone2, country, countryCode;
    };

    explicit FakeTable(std::vector<Range> ranges, int64_t dataVersion = 1789565555)
        : m_version(dataVersion)
    {
        for (Range& range : ranges) {
            Entry entry {address(range.first), address(range.last), std::move(range)};
            m_entries.push_back(std::move(entry));
        }
    }

    int64_t dataVersion() const override { return m_version; }
    size_t ipv4RangeCount() const override { return count(true); }
    size_t ipv6RangeCount() const override { return count(false); }

    std::optional<server::Location> findIPv4(uint32_t address) const override
    {
        std::array<uint8_t, 16> bytes {};
        bytes[10] = bytes[11] = 0xFF;
        for (int i = 0; i < 4; ++i)
            bytes[size_t(12 + i)] = uint8_t(address >> (24 - 8 * i));
        return findIPv6(bytes);
    }

    std::optional<server::Location> findIPv6(const std::array<uint8_t, 16>& bytes) const override
    {
        ++lookups;
        for (const Entry& entry : m_entries) {
            if (entry.first.bytes() <= bytes && bytes <= entry.last.bytes()) {
                server::Location location;
                location.first = entry.first;
                location.last = entry.last;
                location.zone1 = entry.range.zone1;
                location.zone2 = entry.range.zone2;
                location.fields.country = entry.range.country;
                location.fields.countryCode = entry.range.countryCode;
                return location;
            }
        }
        return std::nullopt;
    }

    mutable size_t lookups = 0;

private:
    struct Entry
    {
        server::NetAddress first, last;
        Range range;
    };

    static server::NetAddress address(const std::string& text)
    {
        auto parsed = server::NetAddress::parse(text);
        if (!parsed)
            throw std::logic_error("bad address " + text);
        return *parsed;
    }

    size_t count(bool ipv4) const
    {
        size_t n = 0;
        for (const Entry& entry : m_entries)
            n += entry.first.isIPv4() == ipv4;
        return n;
    }

    int64_t m_version;
    std::vector<Entry> m_entries;
};

// The ranges most tests use: 8.8.8.0/24, 1.0.0.0/8 with an empty zone2,
// 2001:db8::/32, and ::1 with zone texts that need quoting.
inline std::vector<FakeTable::Range> sampleRanges()
{
    return {
        {"8.8.8.0", "8.8.8.255", "美国 加利福尼亚州", "谷歌公司DNS服务器", "美国", "US"},
        {"1.0.0.0", "1.255.255.255", "澳大利亚", "", "澳大利亚", "AU"},
        {"2001:db8::", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", "文档", "示例, \"网络\"", "", ""},
        {"::1", "::1", "", "本机", "", ""},
    };
}

} // namespace zelvora::lookup::test
