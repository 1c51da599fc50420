// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The program's settings: their keys, and how their texts read as numbers and numbers are written.
#pragma once

#include <QString>

#include <optional>

namespace zelvora {

class SettingsStore;

/// The keys of the settings the window keeps between runs.
namespace SettingKey {
inline const QString softlang = QStringLiteral("softlang"); ///< caption set: 0 English, 1 Chinese
inline const QString IPPrePageShow = QStringLiteral("IPPrePageShow"); ///< chosen item of Combo2
inline const QString IPCurPage = QStringLiteral("IPCurPage"); ///< page to show at start
inline const QString nWidth = QStringLiteral("nWidth"); ///< outer width, twips
inline const QString nHeight = QStringLiteral("nHeight"); ///< outer height, twips
inline const QString nLeft = QStringLiteral("nLeft"); ///< left edge on the screen, twips
inline const QString nTop = QStringLiteral("nTop"); ///< top edge on the screen, twips
inline const QString nWindowState = QStringLiteral("nWindowState"); ///< 0 normal, 1 minimised, 2 maximised
inline const QString coloridx = QStringLiteral("coloridx"); ///< colour theme
inline const QString ExportFolder = QStringLiteral("ExportFolder"); ///< folder of the last export file chosen
inline const QString ExportType = QStringLiteral("ExportType"); ///< its type: 1 CSV, 2 Access
} // namespace SettingKey

/// The leading number of @p text as a signed 16-bit integer (0 when the text starts with no number); nothing
/// when it is too large for 16 bits.
std::optional<qint16> readLeadingInt16(QStringView text);

/// The whole of @p text as a single-precision number in the user's number format, spaces around it allowed;
/// nothing when it is not such a number.
std::optional<float> readSingle(QStringView text);

/// The whole of @p text as a number rounded to a signed 16-bit integer (halves to the even neighbour);
/// nothing when it is not a number or too large.
std::optional<qint16> readWholeInt16(QStringView text);

/// @p value in the shortest decimal text that reads back as the same single-precision number, in the user's
/// number format: "10635", "10634.4", "-120".
QString formatSingle(float value);

/// The language setting as kept: "1" (the default) for the Chinese captions, "0" for the English ones.
QString readLanguage(const SettingsStore& settings);

/// The caption set a language setting chooses.
enum class CaptionLanguage
{
    English,
    Chinese,
    Neither, ///< the captions stay as they are
};

/// The language setting read as a number: 1 chooses the Chinese captions; 0, and a text that is no number,
/// the English ones; any other number neither.
CaptionLanguage captionLanguageOf(QStringView setting);

/// Stores the colour theme last applied.
void writeColorIndex(SettingsStore& settings, qint16 index);

} // namespace zelvora
