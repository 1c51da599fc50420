// Zelvora2007 - IPv4 allocation browser
// The small widgets the main window is built from.
#include "FormWidgets.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

namespace zelvora {

ColorArea::ColorArea(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ColorArea::setBackColor(const QColor& color)
{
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

// A rectangle with corners rounded by @p radius, its 1-pixel outline on the pixel grid.
QPainterPath rounded(const QRect& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    return path;
}

} // namespace

void PanelStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    if (element != PE_PanelButtonCommand) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QColor back = option->palette.color(QPalette::Button);
    const bool sunken = option->state & (State_Sunken | State_On);
    const bool hover = (option->state & State_MouseOver) && (option->state & State_Enabled) && !sunken;
    const QRect rect = option->rect;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(sunken ? back.darker(110) : hover ? back.lighter(104) : back);
    painter->drawPath(rounded(rect, 2));
    // The raised border: light along the top and left, shaded along the bottom and right; the other way
    // round while pressed.
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QRect inner = rect.adjusted(1, 1, -2, -2);
    const QColor light = sunken ? back.darker(125) : back.lighter(125);
    const QColor shade = sunken ? back.lighter(110) : back.darker(125);
    painter->setPen(light);
    painter->drawLine(inner.topLeft() + QPoint(1, 0), inner.topRight() - QPoint(1, 0));
    painter->drawLine(inner.topLeft() + QPoint(0, 1), inner.bottomLeft() - QPoint(0, 1));
    painter->setPen(shade);
    painter->drawLine(inner.bottomLeft() + QPoint(1, 0), inner.bottomRight() - QPoint(1, 0));
    painter->drawLine(inner.topRight() + QPoint(0, 1), inner.bottomRight() - QPoint(0, 1));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(back.darker(option->state & State_Enabled ? 170 : 140));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(rounded(rect, 2));
    painter->restore();
}

void PanelStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const
{
    const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (control != CC_ComboBox || !box || box->editable) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QColor back = option->palette.color(QPalette::Button);
    const QRect rect = option->rect;
    const QRect arrowArea = subControlRect(CC_ComboBox, box, SC_ComboBoxArrow, widget);
    const bool focused = option->state & State_HasFocus;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(back);
    painter->drawPath(rounded(rect, 2));
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(back.darker(125));
    painter->drawLine(arrowArea.left(), rect.top() + 4, arrowArea.left(), rect.bottom() - 4);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(focused ? option->palette.color(QPalette::Highlight) : back.darker(170));
    painter->drawPath(rounded(rect, 2));
    painter->restore();

    QStyleOption arrow(*option);
    arrow.rect = arrowArea.adjusted(3, 0, -2, 0);
    arrow.palette.setColor(QPalette::ButtonText, option->palette.color(QPalette::Text));
    arrow.palette.setColor(QPalette::WindowText, option->palette.color(QPalette::Text));
    proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
}

ClickWatcher::ClickWatcher(QWidget* widget)
    : QObject(widget)
    , m_widget(widget)
{
    widget->installEventFilter(this);
}

bool ClickWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_widget)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* release = static_cast<QMouseEvent*>(event);
        const bool click = m_pressed && release->button() == Qt::LeftButton
            && m_widget->rect().contains(release->position().toPoint());
        m_pressed = false;
        if (click)
            emit clicked();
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
    m_picture = new QLabel;
    m_picture->setAlignment(Qt::AlignCenter);
    // As wide as the widest picture, so the text stays put while the hourglass turns.
    m_picture->setFixedSize(17, 16);
    m_text = new QLabel;
    m_text->setTextFormat(Qt::PlainText);
    auto* row = new QHBoxLayout(m_panel);
    row->setContentsMargins(3, 1, 3, 1);
    row->setSpacing(4);
    row->addWidget(m_picture);
    row->addWidget(m_text, 1);
}

int StatusBar::preferredHeight() const
{
    return qMax(m_picture->height(), m_text->fontMetrics().height()) + 2 * m_panel->frameWidth() + 4;
}

ListHeader::ListHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setHighlightSections(false);
}

QSize ListHeader::sizeHint() const
{
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.fontMetrics = fontMetrics();
    option.text = model() ? model()->headerData(0, orientation()).toString() : QString();
    const QSize section = style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
    return QSize(length(), section.height());
}

void AddressList::mousePressEvent(QMouseEvent* event)
{
    QTreeView::mousePressEvent(event);
    if (event->button() == Qt::RightButton)
        emit contextMenuWanted(event->globalPosition().toPoint());
}

void AddressList::contextMenuEvent(QContextMenuEvent* event)
{
    // The mouse's own request came with the press already.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect current = visualRect(currentIndex());
        const QPoint at = current.isValid() ? current.bottomLeft() : QPoint(0, 0);
        emit contextMenuWanted(viewport()->mapToGlobal(at));
    }
    event->accept();
}

} // namespace zelvora
