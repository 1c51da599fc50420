// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The small widgets the main window is built from.
#include "FormWidgets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QToolTip>

namespace zelvora {

void setColor(QWidget* widget, std::initializer_list<QPalette::ColorRole> roles, const QColor& color)
{
    // The palette is copied, changed and set again. setColor without a group sets every colour
    // group, and an empty role list reapplies the palette unchanged.
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : roles)
        palette.setColor(role, color);
    widget->setPalette(palette);
}

QRect atLeastHigh(QRect rect, int height)
{
    // This never shrinks the rectangle, and its left and width are kept.
    if (rect.height() >= height)
        return rect;
    // The taller rectangle keeps the old centre. Example: top 10, height 20 has its centre at y =
    // 19; a height of 25 gives top 19 − 12 = 7.
    const int top = rect.center().y() - (height - 1) / 2;
    return QRect(rect.left(), top, rect.width(), height);
}

ColorArea::ColorArea(QWidget* parent)
    : QWidget(parent)
{
    // paintEvent fills every dirty pixel, so Qt can skip clearing the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ColorArea::setBackColor(const QColor& color)
{
    // An unchanged colour causes no repaint.
    if (color == m_backColor)
        return;
    m_backColor = color;
    update();
}

void ColorArea::paintEvent(QPaintEvent* event)
{
    QPainter(this).fillRect(event->rect(), m_backColor);
}

namespace {

// A face inside a 1-pixel outline whose corners are cut by a pixel, all in straight lines: the raster engine
// draws these far faster than an antialiased rounded path, and the panel's buttons are drawn again on every
// page load.
void drawBox(QPainter* painter, const QRect& r, const QColor& face, const QColor& outline)
{
    // The face is inset one pixel so the outline can lie on the rectangle's edge. The edges stop
    // two pixels short of each corner, and a point one pixel in diagonally closes each cut.
    painter->fillRect(r.adjusted(1, 1, -1, -1), face);
    painter->setPen(outline);
    const QLine edges[] = {{r.left() + 2, r.top(), r.right() - 2, r.top()},
                           {r.left() + 2, r.bottom(), r.right() - 2, r.bottom()},
                           {r.left(), r.top() + 2, r.left(), r.bottom() - 2},
                           {r.right(), r.top() + 2, r.right(), r.bottom() - 2}};
    painter->drawLines(edges, 4);
    const QPoint corners[] = {{r.left() + 1, r.top() + 1},
                              {r.right() - 1, r.top() + 1},
                              {r.left() + 1, r.bottom() - 1},
                              {r.right() - 1, r.bottom() - 1}};
    painter->drawPoints(corners, 4);
}

} // namespace

void PanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    // Only the command-button panel is drawn here. Every other primitive goes to the base style.
    if (element != PE_PanelButtonCommand) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QColor back = option->palette.color(QPalette::Button);
    // State_On counts checked buttons as pressed too.
    const bool sunken = option->state & (State_Sunken | State_On);
    // Hover shows only on an enabled button that is not pressed.
    const bool hover = (option->state & State_MouseOver) && (option->state & State_Enabled) && !sunken;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // The face is darker by 110 while pressed and lighter by 104 on hover. The outline is darker
    // by 170 when enabled and by 140 when disabled.
    drawBox(painter, option->rect,
            sunken      ? back.darker(110)
                : hover ? back.lighter(104)
                        : back,
            back.darker(option->state & State_Enabled ? 170 : 140));
    // The raised border: light along the top and left, shaded along the bottom and right; the other way
    // round while pressed.
    const QRect inner = option->rect.adjusted(1, 1, -2, -2);
    // The inner lines stop a pixel short at each end, so they do not cover the cut corners.
    painter->setPen(sunken ? back.darker(125) : back.lighter(125));
    painter->drawLine(inner.topLeft() + QPoint(1, 0), inner.topRight() - QPoint(1, 0));
    painter->drawLine(inner.topLeft() + QPoint(0, 1), inner.bottomLeft() - QPoint(0, 1));
    painter->setPen(sunken ? back.lighter(110) : back.darker(125));
    painter->drawLine(inner.bottomLeft() + QPoint(1, 0), inner.bottomRight() - QPoint(1, 0));
    painter->drawLine(inner.topRight() + QPoint(0, 1), inner.bottomRight() - QPoint(0, 1));
    painter->restore();
}

QRect PanelStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                 SubControl subControl, const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    // Only the arrow and field rectangles of a non-editable combo box are replaced. Editable boxes
    // and every other subcontrol keep the base style's geometry.
    if (control != CC_ComboBox || !box || box->editable
        || (subControl != SC_ComboBoxArrow && subControl != SC_ComboBoxEditField))
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    // 9 pixels at 96 dots per inch, about half a usual drop button.
    const int dpi = widget ? widget->logicalDpiX() : 96;
    // At 96 dpi this gives 9 px and at 144 dpi 14 px. At 72 dpi, 6.75 rounds to 7 and is raised to
    // the floor of 8.
    const int arrowWidth = qMax(8, qRound(9.0 * dpi / 96));
    const QRect frame = option->rect;
    // The field leaves 2 px on the left and 4 px in all beside the arrow. visualRect mirrors both
    // for right-to-left layouts.
    QRect rect = subControl == SC_ComboBoxArrow
        ? QRect(frame.right() - arrowWidth, frame.top() + 1, arrowWidth, frame.height() - 2)
        : QRect(frame.left() + 2, frame.top() + 1, frame.width() - arrowWidth - 4, frame.height() - 2);
    return visualRect(option->direction, frame, rect);
}

void PanelStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    // The same test as subControlRect, so the drawing and the geometry cover the same combo boxes.
    if (control != CC_ComboBox || !box || box->editable) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QColor back = option->palette.color(QPalette::Button);
    const QRect rect = option->rect;
    const QRect arrowArea = subControlRect(CC_ComboBox, box, SC_ComboBoxArrow, widget);
    const bool focused = option->state & State_HasFocus;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // Focus shows only as an outline in the highlight colour.
    drawBox(painter, rect, back, focused ? option->palette.color(QPalette::Highlight) : back.darker(170));
    painter->setPen(back.darker(125));
    // The divider between field and arrow stops 4 px short of the top and the bottom.
    painter->drawLine(arrowArea.left(), rect.top() + 4, arrowArea.left(), rect.bottom() - 4);

    // The drop button is narrow: a small solid triangle, an odd number of pixels wide so that it has a tip.
    const int base = qMax(3, (arrowArea.width() - 4) | 1);
    const int left = arrowArea.left() + (arrowArea.width() - base + 1) / 2;
    // The triangle is (base + 1) / 2 rows tall, and it is centred on that height.
    const int top = arrowArea.top() + (arrowArea.height() - (base + 1) / 2) / 2;
    const QColor tip = option->palette.color(
        option->state & State_Enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    // Each row is two pixels narrower and one further in. A base of 5 draws rows 5, 3 and 1 wide.
    for (int row = 0; 2 * row < base; ++row)
        painter->fillRect(left + row, top + row, base - 2 * row, 1, tip);
    painter->restore();
}

ClickWatcher::ClickWatcher(QWidget* widget)
    : QObject(widget)
    , m_widget(widget)
{
    // The watcher is the widget's child and filters only that widget's events.
    widget->installEventFilter(this);
}

bool ClickWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_widget)
        return false;
    // Presses of every button are consumed, but only a left press arms the click.
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* release = static_cast<QMouseEvent*>(event);
        // Dragging out before the release cancels the click, and so does releasing another button.
        const bool click = m_pressed && release->button() == Qt::LeftButton
            && m_widget->rect().contains(release->position().toPoint());
        m_pressed = false;
        if (click)
            emit clicked();
        // Releases are consumed too, so the widget never sees a mouse press or release.
        return true;
    }
    return false;
}

StatusBar::StatusBar(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    m_panel = new QFrame(this);
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The picture and text are created without a parent; adding them to the layout below puts them
    // inside the panel.
    m_picture = new QLabel;
    m_picture->setAlignment(Qt::AlignCenter);
    // As wide as the widest picture, so the text stays put while the hourglass turns.
    m_picture->setFixedSize(17, 16);
    m_text = new QLabel;
    // Status strings are never read as rich text.
    m_text->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(m_panel);
    row->setContentsMargins(3, 1, 3, 1);
    row->setSpacing(4);
    row->addWidget(m_picture);
    // The stretch gives the text all the width the picture does not take.
    row->addWidget(m_text, 1);
}

int StatusBar::preferredHeight() const
{
    // The taller of the picture and a text line, plus the frame on both sides and 4 px. Example:
    // frame 1 px and font height 15 give max(16, 15) + 2 + 4 = 22.
    return qMax(m_picture->height(), m_text->fontMetrics().height()) + 2 * m_panel->frameWidth() + 4;
}

ListHeader::ListHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    // Header sections do not change their look when their column is selected.
    setHighlightSections(false);
}

QSize ListHeader::sizeHint() const
{
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.fontMetrics = fontMetrics();
    // The height is measured from column 0's header text alone; with no model, from empty text.
    option.text = model() ? model()->headerData(0, orientation()).toString() : QString();
    const QSize section = style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
    // The width is the header's full length, the sum of its sections.
    return QSize(length(), section.height());
}

void AddressList::resizeEvent(QResizeEvent* event)
{
    // The base class runs first, so the viewport already has its new size when the listeners refit
    // the columns.
    QTreeView::resizeEvent(event);
    emit viewportResized();
}

bool CutTextTips::isCut(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    // initStyleOption fills in the cell's text and font, so empty cells are never cut.
    initStyleOption(&item, index);
    if (item.text.isEmpty())
        return false;
    const QWidget* widget = item.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The room the style leaves the text: the text rectangle less the margin it draws inside it.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    // The text counts as cut when it is wider than the text rectangle less the margin on both
    // sides.
    return item.fontMetrics.horizontalAdvance(item.text) > room.width() - 2 * margin;
}

bool CutTextTips::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                            const QModelIndex& index)
{
    // Other help events, and events with no cell under them, go to the base delegate.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (!isCut(option, index)) {
        // A tip left open from another cell closes when the pointer moves to a cell whose text
        // fits.
        QToolTip::hideText();
        return false;
    }
    // Passing the cell's rectangle makes the tip close once the pointer leaves that cell.
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                       option.rect);
    return true;
}

void AddressList::mousePressEvent(QMouseEvent* event)
{
    // The base class runs first, so the row under the pointer is current and selected before the
    // menu is asked for.
    QTreeView::mousePressEvent(event);
    if (event->button() == Qt::RightButton)
        emit contextMenuWanted(event->globalPosition().toPoint());
}

void AddressList::contextMenuEvent(QContextMenuEvent* event)
{
    // The mouse's own request came with the press already.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // A keyboard request opens the menu at the current row's bottom-left corner, or at the
        // viewport's top-left when no row is current.
        const QRect current = visualRect(currentIndex());
        const QPoint at = current.isValid() ? current.bottomLeft() : QPoint(0, 0);
        emit contextMenuWanted(viewport()->mapToGlobal(at));
    }
    // The event is accepted even when it came from the mouse, so it does not pass on to the parent
    // widgets.
    event->accept();
}

} // namespace zelvora
