// Zelvora2007 - IPv4 allocation browser
// The reply of an address lookup, and the address a user types for one.
#include "LookupReply.h"

#include "Numbers.h"

namespace zelvora {

std::optional<LookupReply> readLookupReply(const QStringList& lines)
{
    QString values[2];
    int counted = 0;
    for (const QString& raw : lines) {
        const QString line = trimSpaces(raw).toString().toUpper();
        if (line.isEmpty())
            continue;
        if (line.size() < 2 || !line.startsWith(u'[') || !line.endsWith(u']'))
            return std::nullopt;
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
        const qsizetype dot = part < 3 ? text.indexOf(u'.', start) : text.size();
        const QStringView group = text.sliced(start, dot - start);
        // The first three parts may be empty, the last may not.
        if (group.size() > 3 || (part == 3 && group.isEmpty()))
            return std::nullopt;
        const QString filled = QString(3 - group.size(), u'0') + group.toString();
        if (filled.toInt() > 255)
            return std::nullopt;
        if (part > 0)
            normalised += u'.';
        normalised += filled;
        start = dot + 1;
    }
    return normalised;
}

} // namespace zelvora
