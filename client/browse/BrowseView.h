// Zelvora2007 - IPv4 allocation browser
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

/// The status bar's mouse pointer: the default arrow, or the custom cursor that start-up gives the bar.
enum class StatusPointer
{
    Default = 0,
    Custom = 99,
};

/// The main window as the browsing controller sees it: the page controls, the captions that title the
/// controller's message and input boxes (they follow the interface language), the menu items that follow the
/// buttons, and the status panel's picture and pointer.
class BrowseView : public IPListView
{
public:
    virtual QString windowCaption() const = 0;
    virtual QString buttonCaption(Button button) const = 0;

    virtual void setItemEnabled(MenuItem item, bool enabled) = 0;
    virtual bool isItemEnabled(MenuItem item) const = 0;

    /// Puts the held picture @p icon (a StatusIcon index, 0 to 5) beside the status text, leaving the text.
    virtual void setStatusIcon(int icon) = 0;

    virtual StatusPointer statusPointer() const = 0;
    virtual void setStatusPointer(StatusPointer pointer) = 0;
};

} // namespace zelvora
