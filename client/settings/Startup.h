// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Building the window from the settings at start, and writing them back when it closes.
#pragma once

#include "MainWindowView.h"

namespace zelvora {

class PageLoadArming;
class SettingsStore;
struct BrowseState;

/// The load event of the main window, before it is first shown: language and title, rows per page, the page
/// to show, the window's size, place and state, the colour theme, and the first page load armed. Every step
/// stands on its own: one whose setting does not read is skipped, and the rest goes on.
void runStartup(const MainWindowView& window, SettingsStore& settings, BrowseState& state,
                PageLoadArming& firstLoad);

/// The user chose colour theme @p index (and start-up applies the kept one): the window is painted with it
/// and it is kept.
void chooseTheme(WindowView& window, SettingsStore& settings, qint16 index);

/// The window closes, or the session ends with it open: first what the close request keeps, its size and
/// place while it is in normal state and its state unless it is minimised; then what the unload keeps, the
/// rows per page and the page in the page selector.
void runShutdown(const MainWindowView& window, SettingsStore& settings);

/// The two halves of runShutdown().
void runCloseRequest(const PlacementView& placement, SettingsStore& settings);
void runUnload(const PanelView& panel, SettingsStore& settings);

} // namespace zelvora
