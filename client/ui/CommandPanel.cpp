// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Frame1, the command panel of the main window.
#include "CommandPanel.h"

#include "Appearance.h"
#include "FormWidgets.h"
#include "ListModels.h"
#include "Twips.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {

// These text colours and the two button backs below are fixed. paint() never touches them, so they
// stay the same under either theme.
constexpr QRgb kLabelText = fromBgr(0x0080FFFF);
constexpr QRgb kValueText = fromBgr(0x00FFFF80);
constexpr QRgb kComboText = fromBgr(0x00FF0000);
constexpr QRgb kLinkText = fromBgr(0x0000FFFF);
// CmdQueryDM and CmdTestSpeed keep these backs of their own, which is why paint() leaves them out
// of its theme loop.
constexpr QRgb kQueryDMBack = fromBgr(0x00C0E0FF);
constexpr QRgb kTestSpeedBack = fromBgr(0x00C0C0FF);

// In twips, as Twips::rect takes them. A negative left puts the label's left end outside the
// frame.
struct LabelPlace
{
    qreal left, top, width, height;
};
// One entry per Label2 index, in the same order as m_label2 and CaptionSet::labels.
constexpr LabelPlace kLabel2Places[] = {
    {-120, 240, 1170, 180},
    {-120, 750, 1170, 180},
    {-60, 1230, 1110, 180},
    {-120, 1710, 1170, 180},
};

// The name becomes the button's objectName, which is also the text buttonClicked emits.
struct ButtonPlace
{
    Button button;
    const char* name;
    qreal top;
};
// m_buttons is indexed by the Button value, so each value here must be below its nine slots. Only
// the top changes from one button to the next.
constexpr ButtonPlace kButtons[] = {
    {Button::CmdGo, "CmdGo", 2160},
    {Button::CmdPrev, "CmdPrev", 2700},
    {Button::CmdNext, "CmdNext", 3180},
    {Button::CmdRef, "CmdRef", 3660},
    {Button::CmdLocal, "CmdLocal", 4185},
    {Button::CmdQuery, "CmdQuery", 4665},
    {Button::CmdBrowser, "CmdBrowser", 5145},
    {Button::CmdQueryDM, "CmdQueryDM", 5685},
    {Button::CmdTestSpeed, "CmdTestSpeed", 6225},
};
constexpr qreal kButtonLeft = 120;
constexpr qreal kButtonWidth = 1785;
constexpr qreal kButtonHeight = 375;

// A control's own enabled flag, whatever its parents' is.
bool ownEnabled(const QWidget* widget)
{
    // setEnabled(false) on the widget itself sets this attribute. isEnabled() also turns false
    // when a parent is disabled, so it cannot tell the two apart.
    return !widget->testAttribute(Qt::WA_ForceDisabled);
}

} // namespace

