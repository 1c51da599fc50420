// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// What the browsing controller needs of the main window.
#pragma once

#include "IPListView.h"

namespace zelvora {

/// The menu items whose enabled state follows the list or a command button.
enum class MenuItem
{
    m_file_outputsel,
    m_file_outputall,
    m_edit_copy,
    m_edit_selall,
    m_view_localip,
    m_view_queryip,
    m_view_browserall,
    m_view_prev,
    m_view_next,
    m_view_refresh,
    m_view_bulkip,
    m_view_querydm,
    m_view_testspeed,
    m_r_1_1, ///< context menu: export the selected rows
    m_r_1_2, ///< context menu: export all rows on show
    m_r_2_2, ///< context menu: copy
    m_r_2_1, ///< context menu: select all
    m_r_4_1, ///< context menu: previous page
    m_r_4_2, ///< context menu: next page
    m_r_3_1, ///< context menu: refresh
};

/// The menu items that follow the list or a button: their enabled state.
class MenuView
{
public:
    virtual ~MenuView() = default;

    virtual void setItemEnabled(MenuItem item, bool enabled) = 0;
    virtual bool isItemEnabled(MenuItem item) const = 0;
};

/// The window's caption in the interface language: it titles the boxes of the commands that have no button
/// of their own; and which caption set the window shows.
class TitleView
{
public:
    virtual ~TitleView() = default;

    virtual QString windowCaption() const = 0;
    /// Whether the window shows the English caption set; the dialogs of the commands without a button
    /// follow it.
    virtual bool showsEnglishCaptions() const = 0;
};

/// The main window as the browsing controller sees it: what a page load acts on, and the caption of its
/// boxes.
struct BrowseView
{
    RowsView& rows;
    PanelView& panel;
    StatusView& status;
    const TitleView& title;

    IPListView pageView() const { return {rows, panel, status}; }
};

} // namespace zelvora
