// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The reply of an address lookup, and the address a user types for one.
#include "LookupReply.h"

#include "Numbers.h"

#include <QHostAddress>

#include <array>

namespace zelvora {

std::optional<LookupReply> readLookupReply(const QStringList& lines)
{
    QString values[2];
    int counted = 0;
    for (const QString& raw : lines) {
        const QString line = trimSpaces(raw).toString().toUpper();
        if (line.isEmpty())
            continue;
        // A lone "[" both starts and ends with a bracket; the size check keeps the slice below
        // from running past it.
        if (line.size() < 2 || !line.startsWith(u'[') || !line.endsWith(u']'))
            return std::nullopt;
        // counted is at most 1 here, because the return below fires as soon as it reaches 2.
        values[counted++] = line.sliced(1, line.size() - 2);
        if (counted == 2)
            return LookupReply {values[0], values[1]};
    }
    return std::nullopt;
}

std::optional<QString> normaliseTypedAddress(QStringView text)
{
    if (text.size() < 7 || text.size() > 15)
        return std::nullopt;
    int dots = 0;
    for (QChar c : text) {
        if (c == u'.')
            ++dots;
        else if (c.unicode() < u'0' || c.unicode() > u'9')
            return std::nullopt;
    }
    if (dots != 3)
        return std::nullopt;

    QString normalised;
    normalised.reserve(15);
    qsizetype start = 0;
    for (int part = 0; part < 4; ++part) {
        // The last part runs to the end of the text, since there is no fourth dot to find.
        const qsizetype dot = part < 3 ? text.indexOf(u'.', start) : text.size();
        const QStringView group = text.sliced(start, dot - start);
        // The first three parts may be empty, the last may not.
        if (group.size() > 3 || (part == 3 && group.isEmpty()))
            return std::nullopt;
        const QString filled = QString(3 - group.size(), u'0') + group.toString();
        // Only a value past 255 is refused, so "256" fails while "000" passes.
        if (filled.toInt() > 255)
            return std::nullopt;
        if (part > 0)
            normalised += u'.';
        normalised += filled;
        start = dot + 1;
    }
    return normalised;
}

namespace {

using namespace Qt::Literals::StringLiterals;

// Hex digits, ":" and "." only; "%" and blanks are excluded, so a zone suffix or padded text never
// reaches QHostAddress.
bool isIPv6Character(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F') || u == u':'
        || u == u'.';
}

std::optional<QString> canonicalIPv6(QStringView text)
{
    if (text.size() > kTypedAddressMaxLength || !text.contains(u':'))
        return std::nullopt;
    // QHostAddress takes more than an address: a zone, and whatever it trims.
    if (!std::all_of(text.begin(), text.end(), isIPv6Character))
        return std::nullopt;
    const QHostAddress address(text.toString());
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;

    // The 16 bytes are paired big-endian into the eight groups of the written form.
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::array<quint16, 8> groups {};
    for (std::size_t i = 0; i < groups.size(); ++i)
        groups[i] = quint16(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    // The IPv4-mapped space keeps its dotted tail, as the server writes it.
    if (std::all_of(groups.begin(), groups.begin() + 5, [](quint16 g) { return g == 0; })
        && groups[5] == 0xffff)
        return u"::ffff:%1.%2.%3.%4"_s.arg(bytes[12]).arg(bytes[13]).arg(bytes[14]).arg(bytes[15]);

    // Finds the longest run of at least two zero groups; the comparison is strict, so of two equal
    // runs the first wins. For example 2001:db8:0:0:1:0:0:1 gives "2001:db8::1:0:0:1", and a lone
    // zero group stays "0".
    int runStart = -1, runLength = 0;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && groups[std::size_t(j)] == 0)
            ++j;
        if (j - i > runLength && j - i >= 2) {
            runStart = i;
            runLength = j - i;
        }
        // After a run, the scan jumps past it; otherwise it moves on by one group.
        i = j == i ? i + 1 : j;
    }
    QString canonical;
    for (int i = 0; i < 8; ++i) {
        if (i == runStart) {
            canonical += u"::"_s;
            i += runLength - 1;
            continue;
        }
        // No ":" is added at the very start or right after "::". So all zeros gives "::", and 1
        // followed by seven zeros gives "1::".
        if (!canonical.isEmpty() && !canonical.endsWith(u':'))
            canonical += u':';
        // Groups are written in lower-case hex without leading zeros.
        canonical += QString::number(groups[std::size_t(i)], 16);
    }
    return canonical;
}

} // namespace

// Dotted text is tried as IPv4 first; text without a colon is never taken as IPv6.
std::optional<QString> typedLookupAddress(QStringView text)
{
    if (std::optional<QString> ipv4 = normaliseTypedAddress(text))
        return ipv4;
    return canonicalIPv6(text);
}

} // namespace zelvora
