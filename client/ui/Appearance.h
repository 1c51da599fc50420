// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The window's two caption sets, its title and its two colour themes.
#pragma once

#include "ProgramSettings.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <array>
#include <optional>

namespace zelvora {

/// The captions that change with the interface language. Menus, CmdTestSpeed, the link label, the status
/// texts and the messages are Chinese in both sets.
struct CaptionSet
{
    std::array<QString, 6> columns; ///< List1's headers, left to right; the last only over bulk results
    std::array<QString, 4> labels; ///< Label2(0) to Label2(3)
    QString CmdGo, CmdPrev, CmdNext, CmdRef, CmdLocal, CmdQuery, CmdQueryDM, CmdBrowser;
    QString caption; ///< the window caption, before the title is composed from it
};

/// Set 0, English.
const CaptionSet& englishCaptions();
/// Set 1, Chinese; the captions the window is made with.
const CaptionSet& chineseCaptions();

/// The set of @p language; none for CaptionLanguage::Neither.
const CaptionSet* captionSetOf(CaptionLanguage language);

/// The window title built on @p caption: "Zelvora" gives "Zelvora2007 v1.15 build 0612".
QString composeTitle(const QString& caption);

/// The window's default font: a Chinese interface typeface at 9 points, the size the window's places and
/// widths were drawn for, the same on every machine that has one of the typefaces named; Latin text is set
/// in it too, so digits and captions measure alike everywhere.
QFont interfaceFont();

/// The colours of one theme.
struct Theme
{
    QColor listBack, listText, windowBack, frameBack;
    QColor buttonBack; ///< CmdGo to CmdBrowser, the seven page and query buttons
    QColor comboBack;
};

/// Theme 0 "蓝色海洋" or 1 "绿色森林"; nothing for any other index.
const Theme* themeOf(int index);

/// The colour of a 0x00BBGGRR value.
constexpr QRgb fromBgr(unsigned bgr)
{
    return qRgb(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

} // namespace zelvora
