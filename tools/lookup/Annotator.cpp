// Zelvora2007 - command-line lookup
// SPDX-License-Identifier: MIT

#include "Annotator.h"

#include "AddressScanner.h"

#include <cstring>

namespace zelvora::lookup {
namespace {

// Where the text may be cut so that both sides scan as the whole would: after
// the last line break, or else after the last byte that no address or its
// surroundings can hold. 0 when there is no such place.
size_t safeCut(std::string_view text, bool forced)
{
    const void* lineBreak = memrchr(text.data(), '\n', text.size());
    if (lineBreak)
        return size_t(static_cast<const char*>(lineBreak) - text.data()) + 1;
    if (!forced)
        return 0;
    for (size_t i = text.size(); i > 0; --i) {
        if (!isAddressContextByte(static_cast<unsigned char>(text[i - 1])))
            return i;
    }
    return text.size();
}

} // namespace

Annotator::Annotator(const server::Locator& table, OutputFormat format)
    : m_table(table)
    , m_format(format)
{
}

void Annotator::scan(std::string_view text, std::string& out)
{
    size_t copied = 0;
    size_t at = 0;
    while (auto found = nextAddress(text, at)) {
        at = found->end;
        const auto location
            = found->isIPv4 ? m_table.findIPv4(found->ipv4()) : m_table.findIPv6(found->bytes);
        if (!location)
            continue;
        ++m_found;
        const std::string_view addressText = text.substr(found->begin, found->end - found->begin);
        if (m_format == OutputFormat::Text) {
            out.append(text.data() + copied, found->end - copied);
            out += " [";
            appendZones(out, *location);
            out += ']';
            copied = found->end;
        } else {
            appendRecord(out, m_format, addressText, found->netAddress(), *location);
        }
    }
    if (m_format == OutputFormat::Text)
        out.append(text.data() + copied, text.size() - copied);
}

void Annotator::feedWhole(std::string_view input, std::string& out)
{
    const size_t cut = safeCut(input, input.size() >= kMaxHeld);
    scan(input.substr(0, cut), out);
    m_held.assign(input.substr(cut));
}

void Annotator::feed(std::string_view input, std::string& out)
{
    if (input.empty())
        return;
    if (m_held.empty()) {
        feedWhole(input, out);
        return;
    }
    // Finish the held line with the input up to its first line break, then go on as if fresh.
    const void* lineBreak = std::memchr(input.data(), '\n', input.size());
    if (!lineBreak) {
        m_held.append(input);
        if (m_held.size() >= kMaxHeld) {
            const std::string held = std::move(m_held);
            m_held.clear();
            feedWhole(held, out);
        }
        return;
    }
    const size_t lineEnd = size_t(static_cast<const char*>(lineBreak) - input.data()) + 1;
    m_held.append(input.substr(0, lineEnd));
    scan(m_held, out);
    m_held.clear();
    feedWhole(input.substr(lineEnd), out);
}

void Annotator::finish(std::string& out)
{
    scan(m_held, out);
    m_held.clear();
}

} // namespace zelvora::lookup
