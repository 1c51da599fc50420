// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The widest text every control of the window has to show fits the room its style leaves for text, in both
// caption sets; CTest runs these at 96 DPI and again at a scale factor of 2.
#include "Appearance.h"
#include "WindowScene.h"

#include <QComboBox>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Twips in the window's pixels.
int px(const QWidget& window, qreal twips)
{
    return qRound(twips * window.logicalDpiX() / 1440);
}

// The room a drop-down list leaves for the current item's text, as its style draws the label.
int comboTextRoom(const QComboBox& box)
{
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = false;
    option.subControls = QStyle::SC_All;
    const QRect field
        = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box);
    return field.adjusted(1, 0, -1, 0).width();
}

int buttonTextRoom(const QPushButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width();
}

// An item view draws a cell's text inside the focus frame's margin on both sides.
int cellTextRoom(const QTreeView& list, int column)
{
    const int margin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    return list.columnWidth(column) - 2 * margin;
}

int headerTextRoom(const QHeaderView& header, int section)
{
    const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    return header.sectionSize(section) - 2 * margin;
}

// What the user reads of a caption: without the ampersand that marks its access key.
QString shown(QString caption)
{
    return caption.remove(u'&');
}

struct Fit
{
    QString control, text;
    int needed, room;
};

std::ostream& operator<<(std::ostream& out, const Fit& fit)
{
    return out << fit.control.toStdString() << " \"" << fit.text.toStdString() << "\" needs " << fit.needed
               << " px, has " << fit.room;
}

class ReadableTextTest : public ::testing::TestWithParam<CaptionLanguage>
{
protected:
    void SetUp() override
    {
        m_window.applyCaptionSet(GetParam());
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }
    template<typename T = QWidget> T* find(const QString& name) { return m_window.findChild<T*>(name); }

    FakeTransfer m_transfer;
    WindowScene m_scene {m_transfer};
    FrmIPList& m_window = m_scene.window;
};

TEST_P(ReadableTextTest, WidestTextOfEveryControlFitsItsTextArea)
{
    const CaptionSet& set = *captionSetOf(GetParam());
    std::vector<Fit> fits;
    auto check = [&fits](const QString& control, const QWidget& widget, const QString& text, int room) {
        fits.push_back({control, text, widget.fontMetrics().horizontalAdvance(text), room});
    };

    // The last page of the whole table at 50 rows a page, and the most rows a page.
    auto* pages = find<QComboBox>(u"Combo3"_s);
    auto* rows = find<QComboBox>(u"Combo2"_s);
    check(u"Combo3"_s, *pages, u"31424"_s, comboTextRoom(*pages));
    check(u"Combo2"_s, *rows, u"1000"_s, comboTextRoom(*rows));
    // ... in the places and widths the panel was drawn with.
    EXPECT_EQ(pages->width(), px(m_window, 735));
    EXPECT_EQ(rows->width(), px(m_window, 735));
    EXPECT_EQ(pages->x(), px(m_window, 1080));

    // The captions are right-aligned against 1050 twips and start left of the panel, where they are cut off:
    // what shows is the part inside it. They keep the window's font size.
    for (int i = 0; i < 4; ++i) {
        const QString name = u"Label2(%1)"_s.arg(i);
        auto* label = find<QLabel>(name);
        check(name, *label, set.labels[std::size_t(i)], label->geometry().right() + 1);
        EXPECT_EQ(label->font().pointSizeF(), m_window.font().pointSizeF()) << name.toStdString();
    }

    for (const char* name : {"CmdGo", "CmdPrev", "CmdNext", "CmdRef", "CmdLocal", "CmdQuery", "CmdBrowser",
                             "CmdQueryDM", "CmdTestSpeed"}) {
        auto* button = find<QPushButton>(QLatin1String(name));
        check(QLatin1String(name), *button, shown(button->text()), buttonTextRoom(*button));
    }

    // The value labels grow with their text but must stay inside the panel's part that shows.
    m_scene.panel.setCaption(Label::lbl_IDC, u"1571170"_s);
    m_scene.panel.setCaption(Label::lbl_PC, u"31424"_s);
    const int panelShows = px(m_window, 2000) - 1;
    for (const char* name : {"lbl_IDC", "lbl_PC"}) {
        auto* label = find<QLabel>(QLatin1String(name));
        check(QLatin1String(name), *label, label->text(), label->width());
        check(QLatin1String(name) + u" in the panel"_s, *label, label->text(), panelShows - label->x());
    }

    auto* list = find<QTreeView>(u"List1"_s);
    check(u"List1 ID"_s, *list, u"1571170"_s, cellTextRoom(*list, 0));
    check(u"List1 ID"_s, *list, u"8888888"_s, cellTextRoom(*list, 0));
    for (int column = 0; column < 5; ++column)
        check(u"List1 header %1"_s.arg(column), *list->header(), set.columns[std::size_t(column)],
              headerTextRoom(*list->header(), column));

    for (const Fit& fit : fits)
        EXPECT_LE(fit.needed, fit.room) << fit;
}

INSTANTIATE_TEST_SUITE_P(CaptionSets, ReadableTextTest,
                         ::testing::Values(CaptionLanguage::English, CaptionLanguage::Chinese),
                         [](const auto& info) {
                             return info.param == CaptionLanguage::English ? "English" : "Chinese";
                         });

TEST(InterfaceFontTest, WindowSpeaksInTheCjkInterfaceFontAtNinePoints)
{
    FakeTransfer transfer;
    WindowScene scene {transfer};
    const QFontInfo info(scene.window.font());
    EXPECT_EQ(info.family().toStdString(), "Noto Sans CJK SC");
    EXPECT_EQ(info.pointSize(), 9);
    // Digits, Latin and Chinese come from the one typeface, so they measure alike on every machine.
    for (const char* name : {"Combo3", "List1", "Label2(1)", "CmdGo"})
        EXPECT_EQ(
            QFontInfo(scene.window.findChild<QWidget*>(QLatin1String(name))->font()).family().toStdString(),
            "Noto Sans CJK SC")
            << name;
}

} // namespace
