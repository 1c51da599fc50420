// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The small widgets the main window is built from.
#pragma once

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace zelvora {

/// Sets @p color for every palette role of @p roles of @p widget.
void setColor(QWidget* widget, std::initializer_list<QPalette::ColorRole> roles, const QColor& color);

/// @p rect grown to at least @p height about its own middle, for fonts taller than the design's.
QRect atLeastHigh(QRect rect, int height);

/// An area painted in one back colour of its own. The colour is not put into the palette, so the controls on
/// the area keep the colours they are given.
class ColorArea : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor backColor READ backColor WRITE setBackColor)

public:
    explicit ColorArea(QWidget* parent = nullptr);

    QColor backColor() const { return m_backColor; }
    void setBackColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_backColor;
};

/// Paints the command buttons and the drop-down lists of the command panel in their own back colour, the
/// palette's Button colour, exactly as given: a flat face with a raised border for a button, which sinks when
/// pressed, and a face with a thin frame and a drop button for a list. The lists are narrow, so their
/// drop button is too, and their text runs from one pixel inside the frame to the button: the page
/// selector has to show five digits. Everything else is the base style's.
class PanelStyle : public QProxyStyle
{
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

/// Reports the clicks on a widget and on the children that leave mouse presses to it: a press of the left
/// button and its release over the widget.
class ClickWatcher : public QObject
{
    Q_OBJECT

public:
    /// Watches @p widget, whose child it becomes.
    explicit ClickWatcher(QWidget* widget);

signals:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_widget;
    bool m_pressed = false;
};

/// The status bar: one sunken panel with a picture and a line of text, which may run past the bar's right
/// end.
class StatusBar : public QWidget
{
    Q_OBJECT

public:
    explicit StatusBar(QWidget* parent = nullptr);

    QLabel* picture() const { return m_picture; }
    QLabel* text() const { return m_text; }
    QFrame* panel() const { return m_panel; }
    int preferredHeight() const;

private:
    QFrame* m_panel;
    QLabel* m_picture;
    QLabel* m_text;
};

/// The column headers of the address list. Qt sizes headers with a bold copy of their font, in case a
/// section is drawn bold; these never are, and measuring in the regular font spares loading bold faces of
/// the fonts (the Chinese one among them) at start.
class ListHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit ListHeader(QWidget* parent = nullptr);

    QSize sizeHint() const override;
};

/// The address list in report form. The context menu opens on the press of the right button, as soon as the
/// row under the pointer is selected; the keyboard's menu key opens it too.
class AddressList : public QTreeView
{
    Q_OBJECT

public:
    using QTreeView::QTreeView;

signals:
    /// The context menu is asked for at @p globalPos.
    void contextMenuWanted(QPoint globalPos);
    /// The rows' area changed size: the window, or a scroll bar that came or went.
    void viewportResized();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

/// Draws the cells of a list as the style does, and shows the whole text of a cell that is cut short, and
/// only of such a cell, as its tool tip.
class CutTextTips : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    /// Whether the text of the cell at @p index, drawn with @p option, is wider than the room it has.
    bool isCut(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

} // namespace zelvora