// The frame is a child of the parent widget, and every control below is a child of the frame.
CommandPanel::CommandPanel(QWidget* parent)
    : QObject(parent)
    , m_frame1(new ColorArea(parent))
{
    m_frame1->setObjectName(u"Frame1"_s);

    for (std::size_t i = 0; i < m_label2.size(); ++i) {
        auto* label = new QLabel(m_frame1);
        label->setObjectName(u"Label2(%1)"_s.arg(i));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setColor(label, {QPalette::WindowText}, kLabelText);
        m_label2[i] = label;
    }
    // The value labels show "-" until setCaption gives them a value.
    auto makeValue = [this](const QString& name) {
        auto* label = new QLabel(u"-"_s, m_frame1);
        label->setObjectName(name);
        setColor(label, {QPalette::WindowText}, kValueText);
        return label;
    };
    m_idc = makeValue(u"lbl_IDC"_s);
    m_pc = makeValue(u"lbl_PC"_s);

    auto makeCombo = [this](const QString& name) {
        auto* box = new QComboBox(m_frame1);
        box->setObjectName(name);
        // The size never follows the items: the page selector may hold tens of thousands.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        setColor(box, {QPalette::ButtonText, QPalette::Text, QPalette::WindowText}, kComboText);
        return box;
    };
    m_combo2 = makeCombo(u"Combo2"_s);
    for (int rows : {50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000})
        m_combo2->addItem(QString::number(rows));
    // Adding items leaves Combo2 on its first item; -1 clears that, so no rows-per-page value
    // shows until one is set.
    m_combo2->setCurrentIndex(-1);
    m_combo3 = makeCombo(u"Combo3"_s);
    // Combo3 takes its items from this model. clearItems, addItems and addPageNumbers go through
    // the model rather than through the combo box.
    m_pages = new PageItemsModel(this);
    m_combo3->setModel(m_pages);
    // Uniform sizes let the popup skip measuring each page item. If the view is not a QListView,
    // this step is skipped.
    if (auto* popup = qobject_cast<QListView*>(m_combo3->view()))
        popup->setUniformItemSizes(true);

    for (const ButtonPlace& place : kButtons) {
        auto* widget = new QPushButton(m_frame1);
        widget->setObjectName(QLatin1String(place.name));
        widget->setAutoDefault(false);
        m_buttons[std::size_t(place.button)] = widget;
        // The lambda captures the widget, so the emitted name is that button's objectName, such as
        // "CmdNext".
        connect(widget, &QPushButton::clicked, this,
                [this, widget] { emit buttonClicked(widget->objectName()); });
    }
    setColor(button(Button::CmdQueryDM), {QPalette::Button}, kQueryDMBack);
    setColor(button(Button::CmdTestSpeed), {QPalette::Button}, kTestSpeedBack);
    // applyCaptions sets only the other eight buttons, so this caption stays for the panel's
    // lifetime.
    button(Button::CmdTestSpeed)->setText(u"测试网络速度"_s);
    // The page buttons wait for the first page, all but CmdGo.
    for (Button b : {Button::CmdPrev, Button::CmdNext, Button::CmdRef})
        button(b)->setEnabled(false);
    // activated fires only on the user's choice, not on setCurrentIndex. The emitted text is the
    // item's text, such as "200".
    connect(m_combo2, &QComboBox::activated, this,
            [this](int index) { emit pageLineActivated(m_combo2->itemText(index)); });

    m_link = new QLabel(u"Varnolt官网"_s, m_frame1);
    m_link->setObjectName(u"Lbl_link"_s);
    setColor(m_link, {QPalette::WindowText}, kLinkText);
    QFont songti(u"宋体"_s, 12);
    // Song typefaces by the names they go by on other systems, for where 宋体 itself is not installed.
    songti.setFamilies({u"宋体"_s, u"SimSun"_s, u"NSimSun"_s, u"Noto Serif CJK SC"_s, u"AR PL UMing CN"_s});
    songti.setStyleHint(QFont::Serif);
    m_link->setFont(songti);
    // The watcher is parented to the label and lives as long as it. Its click is passed on as
    // linkClicked.
    connect(new ClickWatcher(m_link), &ClickWatcher::clicked, this, &CommandPanel::linkClicked);

    // A child of the panel, so that it outlives the controls it paints.
    auto* panelStyle = new PanelStyle;
    panelStyle->setParent(this);
    // Only the two combo boxes and the nine buttons get the panel style; the labels keep the
    // application style.
    for (QWidget* control : std::initializer_list<QWidget*> {m_combo2, m_combo3})
        control->setStyle(panelStyle);
    for (QPushButton* widget : m_buttons)
        widget->setStyle(panelStyle);
}

std::vector<QWidget*> CommandPanel::focusOrder() const
{
    // The order is not positional: CmdGo comes first, then Combo3, then CmdNext and Combo2.
    return {button(Button::CmdGo),       m_combo3,
            button(Button::CmdNext),     m_combo2,
            button(Button::CmdPrev),     button(Button::CmdQuery),
            button(Button::CmdLocal),    button(Button::CmdRef),
            button(Button::CmdQueryDM),  button(Button::CmdBrowser),
            button(Button::CmdTestSpeed)};
}

// The design width is 0 because the label's width is its size hint. The height is raised to at
// least the hint's height, centred on the design rectangle.
void CommandPanel::placeAutoSizeLabel(const Twips& t, QLabel* label, qreal left, qreal top, qreal height)
{
    const QRect design = t.rect(left, top, 0, height);
    const QRect place = atLeastHigh(design, label->sizeHint().height());
    label->setGeometry(place.left(), place.top(), label->sizeHint().width(), place.height());
}

void CommandPanel::layOut(const Twips& t)
{
    for (std::size_t i = 0; i < m_label2.size(); ++i) {
        QLabel* label = m_label2[i];
        const LabelPlace& place = kLabel2Places[i];
        // The labels start left of the panel, where they are cut off; a caption too wide for the part that
        // shows is set smaller, so that the whole of it can be read whatever the interface font.
        QFont font = m_frame1->font();
        // The visible part runs from the frame's left edge to the label's right end, one pixel
        // short of it. For Label2(0), that is twip -120 + 1170 = 1050.
        const int room = t.x(place.left + place.width) - 1;
        const int needed = QFontMetrics(font).horizontalAdvance(label->text());
        // pointSizeF() is -1 for a font sized in pixels, and such a font is left as it is.
        // Example: 9 points, needed 80 px, room 60 px gives 9 × 60 / 80 = 6.75 points; the floor
        // is 6.
        if (needed > room && font.pointSizeF() > 0)
            font.setPointSizeF(qMax(6.0, font.pointSizeF() * room / needed));
        label->setFont(font);
        // Each label is at least as tall as a line of its own font, possibly the shrunk one.
        label->setGeometry(atLeastHigh(t.rect(place.left, place.top, place.width, place.height),
                                       label->fontMetrics().height()));
    }
    // The value labels sit right of Label2(0) and Label2(2), at the same tops (240 and 1230).
    placeAutoSizeLabel(t, m_idc, 1080, 240, 180);
    placeAutoSizeLabel(t, m_pc, 1080, 1230, 180);
    // Both combo boxes take Combo2's minimum height, so they always match.
    const int comboHeight = m_combo2->minimumSizeHint().height();
    m_combo2->setGeometry(atLeastHigh(t.rect(1080, 690, 735, 300), comboHeight));
    m_combo3->setGeometry(atLeastHigh(t.rect(1080, 1650, 735, 300), comboHeight));
    for (const ButtonPlace& place : kButtons)
        button(place.button)->setGeometry(t.rect(kButtonLeft, place.top, kButtonWidth, kButtonHeight));
    placeAutoSizeLabel(t, m_link, 300, 6795, 240);
}

