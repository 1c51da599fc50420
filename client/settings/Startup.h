// Zelvora2007 - IPv4 allocation browser
// Building the window from the settings at start, and writing them back when it closes.
#pragma once

namespace zelvora {

class BrowseController;
class MainWindowView;
class SettingsStore;
struct BrowseState;

/// The load event of the main window, before it is first shown: language and title, rows per page, the page
/// to show, the window's size, place and state, the colour theme, and the first page load armed. Every step
/// stands on its own: one whose setting does not read is skipped, and the rest goes on.
void runStartup(MainWindowView& window, SettingsStore& settings, BrowseState& state,
                BrowseController& controller);

/// The window is asked to close: its size and place are kept while it is in normal state, its state unless it
/// is minimised.
void runCloseRequest(const MainWindowView& window, SettingsStore& settings);

/// The window unloads: the rows per page and the page in the page selector are kept.
void runUnload(const MainWindowView& window, SettingsStore& settings);

} // namespace zelvora
