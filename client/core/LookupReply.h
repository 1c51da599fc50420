// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The reply of an address lookup, and the address a user types for one.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zelvora {

/// The two values of a lookup reply, as the server words them.
struct LookupReply
{
    QString Address; ///< the address the server looked up (the caller's own, or its rendering of a typed one)
    QString Location; ///< where that address is allocated
};

/// Reads the lines of a lookup reply as FetchReplyLines hands them back. Each line is trimmed of ASCII spaces
/// and upper-cased, and a line left empty does not count; the first two lines that count must each begin
/// with "[" and end with "]", and their insides are the address and the location. Nothing otherwise; any
/// lines after the second are not looked at.
std::optional<LookupReply> readLookupReply(const QStringList& lines);

/// Checks an address the user typed, already trimmed of ASCII spaces, and gives its 15-character form with
/// every part filled to three digits: "10.1.43.55" becomes "010.001.043.055". It must have 7 to 15
/// characters, only digits and exactly three dots; each of the first three parts up to three digits (an
/// empty one counts as "000"), the last one to three, each at most 255. Nothing when it fails.
std::optional<QString> normaliseTypedAddress(QStringView text);

/// The most characters a typed address can have: an IPv6 address with an IPv4 tail,
/// "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255".
inline constexpr qsizetype kTypedAddressMaxLength = 45;

/// The address the user typed, already trimmed of ASCII spaces, as a lookup request carries it: an IPv4
/// address in the form normaliseTypedAddress() gives, or an IPv6 address in its canonical text as RFC 5952
/// has it (lower case, no leading zeros in a group, the longest run of two or more zero groups, the first of
/// equals, written "::", and an IPv4-mapped address with its last 32 bits dotted). Nothing when it is
/// neither; a zone ("%eth0") or brackets are not taken.
std::optional<QString> typedLookupAddress(QStringView text);

} // namespace zelvora
