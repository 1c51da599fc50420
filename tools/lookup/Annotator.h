// Zelvora2007 - command-line lookup
// SPDX-License-Identifier: MIT

#pragma once

#include "Locator.h"
#include "Records.h"

#include <string>
#include <string_view>

namespace zelvora::lookup {

// Finds the addresses in a stream of text fed in pieces of any size. As text,
// copies the input through byte for byte and puts " [zone1 zone2]" right after
// each address that the table holds; as CSV or JSON, writes one record for
// each such address instead. Addresses in no range are left as they are.
class Annotator
{
public:
    // A line longer than this is cut at a byte that cannot belong to an
    // address; only a run of that many address-like bytes is cut anywhere.
    static constexpr size_t kMaxHeld = 1 << 20;

    Annotator(const server::Locator& table, OutputFormat format);

    // Appends to `out` what the input so far gives, holding back the last
    // line if it is unfinished (an address at its end may go on).
    void feed(std::string_view input, std::string& out);
    // The end of the input: gives what was held back.
    void finish(std::string& out);

    size_t addressesFound() const { return m_found; }

private:
    void scan(std::string_view text, std::string& out);
    void feedWhole(std::string_view input, std::string& out);

    const server::Locator& m_table;
    OutputFormat m_format;
    std::string m_held;
    size_t m_found = 0;
};

} // namespace zelvora::lookup
