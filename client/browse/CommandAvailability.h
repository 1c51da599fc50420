// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Keeps the menus and the query buttons in step with the list and the idle flag.
#pragma once

#include "BrowseView.h"

#include <QObject>
#include <QTimer>

namespace zelvora {

/// Timer2 of the main window. Every 50 ms it enables the copy, select-all and export items while the list
/// holds rows, shows the custom pointer over the status bar while the data-source text is up, and makes the
/// menu twins of the page buttons, and the query commands with their items, follow their button: the query
/// commands, the bulk lookup among them, follow CmdRef, whose enabled state is the system's idle flag.
///
/// A tick only writes what differs from the wanted state, the eight list items excepted, so idle ticks change
/// nothing on screen.
class CommandAvailability : public QObject
{
    Q_OBJECT

public:
    CommandAvailability(const RowsView& rows, PanelView& panel, StatusView& status, MenuView& menus,
                        QObject* parent = nullptr);

    QTimer& Timer2() { return m_timer2; }

    /// One tick of Timer2.
    void tick();

    /// Call this when the enabled state of @p button has changed. A change of the idle flag or
    /// of a page button is applied at once: a menu item or its key could otherwise start a second load, or a
    /// request beside a running one, in the moment before the next tick.
    void buttonChanged(Button button);

private:
    const RowsView& m_rows;
    PanelView& m_panel;
    StatusView& m_status;
    MenuView& m_menus;
    QTimer m_timer2;
};

} // namespace zelvora
