// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// What start-up and shutdown need of the main window, besides its panel.
#pragma once

#include "BrowseView.h"
#include "ProgramSettings.h"

#include <QRectF>

namespace zelvora {

/// The window's state as the settings keep it.
enum class PlacementState
{
    Normal = 0,
    Minimized = 1,
    Maximized = 2,
};

/// Where the window is and how large. Sizes and places are in twips (1/1440 inch, 15 to a pixel at 96 dots
/// per inch), of the window's outer frame, on the desktop.
class PlacementView
{
public:
    virtual ~PlacementView() = default;

    virtual float outerWidth() const = 0;
    virtual void setOuterWidth(float twips) = 0;
    virtual float outerHeight() const = 0;
    virtual void setOuterHeight(float twips) = 0;
    virtual float left() const = 0;
    virtual void setLeft(float twips) = 0;
    virtual float top() const = 0;
    virtual void setTop(float twips) = 0;
    /// The primary screen, in twips on the desktop.
    virtual QRectF screenArea() const = 0;

    virtual PlacementState placementState() const = 0;
    virtual void setPlacementState(PlacementState state) = 0;
};

/// How the window looks: its caption set, its colour theme, the hand cursors and the context menu's place.
class WindowView : public TitleView
{
public:
    /// Gives the status bar the hand cursor, to show while the data-source text is up.
    virtual void giveHandCursorToStatusBar() = 0;
    /// Gives the link label the hand cursor, which it always shows.
    virtual void giveHandCursorToLink() = 0;

    /// Applies the caption set of @p language and composes the window title.
    virtual void applyCaptionSet(CaptionLanguage language) = 0;

    /// Takes the context menu off the menu bar; it is only ever shown as a pop-up.
    virtual void hideContextMenuFromMenuBar() = 0;

    /// Paints colour theme @p index (0 or 1) and checks its menu item; any other index changes nothing.
    virtual void applyTheme(qint16 index) = 0;
};

/// The main window as start-up and shutdown see it.
struct MainWindowView
{
    PanelView& panel;
    PlacementView& placement;
    WindowView& window;
};

} // namespace zelvora
