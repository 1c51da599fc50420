// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The menus of the main window and its context menu.
#pragma once

#include "BrowseView.h"

#include <QHash>
#include <QObject>

#include <array>

class QAction;
class QMenu;
class QMenuBar;

namespace zelvora {

/// The menu bar's menus and the context menu m_right, built from one table of items: name, caption,
/// shortcut. The context menu's items show the captions of the menu items they stand for. Menus are Chinese
/// in both caption sets.
class MenuTree final : public QObject, public MenuView
{
    Q_OBJECT

public:
    MenuTree(QMenuBar* bar, QObject* parent);

    QMenu* contextMenu() const { return m_right; }
    void popUpContextMenu(QPoint globalPos);
    void hideContextMenuFromMenuBar();
    /// Checks the item of colour theme @p index, and only it.
    void checkTheme(qint16 index);

    void setItemEnabled(MenuItem item, bool enabled) override;
    bool isItemEnabled(MenuItem item) const override;

signals:
    /// An item that runs a command was chosen; @p item is its name ("m_view_refresh" ...).
    void itemTriggered(const QString& item);
    void themeChosen(qint16 index);
    void exitChosen();

private:
    QMenu* m_right = nullptr;
    QHash<QString, QAction*> m_actions; // by item name
    std::array<QAction*, 2> m_color {};
};

} // namespace zelvora
