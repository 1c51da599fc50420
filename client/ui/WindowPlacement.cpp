// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The main window's size, place and state, in twips of its outer frame.
#include "WindowPlacement.h"

#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace zelvora {

namespace {
// Sizes in twips.
constexpr qreal kMinOuterWidth = 10635;
// At 96 dpi the smallest outer size, 10635 by 8100 twips, is 709 by 540 pixels.
constexpr qreal kMinOuterHeight = 8100;
// At 96 dpi the design size is 681 by 494 pixels, with the menu bar's pixel height added on top of
// the height.
constexpr qreal kDesignInnerWidth = 10215;
constexpr qreal kDesignInnerHeight = 7410;
} // namespace

WindowPlacement::WindowPlacement(QWidget& window, int menuBarHeight)
    : m_window(window)
{
    const Twips t = twips();
    // No frame exists yet, so the smallest outer size is applied to the window itself.
    // fitToFrame() lowers it by the frame once the frame is known.
    m_window.setMinimumSize(t.x(kMinOuterWidth), t.y(kMinOuterHeight));
    m_window.resize(t.x(kDesignInnerWidth), t.y(kDesignInnerHeight) + menuBarHeight);
}

Twips WindowPlacement::twips() const
{
    return Twips(m_window.logicalDpiX(), m_window.logicalDpiY());
}

// A window that starts maximised or minimised is left to the window manager, which restores it to the size
// it was shown with.
void WindowPlacement::fitToFrame()
{
    // A negative difference means the frame geometry is not yet consistent with the window's, so
    // nothing is changed.
    const QSize extra = m_window.frameGeometry().size() - m_window.size();
    if (extra.width() < 0 || extra.height() < 0)
        return;
    // The minimum is recomputed only when the frame changes. At 96 dpi, a frame adding 16 by 39
    // pixels gives 693 by 501. qMax keeps both above 0.
    if (extra != m_frameExtra) {
        m_frameExtra = extra;
        const Twips t = twips();
        m_window.setMinimumSize(qMax(1, t.x(kMinOuterWidth) - extra.width()),
                                qMax(1, t.y(kMinOuterHeight) - extra.height()));
    }
    if (placementState() != PlacementState::Normal)
        m_wantedOuter = {};
    // A null difference means no frame yet, so the wanted size keeps waiting. It is applied once
    // and then cleared, so later resizes by the user are not undone.
    if (m_wantedOuter.isValid() && !extra.isNull()) {
        m_window.resize(m_wantedOuter - extra);
        m_wantedOuter = {};
    }
}

float WindowPlacement::outerWidth() const
{
    return float(twips().fromX(m_window.frameGeometry().width()));
}

void WindowPlacement::setOuterWidth(float twipsWidth)
{
    // Before the frame is known m_frameExtra is 0, so the whole outer width goes to the window.
    // The wanted size is kept so that fitToFrame() can take the frame off later: 10635 twips at 96
    // dpi is 709 pixels, and 693 with a 16-pixel frame.
    m_wantedOuter.setWidth(twips().x(twipsWidth));
    m_window.resize(qMax(1, m_wantedOuter.width() - m_frameExtra.width()), m_window.height());
}

float WindowPlacement::outerHeight() const
{
    return float(twips().fromY(m_window.frameGeometry().height()));
}

void WindowPlacement::setOuterHeight(float twipsHeight)
{
    m_wantedOuter.setHeight(twips().y(twipsHeight));
    m_window.resize(m_window.width(), qMax(1, m_wantedOuter.height() - m_frameExtra.height()));
}

float WindowPlacement::left() const
{
    return float(twips().fromX(m_window.frameGeometry().x()));
}

void WindowPlacement::setLeft(float twipsLeft)
{
    // A window's position is that of its frame.
    m_window.move(twips().x(twipsLeft), m_window.pos().y());
}

float WindowPlacement::top() const
{
    return float(twips().fromY(m_window.frameGeometry().y()));
}

void WindowPlacement::setTop(float twipsTop)
{
    m_window.move(m_window.pos().x(), twips().y(twipsTop));
}

QRectF WindowPlacement::screenArea() const
{
    // This is the primary screen's whole geometry, not its available area, converted at the
    // window's own dpi.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const Twips t = twips();
    return QRectF(t.fromX(screen.x()), t.fromY(screen.y()), t.fromX(screen.width()),
                  t.fromY(screen.height()));
}

PlacementState WindowPlacement::placementState() const
{
    const Qt::WindowStates state = m_window.windowState();
    // Minimised is tested first because the flags can be set together with maximised. Full screen
    // counts as maximised.
    if (state & Qt::WindowMinimized)
        return PlacementState::Minimized;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return PlacementState::Maximized;
    return PlacementState::Normal;
}

void WindowPlacement::setPlacementState(PlacementState state)
{
    switch (state) {
    case PlacementState::Normal:
        m_window.setWindowState(Qt::WindowNoState);
        break;
    case PlacementState::Minimized:
        m_window.setWindowState(Qt::WindowMinimized);
        break;
    case PlacementState::Maximized:
        m_window.setWindowState(Qt::WindowMaximized);
        break;
    }
}

} // namespace zelvora
