// Zelvora2007 - IPv4 allocation browser
// A plain window over the browsing controller: the address list, the page panel and the status bar.
#include "plainwindow.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTransform>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Zelvora {

namespace {

// Returns the style's standard icon as a 16 by 16 pixmap, turned by @p angle degrees with smooth
// scaling; an angle of 0 gives the pixmap as it is. Since the turned pixmap covers the bounding
// box of the turned square, the frames at 45 and 135 degrees come out larger than 16 by 16.
QPixmap standardPixmap(QStyle* style, QStyle::StandardPixmap which, qreal angle = 0)
{
    const QPixmap pixmap = style->standardIcon(which).pixmap(16, 16);
    return angle == 0 ? pixmap : pixmap.transformed(QTransform().rotate(angle), Qt::SmoothTransformation);
}

} // namespace

// Builds the list, the page panel and the status bar. Each control gets an object name, and for
// the command buttons that name is also the text itemTriggered carries.
PlainWindow::PlainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Zelvora"));

    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("List1"));
    m_list->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("开始IP地址"),
                             QStringLiteral("结束IP地址"), QStringLiteral("国家/省/直辖市"),
                             QStringLiteral("城市/区县/组织")});
    // Rows have no children, so the list is drawn flat, with no branch indent in the first column.
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    // Shift and Ctrl let the user pick several rows at once.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->header()->setStretchLastSection(true);

    auto makeLabel = [](const char* name) {
        auto* label = new QLabel(QStringLiteral("-"));
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    auto makeCombo = [](const char* name) {
        auto* combo = new QComboBox;
        combo->setObjectName(QString::fromLatin1(name));
        return combo;
    };
    m_idc = makeLabel("lbl_IDC");
    m_pc = makeLabel("lbl_PC");
    m_combo2 = makeCombo("Combo2");
    m_combo3 = makeCombo("Combo3");
    // Combo2 gets the eleven row counts from 50 to 1000. Combo3 stays empty until addItems fills
    // it.
    for (int rows : {50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000})
        m_combo2->addItem(QString::number(rows));
    // activated comes only from the user's own choice, not from setCurrentIndex, so setting the
    // box from code emits nothing. Picking the third item emits "200".
    connect(m_combo2, &QComboBox::activated, this,
            [this](int index) { emit pageLinePicked(m_combo2->itemText(index)); });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("IP总数:"), m_idc);
    form->addRow(QStringLiteral("每页显示:"), m_combo2);
    form->addRow(QStringLiteral("总页数:"), m_pc);
    form->addRow(QStringLiteral("页号:"), m_combo3);

    auto* panel = new QVBoxLayout;
    panel->addLayout(form);
    const struct
    {
        Button button;
        const char* name;
        const char* caption;
    } buttons[] = {
        {Button::CmdGo, "CmdGo", "跳转(&G)"},
        {Button::CmdPrev, "CmdPrev", "< 上一页(&P)"},
        {Button::CmdNext, "CmdNext", "下一页(&N) >"},
        {Button::CmdRef, "CmdRef", "刷新(&R)"},
        {Button::CmdBrowser, "CmdBrowser", "浏览所有IP地址"},
        {Button::CmdQueryDM, "CmdQueryDM", "查询指定地名"},
    };
    // Each button is kept in m_buttons under its Button value, which setEnabled, isEnabled and
    // buttonCaption look up.
    for (const auto& [which, name, caption] : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(caption));
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, this,
                [this, button] { emit itemTriggered(button->objectName()); });
        panel->addWidget(button);
        m_buttons.insert(which, button);
    }
    panel->addStretch();
    // The page buttons start disabled until the first load has set them, all but CmdGo.
    for (Button button : {Button::CmdPrev, Button::CmdNext, Button::CmdRef})
        m_buttons.value(button)->setEnabled(false);

    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->addWidget(m_list, 1);
    layout->addLayout(panel);
    setCentralWidget(central);

    m_statusPicture = new QLabel;
    m_statusText = new QLabel;
    m_statusText->setObjectName(QStringLiteral("SBar1"));
    statusBar()->addWidget(m_statusPicture);
    statusBar()->addWidget(m_statusText, 1);

    // Stand-ins from the style until the window carries its own pictures: cross, tick, turning hourglass.
    QStyle* style = this->style();
    m_icons[FailureIcon] = standardPixmap(style, QStyle::SP_MessageBoxCritical);
    m_icons[SuccessIcon] = standardPixmap(style, QStyle::SP_DialogApplyButton);
    // The busy frames sit at BusyIcon to BusyIcon + 3, turned 0, 45, 90 and 135 degrees.
    for (int frame = 0; frame < 4; ++frame)
        m_icons[BusyIcon + frame] = standardPixmap(style, QStyle::SP_BrowserReload, 45.0 * frame);

    resize(900, 600);
}

