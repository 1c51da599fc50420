// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Reading numbers out of server texts and settings.
#include "Numbers.h"

#include "common/Numbers.h"

#include <string_view>

namespace zelvora {

namespace {

std::u16string_view view(QStringView text)
{
    return std::u16string_view(text.utf16(), std::size_t(text.size()));
}

} // namespace

QStringView trimSpaces(QStringView text)
{
    const std::u16string_view trimmed = common::trimmed(view(text));
    return QStringView(trimmed.data(), qsizetype(trimmed.size()));
}

std::optional<qint32> readLeadingNumber(QStringView text)
{
    return common::readLeadingNumber(view(text));
}

std::optional<qint32> readWholeNumber(QStringView text)
{
    return common::readWholeNumber(view(text));
}

} // namespace zelvora