// Nothing is laid out again here, so the caller must call layOut afterwards for the new widths to
// take effect.
void CommandPanel::applyCaptions(const CaptionSet& set)
{
    for (std::size_t i = 0; i < m_label2.size(); ++i)
        m_label2[i]->setText(set.labels[i]);
    button(Button::CmdGo)->setText(set.CmdGo);
    button(Button::CmdPrev)->setText(set.CmdPrev);
    button(Button::CmdNext)->setText(set.CmdNext);
    button(Button::CmdRef)->setText(set.CmdRef);
    button(Button::CmdLocal)->setText(set.CmdLocal);
    button(Button::CmdQuery)->setText(set.CmdQuery);
    button(Button::CmdQueryDM)->setText(set.CmdQueryDM);
    button(Button::CmdBrowser)->setText(set.CmdBrowser);
}

void CommandPanel::paint(const Theme& theme)
{
    m_frame1->setBackColor(theme.frameBack);
    // Seven buttons take the theme's back colour; CmdQueryDM and CmdTestSpeed keep their fixed
    // ones.
    for (Button b : {Button::CmdGo, Button::CmdPrev, Button::CmdNext, Button::CmdRef, Button::CmdLocal,
                     Button::CmdQuery, Button::CmdBrowser})
        setColor(button(b), {QPalette::Button}, theme.buttonBack);
    for (QComboBox* box : {m_combo2, m_combo3})
        setColor(box, {QPalette::Button, QPalette::Base}, theme.comboBack);
}

void CommandPanel::giveHandCursorToLink(const QCursor& cursor)
{
    m_link->setCursor(cursor);
}

QLabel* CommandPanel::label(Label which) const
{
    // Any value other than lbl_IDC gives lbl_PC.
    return which == Label::lbl_IDC ? m_idc : m_pc;
}

void CommandPanel::setCaption(Label which, const QString& text)
{
    label(which)->setText(text);
    // The value labels grow with their text.
    label(which)->resize(label(which)->sizeHint().width(), label(which)->height());
}

QString CommandPanel::caption(Label which) const
{
    return label(which)->text();
}

QComboBox* CommandPanel::combo(Combo which) const
{
    // Any value other than Combo2 gives Combo3.
    return which == Combo::Combo2 ? m_combo2 : m_combo3;
}

void CommandPanel::clearItems(Combo which)
{
    if (which == Combo::Combo3)
        m_pages->clear();
    else
        m_combo2->clear();
}

void CommandPanel::addItems(Combo which, const QStringList& texts)
{
    // Adding items never selects one: a combo box that was empty would otherwise pick its first item.
    QComboBox* box = combo(which);
    // The index is saved and restored around the append. -1 stays -1, and a chosen item stays
    // chosen.
    const int selected = box->currentIndex();
    if (which == Combo::Combo3)
        m_pages->append(texts);
    else
        box->addItems(texts);
    box->setCurrentIndex(selected);
}

void CommandPanel::addPageNumbers(qint32 first, qint32 last)
{
    const int selected = m_combo3->currentIndex();
    // The same save and restore as addItems, so an empty page selector does not jump to its first
    // page.
    m_pages->appendNumbers(first, last);
    m_combo3->setCurrentIndex(selected);
}

QStringList CommandPanel::items(Combo which) const
{
    const QComboBox* box = combo(which);
    QStringList texts;
    // The items are read through the combo box, so Combo3's come from the page model.
    texts.reserve(box->count());
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

int CommandPanel::count(Combo which) const
{
    return combo(which)->count();
}

void CommandPanel::setCurrentIndex(Combo which, int index)
{
    combo(which)->setCurrentIndex(index);
}

int CommandPanel::currentIndex(Combo which) const
{
    return combo(which)->currentIndex();
}

QString CommandPanel::currentText(Combo which) const
{
    return combo(which)->currentText();
}

void CommandPanel::setButtonEnabled(Button which, bool enabled)
{
    QPushButton* widget = button(which);
    // The early return means buttonEnabledChanged fires only when the button's own flag actually
    // changes.
    if (ownEnabled(widget) == enabled)
        return;
    widget->setEnabled(enabled);
    emit buttonEnabledChanged(which);
}

bool CommandPanel::isButtonEnabled(Button which) const
{
    // This can be true while the frame or the window is disabled.
    return ownEnabled(button(which));
}

QString CommandPanel::buttonCaption(Button which) const
{
    return button(which)->text();
}

} // namespace zelvora