void PlainWindow::clearRows()
{
    m_list->clear();
}

void PlainWindow::addRow(const IPListRow& row)
{
    // The columns follow the header order: number, start address, end address, then the two zone
    // fields.
    m_list->addTopLevelItem(new QTreeWidgetItem({row.ID, row.StartIP, row.EndIP, row.Zone1, row.Zone2}));
}

int PlainWindow::rowCount() const
{
    return m_list->topLevelItemCount();
}

// Reads the five columns back in the order addRow wrote them.
IPListRow PlainWindow::row(int index) const
{
    const QTreeWidgetItem* item = m_list->topLevelItem(index);
    return {item->text(0), item->text(1), item->text(2), item->text(3), item->text(4)};
}

QLabel* PlainWindow::label(Label label) const
{
    // Any Label other than lbl_IDC gives m_pc.
    return label == Label::lbl_IDC ? m_idc : m_pc;
}

void PlainWindow::setCaption(Label which, const QString& text)
{
    label(which)->setText(text);
}

QString PlainWindow::caption(Label which) const
{
    return label(which)->text();
}

QComboBox* PlainWindow::combo(Combo combo) const
{
    // Any Combo other than Combo2 gives m_combo3.
    return combo == Combo::Combo2 ? m_combo2 : m_combo3;
}

void PlainWindow::clearItems(Combo which)
{
    combo(which)->clear();
}

void PlainWindow::addItems(Combo which, const QStringList& texts)
{
    // Adding items never selects one: a combo box that was empty would otherwise pick its first item.
    QComboBox* box = combo(which);
    // An empty box has current index -1. After adding, for example, five page numbers, the index
    // is set back to -1, so nothing shows as picked.
    const int selected = box->currentIndex();
    box->addItems(texts);
    box->setCurrentIndex(selected);
}

QStringList PlainWindow::items(Combo which) const
{
    const QComboBox* box = combo(which);
    QStringList texts;
    texts.reserve(box->count());
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

int PlainWindow::count(Combo which) const
{
    return combo(which)->count();
}

void PlainWindow::setCurrentIndex(Combo which, int index)
{
    combo(which)->setCurrentIndex(index);
}

int PlainWindow::currentIndex(Combo which) const
{
    return combo(which)->currentIndex();
}

void PlainWindow::setEnabled(Button button, bool enabled)
{
    // A Button with no widget in m_buttons is ignored here. isEnabled reports it as disabled, and
    // buttonCaption gives an empty string for it.
    if (QPushButton* widget = m_buttons.value(button))
        widget->setEnabled(enabled);
}

bool PlainWindow::isEnabled(Button button) const
{
    const QPushButton* widget = m_buttons.value(button);
    return widget && widget->isEnabled();
}

void PlainWindow::showStatus(const QString& text, int icon)
{
    m_statusText->setText(text);
    // The index is kept apart from the picture, so statusIcon can report which icon is on show. @p
    // icon must index an entry that the constructor filled in m_icons.
    m_statusIcon = icon;
    m_statusPicture->setPixmap(m_icons.at(std::size_t(icon)));
}

QString PlainWindow::statusText() const
{
    return m_statusText->text();
}

int PlainWindow::statusIcon() const
{
    return m_statusIcon;
}

QString PlainWindow::windowCaption() const
{
    // This is the title the constructor set, unless something has changed it since.
    return windowTitle();
}

QString PlainWindow::buttonCaption(Button button) const
{
    const QPushButton* widget = m_buttons.value(button);
    return widget ? widget->text() : QString();
}

} // namespace Zelvora
