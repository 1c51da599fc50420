// Zelvora2007 - IPv4 allocation browser
// Reading numbers out of server texts and settings.
#include "Numbers.h"

#include <cmath>
#include <limits>

namespace zelvora {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Length of the decimal number at the start of @p s: sign, digits, fraction, exponent. 0 when there is none.
qsizetype numberPrefix(QStringView s)
{
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == u'.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
            ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

// @p number is a whole match of numberPrefix().
std::optional<qint32> roundToInt32(QStringView number)
{
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok)
        return std::nullopt; // too large for a double
    // The program never leaves the default rounding mode, so this rounds halves to the even neighbour.
    const double rounded = std::nearbyint(value);
    if (!(rounded >= std::numeric_limits<qint32>::min() && rounded <= std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(rounded);
}

} // namespace

QStringView trimSpaces(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

std::optional<qint32> readLeadingNumber(QStringView text)
{
    QString compact;
    compact.reserve(text.size());
    for (QChar c : text) {
        if (c != u' ')
            compact.append(c);
    }
    const qsizetype length = numberPrefix(compact);
    if (length == 0)
        return 0;
    return roundToInt32(QStringView(compact).first(length));
}

std::optional<qint32> readWholeNumber(QStringView text)
{
    const QStringView number = trimSpaces(text);
    if (number.isEmpty() || numberPrefix(number) != number.size())
        return std::nullopt;
    return roundToInt32(number);
}

} // namespace zelvora
