// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "Protocol.h"

#include "common/Gbk.h"
#include "common/Numbers.h"
#include "common/Utf8.h"

#include <charconv>
#include <limits>

namespace zelvora::server {
namespace {

// A whole text of an optional sign and digits; saturates at the int64 limits.
std::optional<int64_t> parseInteger(std::string_view text)
{
    // A lone "+" or "-" leaves nothing to parse and is rejected below.
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Once value reaches the int64 maximum it stays there, because (max - digit) / 10 is below
        // it; a 30-digit text yields INT64_MAX.
        if (value > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10)
            value = std::numeric_limits<int64_t>::max();
        else
            value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

} // namespace

QueryString::QueryString(std::string_view query)
{
    // Pairs split on '&'. A trailing '&' adds no pair, "&&" adds one with an empty key, and a pair
    // without '=' gets an empty value. The views point into query, which must outlive this object.
    while (!query.empty()) {
        const size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos)
            m_pairs.emplace_back(pair, std::string_view());
        else
            m_pairs.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    }
}

std::optional<std::string_view> QueryString::raw(std::string_view key) const
{
    for (const auto& [k, v] : m_pairs) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

std::string percentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the '%'; "%4" at the end or "%zz" is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size() && common::hexDigitValue(text[i + 1]) >= 0
            && common::hexDigitValue(text[i + 2]) >= 0) {
            out.push_back(char(common::hexDigitValue(text[i + 1]) * 16 + common::hexDigitValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

namespace {

std::string formDecode(std::string_view text)
{
    // '+' becomes a space before percent-decoding, so "%2B" still yields a literal plus.
    std::string spaced(text);
    for (char& c : spaced) {
        if (c == '+')
            c = ' ';
    }
    return percentDecode(spaced);
}

} // namespace

FormFields::FormFields(std::string_view encoded)
{
    while (!encoded.empty()) {
        const size_t amp = encoded.find('&');
        const std::string_view pair = encoded.substr(0, amp);
        encoded = amp == std::string_view::npos ? std::string_view() : encoded.substr(amp + 1);
        const size_t eq = pair.find('=');
        // Only the name is decoded up front; the raw value is decoded by value() when asked for.
        if (eq == std::string_view::npos)
            m_fields.emplace_back(formDecode(pair), std::string_view());
        else
            m_fields.emplace_back(formDecode(pair.substr(0, eq)), pair.substr(eq + 1));
    }
}

std::optional<std::string> FormFields::value(std::string_view name) const
{
    for (const auto& [n, v] : m_fields) {
        if (n == name)
            return formDecode(v);
    }
    return std::nullopt;
}

int pageLineFrom(std::optional<std::string_view> raw)
{
    if (!raw)
        return kDefaultPageLine;
    const auto value = parseInteger(percentDecode(*raw));
    // Non-numeric or out-of-range text falls back to the default: "0" or "5000" both give 50.
    if (!value || *value < 1 || *value > kMaxPageLine)
        return kDefaultPageLine;
    return int(*value);
}

int64_t pageNumFrom(std::optional<std::string_view> raw)
{
    if (!raw)
        return 1;
    const auto value = parseInteger(percentDecode(*raw));
    // Anything below 2, including negatives and unparsable text, asks for page 1.
    return value && *value > 1 ? *value : 1;
}

std::optional<NameCharset> nameCharsetFrom(std::optional<std::string_view> raw)
{
    if (!raw)
        return NameCharset::Gbk;
    std::string value = percentDecode(*raw);
    // Only ASCII letters are lowered, so "UTF-8" matches "utf-8".
    for (char& c : value) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    if (value == "gbk" || value == "gb2312" || value == "cp936")
        return NameCharset::Gbk;
    if (value == "utf-8" || value == "utf8")
        return NameCharset::Utf8;
    return std::nullopt;
}

std::optional<std::string> placeNameFrom(std::string_view raw, NameCharset charset)
{
    std::string bytes = percentDecode(raw);
    std::string name;
    if (charset == NameCharset::Utf8) {
        if (!common::isValidUtf8(bytes))
            return std::nullopt;
        name = std::move(bytes);
    } else if (auto utf8 = common::gbkToUtf8(bytes, common::OnInvalid::Fail)) {
        name = std::move(*utf8);
    } else {
        return std::nullopt;
    }
    // The client doubles every single quote, as for a SQL literal.
    std::string out;
    out.reserve(name.size());
    // Each pair of quotes collapses to one: "O''Brien" becomes "O'Brien", a lone quote is kept,
    // and "'''" becomes "''".
    for (size_t i = 0; i < name.size(); ++i) {
        out.push_back(name[i]);
        if (name[i] == '\'' && i + 1 < name.size() && name[i + 1] == '\'')
            ++i;
    }
    return out;
}

} // namespace zelvora::server
