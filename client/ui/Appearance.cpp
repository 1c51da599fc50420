// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The window's two caption sets, its title and its two colour themes.
#include "Appearance.h"

#include "ProgramVersion.h"

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

// Built once on first call and returned by reference, so the pointer captionSetOf hands out stays
// valid for the rest of the program. The braces follow CaptionSet's field order: six columns, four
// labels, the eight command captions, then the caption.
const CaptionSet& englishCaptions()
{
    static const CaptionSet set {
        {u"ID"_s, u"Start IP"_s, u"End IP"_s, u"Zone1"_s, u"Zone2"_s, u"Queried IP"_s},
        {u"IP Total:"_s, u"Every Page:"_s, u"Page Total:"_s, u"Page NO.:"_s},
        u"&Goto"_s,
        u"< &Prev Page"_s,
        u"&Next Page >"_s,
        u"&Refresh"_s,
        u"Local IP"_s,
        u"Input IP"_s,
        u"Input Pos"_s,
        u"Browser All"_s,
        u"Zelvora"_s,
    };
    return set;
}

// Same layout as the English set. Only the window caption is the same in both sets.
const CaptionSet& chineseCaptions()
{
    static const CaptionSet set {
        {u"序号"_s, u"开始IP地址"_s, u"结束IP地址"_s, u"国家/省/直辖市"_s, u"城市/区县/组织"_s,
         u"查询的IP地址"_s},
        {u"IP总数:"_s, u"每页显示:"_s, u"总页数:"_s, u"页号:"_s},
        u"跳转(&G)"_s,
        u"< 上一页(&P)"_s,
        u"下一页(&N) >"_s,
        u"刷新(&R)"_s,
        u"查询本机IP地址"_s,
        u"查询指定IP地址"_s,
        u"查询指定地名"_s,
        u"浏览所有IP地址"_s,
        u"Zelvora"_s,
    };
    return set;
}

// Neither leaves the switch and reaches the null return. So does any value outside the enum, so
// callers must handle null.
const CaptionSet* captionSetOf(CaptionLanguage language)
{
    switch (language) {
    case CaptionLanguage::English:
        return &englishCaptions();
    case CaptionLanguage::Chinese:
        return &chineseCaptions();
    case CaptionLanguage::Neither:
        break;
    }
    return nullptr;
}

QString composeTitle(const QString& caption)
{
    // No separator goes between the caption and "2007 ", so "Zelvora" becomes "Zelvora2007 "
    // followed by the version label.
    return caption + u"2007 "_s + versionLabel(programVersion());
}

QFont interfaceFont()
{
    // The family given to the constructor is replaced by the list below; the first installed
    // family in that list is used. The style hint picks a sans serif face when none of them is
    // found.
    QFont font(u"Noto Sans CJK SC"_s, 9);
    // The free CJK sans typefaces by the names distributions ship them under, then those of other systems.
    font.setFamilies({u"Noto Sans CJK SC"_s, u"Source Han Sans SC"_s, u"Noto Sans SC"_s,
                      u"WenQuanYi Micro Hei"_s, u"Microsoft YaHei"_s, u"SimSun"_s});
    font.setStyleHint(QFont::SansSerif);
    return font;
}

const Theme* themeOf(int index)
{
    // The values are in 0x00BBGGRR order and follow Theme's field order. In each theme, windowBack
    // equals frameBack and buttonBack equals comboBack.
    static const Theme themes[] = {
        // 蓝色海洋
        {fromBgr(0x00FFFDE3), fromBgr(0x00808000), fromBgr(0x00B8721D), fromBgr(0x00B8721D),
         fromBgr(0x00FFFFC0), fromBgr(0x00FFFFC0)},
        // 绿色森林
        {fromBgr(0x00E4F0D9), fromBgr(0x00B8721D), fromBgr(0x00808000), fromBgr(0x00808000),
         fromBgr(0x00E4FFD9), fromBgr(0x00E4FFD9)},
    };
    // Any other index, including a negative one, gives null rather than reading past the array.
    return index == 0 || index == 1 ? &themes[index] : nullptr;
}

} // namespace zelvora
