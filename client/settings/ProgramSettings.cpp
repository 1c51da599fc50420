// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The program's settings: their keys, and how their texts read as numbers and numbers are written.
#include "ProgramSettings.h"

#include "Numbers.h"
#include "SettingsStore.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <common/Numbers.h>
#include <limits>

namespace zelvora {

namespace {

std::optional<qint16> toInt16(std::optional<qint32> value)
{
    // A value outside -32768..32767, such as 40000, gives nothing rather than wrapping round; an
    // absent value stays absent.
    if (!value || *value < std::numeric_limits<qint16>::min() || *value > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return qint16(*value);
}

} // namespace

std::optional<qint16> readLeadingInt16(QStringView text)
{
    return toInt16(readLeadingNumber(text));
}

std::optional<float> readSingle(QStringView text)
{
    const QStringView number = trimSpaces(text);
    if (number.isEmpty())
        return std::nullopt;
    bool ok = false;
    // The spaces are trimmed first, and the default QLocale is the one formatSingle writes with,
    // so a value this program wrote reads back.
    const float value = QLocale().toFloat(number, &ok);
    // Texts such as infinity or NaN may parse, but they are refused as if they were no number.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint16> readWholeInt16(QStringView text)
{
    return toInt16(readWholeNumber(text));
}

QString formatSingle(float value)
{
    char digits[64];
    // Fixed notation with no precision gives the shortest text that round-trips, and 64 chars hold
    // even the largest float: 3.4e38 has 39 digits.
    const std::to_chars_result end
        = std::to_chars(std::begin(digits), std::end(digits), value, std::chars_format::fixed);
    QString text = QString::fromLatin1(digits, end.ptr - digits);
    // 10634.4f gives "10634.4", or "10634,4" where the user's locale uses a comma.
    text.replace(u'.', QLocale().decimalPoint());
    return text;
}

QString readLanguage(const SettingsStore& settings)
{
    return settings.read(SettingKey::softlang, QStringLiteral("1"));
}

CaptionLanguage captionLanguageOf(QStringView setting)
{
    const std::u16string_view text(setting.utf16(), std::size_t(setting.size()));
    // Read with common::readDecimal, not with the locale, after blanks are trimmed: " 1 " gives
    // Chinese, "2" Neither, and "abc" English.
    const std::optional<double> value = common::readDecimal(common::trimmed(text, u" \t\n\v\f\r"));
    if (!value || *value == 0)
        return CaptionLanguage::English;
    return *value == 1 ? CaptionLanguage::Chinese : CaptionLanguage::Neither;
}

void writeColorIndex(SettingsStore& settings, qint16 index)
{
    settings.write(SettingKey::coloridx, QString::number(index));
}

} // namespace zelvora
