// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The main window's size, place and state, in twips of its outer frame.
#pragma once

#include "MainWindowView.h"

#include <QSize>

class QWidget;

namespace zelvora {

class Twips;

/// The window's place on the desktop: its outer size and position in twips, its state, and its smallest
/// outer size. The outer size is the frame's, which the window manager adds around the window once it is
/// shown: until then a size asked for is met as the window's own, and fitToFrame() makes up the difference
/// when the frame turns up, so that a size kept at shutdown comes back the same.
class WindowPlacement final : public PlacementView
{
public:
    /// Gives @p window its smallest and its design size.
    WindowPlacement(QWidget& window, int menuBarHeight);

    Twips twips() const;
    /// Call on every move, resize, show and state change once the window has been shown.
    void fitToFrame();

    float outerWidth() const override;
    void setOuterWidth(float twips) override;
    float outerHeight() const override;
    void setOuterHeight(float twips) override;
    float left() const override;
    void setLeft(float twips) override;
    float top() const override;
    void setTop(float twips) override;
    QRectF screenArea() const override;
    PlacementState placementState() const override;
    void setPlacementState(PlacementState state) override;

private:
    QWidget& m_window;
    // The outer size start-up asked for, until the window manager's frame is known and it can be met.
    QSize m_wantedOuter;
    QSize m_frameExtra {0, 0}; // what the frame adds to the window's own size
};

} // namespace zelvora
