// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvora::server {

// How the client's request values are read.

// The keys and raw (still percent-encoded) values of a URL's query part.
class QueryString
{
public:
    explicit QueryString(std::string_view query);
    // The first value of the key; keys compare exactly.
    std::optional<std::string_view> raw(std::string_view key) const;

private:
    std::vector<std::pair<std::string_view, std::string_view>> m_pairs;
};

// "%XX" becomes the byte XX; anything else, "+" and malformed escapes
// included, stays as it is.
std::string percentDecode(std::string_view text);

// The fields of a form as a browser sends them, in a query or in an
// application/x-www-form-urlencoded body: "+" is a space, "%XX" the byte XX.
class FormFields
{
public:
    explicit FormFields(std::string_view encoded);
    // The decoded value of the first field of that name, if any.
    std::optional<std::string> value(std::string_view name) const;

private:
    std::vector<std::pair<std::string, std::string_view>> m_fields; // decoded name, raw value
};

constexpr int kDefaultPageLine = 50;
constexpr int kMaxPageLine = 1000;

// Rows per page: a number from 1 to 1000, else 50.
int pageLineFrom(std::optional<std::string_view> raw);
// Page asked for, at least 1; too large a number saturates (the caller clamps
// it to the last page).
int64_t pageNumFrom(std::optional<std::string_view> raw);

// How the bytes of a place name are to be read. The client sends GBK, always;
// a caller that has UTF-8 says so with charset=utf-8. Many GBK names are also
// valid UTF-8 (通 is CD A8, 路 is C2 B7), so the encoding is never guessed.
enum class NameCharset
{
    Gbk,
    Utf8
};

// The charset=... value of a query: GBK when absent, empty when unknown.
std::optional<NameCharset> nameCharsetFrom(std::optional<std::string_view> raw);

// The place name of a query: percent-decoded, read in the given charset, with
// every doubled single quote made single. Empty when the bytes are not valid
// in that charset.
std::optional<std::string> placeNameFrom(std::string_view raw, NameCharset charset = NameCharset::Gbk);

} // namespace zelvora::server
