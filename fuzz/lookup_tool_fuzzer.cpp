// Zelvora2007 - fuzzing
// SPDX-License-Identifier: MIT
//
// Fuzzes zelvora-lookup's address scanner and annotator. Every address found must read back the same
// through parseAddress and the C library, stand on its own, and the annotated text fed in pieces of any
// size must be the input byte for byte with " [zones]" put after each address the table holds.
// The first byte chooses the piece size; the rest is the text.

#include "AddressScanner.h"
#include "Annotator.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace zelvora;
using namespace zelvora::lookup;

namespace {

[[noreturn]] void fail(const char* what, std::string_view text)
{
    std::fprintf(stderr, "lookup_tool_fuzzer: %s (\"%.*s\")\n", what, int(text.size()), text.data());
    std::abort();
}

// Holds every address whose last byte is even; its zones tell the address apart by that byte.
class EvenTable : public server::Locator
{
public:
    int64_t dataVersion() const override { return 0; }
    size_t ipv4RangeCount() const override { return 1; }
    size_t ipv6RangeCount() const override { return 1; }
    std::optional<server::Location> findIPv4(uint32_t address) const override
    {
        return locate(uint8_t(address & 0xFF));
    }
    std::optional<server::Location> findIPv6(const std::array<uint8_t, 16>& address) const override
    {
        return locate(address[15]);
    }

    static std::string zones(uint8_t last) { return last % 4 == 0 ? "甲 乙" : "丙"; }

private:
    std::optional<server::Location> locate(uint8_t last) const
    {
        if (last % 2)
            return std::nullopt;
        server::Location location;
        location.zone1 = last % 4 == 0 ? "甲" : "";
        location.zone2 = last % 4 == 0 ? "乙" : " 丙";
        return location;
    }
};

bool isWordByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool hasZeroFilledNumber(std::string_view address)
{
    for (size_t i = 0; i + 1 < address.size(); ++i) {
        const bool starts = i == 0 || address[i - 1] == '.' || address[i - 1] == ':';
        if (starts && address[i] == '0' && address[i + 1] >= '0' && address[i + 1] <= '9')
            return address.find('.') != std::string_view::npos;
    }
    return false;
}

void checkFound(std::string_view text, const ScannedAddress& found)
{
    if (found.begin >= found.end || found.end > text.size())
        fail("address outside the text", text);
    const std::string_view address = text.substr(found.begin, found.end - found.begin);
    const auto again = parseAddress(address);
    if (!again || again->bytes != found.bytes || again->isIPv4 != found.isIPv4)
        fail("found address reads differently alone", address);
    if (found.begin > 0 && isWordByte(text[found.begin - 1]))
        fail("address touches a word before it", address);
    if (found.end < text.size() && isWordByte(text[found.end]))
        fail("address touches a word after it", address);
    // The C library reads the same, zone and leading zeros aside.
    const std::string plain(address.substr(0, address.find('%')));
    std::array<uint8_t, 16> bytes {};
    if (inet_pton(AF_INET6, plain.c_str(), bytes.data()) == 1) {
        if (bytes != found.bytes)
            fail("IPv6 read differently from inet_pton", address);
    } else if (inet_pton(AF_INET, plain.c_str(), bytes.data() + 12) == 1) {
        if (std::memcmp(bytes.data() + 12, found.bytes.data() + 12, 4) != 0 || !found.isIPv4)
            fail("IPv4 read differently from inet_pton", address);
    } else if (!hasZeroFilledNumber(plain)) {
        // Only zero-filled dotted numbers (008.008.008.008) are ours alone.
        fail("an address inet_pton refuses", address);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t piece = size_t(data[0] % 64) + 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    EvenTable table;
    std::string expected;
    size_t copied = 0;
    size_t at = 0;
    while (auto found = nextAddress(text, at)) {
        checkFound(text, *found);
        if (found->end <= at)
            fail("scanner went backwards", text);
        at = found->end;
        if (found->bytes[15] % 2 == 0) {
            expected.append(text.substr(copied, found->end - copied));
            expected += " [" + EvenTable::zones(found->bytes[15]) + "]";
            copied = found->end;
        }
    }
    expected.append(text.substr(copied));

    Annotator annotator(table, OutputFormat::Text);
    std::string out;
    for (size_t i = 0; i < text.size(); i += piece)
        annotator.feed(text.substr(i, piece), out);
    annotator.finish(out);
    if (out != expected)
        fail("annotated text differs from the input with its annotations", text);

    for (OutputFormat format : {OutputFormat::Csv, OutputFormat::Json}) {
        Annotator records(table, format);
        std::string lines;
        records.feed(text, lines);
        records.finish(lines);
        if (records.addressesFound() != annotator.addressesFound())
            fail("records and annotations disagree", text);
    }
    return 0;
}
