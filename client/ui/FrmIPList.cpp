// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The main window: the address list, the command panel, the status bar and the menus.
#include "FrmIPList.h"

#include "AddressListPart.h"
#include "Appearance.h"
#include "CommandPanel.h"
#include "Commands.h"
#include "FormWidgets.h"
#include "MenuTree.h"
#include "StatusBarPart.h"
#include "Twips.h"
#include "UiResources.h"
#include "WindowPlacement.h"

#include <QCloseEvent>
#include <QMenuBar>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {
// Sizes in twips.
constexpr qreal kPanelReserve = 2000; // inner width left of the list for the command panel
constexpr qreal kFrame1Width = 2055;
constexpr qreal kFrame1Height = 7110;
constexpr qreal kStatusBarHeight = 285;
constexpr qreal kStatusPanelOverhang = 275; // the panel runs this far past the bar's right end
} // namespace

// The order of steps matters here. The font is set before any part exists. The parts are made on
// m_form. The placement comes last, because the event filter lays the form out only once
// m_placement is set.
FrmIPList::FrmIPList(const CommandTable& commands, QWidget* parent)
    : QMainWindow(parent)
    , m_commands(commands)
{
    setObjectName(u"FrmIPList"_s);
    setWindowTitle(u"Zelvora"_s);
    setWindowIcon(applicationIcon());
    // Before the controls are made, which measure themselves in it; the menus and boxes the window opens
    // get it too.
    setFont(interfaceFont());
    setAttribute(Qt::WA_WindowPropagation);

    m_form = new ColorArea;
    m_form->setObjectName(u"FormArea"_s);
    // The filter is installed before the parts exist. Resizes of m_form that arrive during
    // construction are ignored by the m_placement check in eventFilter.
    m_form->installEventFilter(this);
    setCentralWidget(m_form);
    m_rows = std::make_unique<AddressListPart>(m_form, twips());
    m_panel = new CommandPanel(m_form);
    m_status = new StatusBarPart(m_form);
    m_menus = new MenuTree(menuBar(), this);

    // Chains the tab order: the list first, then each control in the panel's own focus order.
    QWidget* previous = m_rows->widget();
    for (QWidget* next : m_panel->focusOrder()) {
        setTabOrder(previous, next);
        previous = next;
    }

    connect(m_panel, &CommandPanel::buttonClicked, this, &FrmIPList::runItem);
    // The link and the status bar have no item name of their own, so they run the fixed names
    // "Lbl_link" and "SBar1".
    connect(m_panel, &CommandPanel::linkClicked, this, [this] { runItem(u"Lbl_link"_s); });
    connect(m_status, &StatusBarPart::clicked, this, [this] { runItem(u"SBar1"_s); });
    connect(m_menus, &MenuTree::itemTriggered, this, &FrmIPList::runItem);
    connect(m_menus, &MenuTree::themeChosen, this, &FrmIPList::themeChosen);
    connect(m_menus, &MenuTree::exitChosen, this, &QWidget::close);
    connect(m_rows->widget(), &AddressList::contextMenuWanted, m_menus, &MenuTree::popUpContextMenu);

    applyCaptions(chineseCaptions());
    // The design-time colours are those of the first theme, with neither theme checked.
    paintTheme(*themeOf(0));
    // The menu bar's height hint is handed to the placement.
    m_placement = std::make_unique<WindowPlacement>(*this, menuBar()->sizeHint().height());
}

FrmIPList::~FrmIPList() = default;

// The table is held by reference, so it must outlive the window.
void FrmIPList::runItem(const QString& item)
{
    m_commands.runItem(item);
}

Twips FrmIPList::twips() const
{
    return Twips(logicalDpiX(), logicalDpiY());
}

QString FrmIPList::windowCaption() const
{
    return windowTitle();
}

void FrmIPList::giveHandCursorToStatusBar()
{
    m_status->giveHandCursor();
}

void FrmIPList::giveHandCursorToLink()
{
    m_panel->giveHandCursorToLink(m_status->handCursor());
}

// An unknown language leaves the captions as they are, but still sets m_english and recomposes the
// title from the current one.
void FrmIPList::applyCaptionSet(CaptionLanguage language)
{
    if (const CaptionSet* set = captionSetOf(language))
        applyCaptions(*set);
    m_english = language == CaptionLanguage::English;
    setWindowTitle(composeTitle(windowTitle()));
}

// The panel is laid out again last, after its captions have changed.
void FrmIPList::applyCaptions(const CaptionSet& set)
{
    m_rows->setColumnCaptions(set.columns);
    m_panel->applyCaptions(set);
    setWindowTitle(set.caption);
    m_panel->layOut(twips());
}

void FrmIPList::hideContextMenuFromMenuBar()
{
    m_menus->hideContextMenuFromMenuBar();
}

// An index without a theme is ignored: nothing is painted and no menu check changes.
void FrmIPList::applyTheme(qint16 index)
{
    if (const Theme* theme = themeOf(index)) {
        paintTheme(*theme);
        m_menus->checkTheme(index);
    }
}

// Menu checks are left alone, which is how the constructor's call leaves both themes unchecked.
void FrmIPList::paintTheme(const Theme& theme)
{
    m_rows->paint(theme);
    m_form->setBackColor(theme.windowBack);
    m_panel->paint(theme);
}

// A twip is 1/1440 inch. At 96 dpi the 2000-twip reserve is about 133 px, so an 800 px wide form
// gives the list about 667 px. The 285-twip bar is about 19 px, unless the bar's preferred height
// for a larger font is taller. The list height is clamped at 0 for tiny windows.
void FrmIPList::layOutForm()
{
    const Twips t = twips();
    const int innerWidth = m_form->width();
    const int innerHeight = m_form->height();
    StatusBar* bar = m_status->widget();
    const int barHeight = qMax(t.y(kStatusBarHeight), bar->preferredHeight());
    bar->setGeometry(0, innerHeight - barHeight, innerWidth, barHeight);
    QWidget* list = m_rows->widget();
    list->setGeometry(0, 0, qMax(0, innerWidth - t.x(kPanelReserve)), qMax(0, innerHeight - barHeight));
    // The panel is a little wider than the room left for it; its last 55 twips fall outside the window.
    m_panel->frame()->setGeometry(list->width(), 0, t.x(kFrame1Width), t.y(kFrame1Height));
    bar->panel()->setGeometry(0, 1, innerWidth + t.x(kStatusPanelOverhang), barHeight - 1);
}

// The base class handles the event first. Placement is refitted only after the first show. The
// m_panel check covers the font change from setFont in the constructor, which comes before the
// panel exists.
bool FrmIPList::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::WindowStateChange:
        if (m_shown)
            m_placement->fitToFrame();
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
        if (m_panel)
            m_panel->layOut(twips());
        break;
    default:
        break;
    }
    return handled;
}

// Only the first show emits firstShown and focuses the list; later shows just run the base
// handler.
void FrmIPList::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    emit firstShown();
    m_rows->widget()->setFocus();
}

bool FrmIPList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_form && event->type() == QEvent::Resize && m_placement)
        layOutForm();
    return QMainWindow::eventFilter(watched, event);
}

// Closing is always accepted, and closing is emitted after the accept.
void FrmIPList::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closing();
}

} // namespace zelvora
