// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Reading numbers out of server texts and settings.
#pragma once

#include <QString>

#include <optional>

namespace zelvora {

/// @p text without the ASCII spaces at both ends (tabs and other blanks stay).
QStringView trimSpaces(QStringView text);

/// The number at the start of @p text, ASCII spaces anywhere in it ignored: "12abc" and " 1 2" read as 12,
/// a text that does not start with a number as 0. A fraction is rounded to the nearest integer, an exact
/// half to the even one. Nothing when the result does not fit in 32 bits.
std::optional<qint32> readLeadingNumber(QStringView text);

/// @p text as a whole read as one number (spaces around it allowed), rounded as above. Nothing when the
/// text is not a number or the result does not fit in 32 bits.
std::optional<qint32> readWholeNumber(QStringView text);

} // namespace zelvora
