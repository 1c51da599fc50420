// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The browsing controller, command availability and the status animation over widget-free views.
#pragma once

#include "BrowseController.h"
#include "CommandAvailability.h"
#include "FakeViews.h"
#include "Fakes.h"
#include "LoadCycle.h"
#include "QtFileSystem.h"
#include "StatusAnimation.h"
#include "TenPageTable.h"

#include <QDir>
#include <QTemporaryDir>

#include <optional>

namespace zelvora::testing {

/// The logic of the window without the window: the controllers wired as the program wires them, the views in
/// memory, the transfers to @p transfer and the boxes and settings scripted. Unless @p asMade, the page
/// controls stand as start-up leaves them with an empty store: 50 rows per page and page 1 to load, with
/// nothing armed yet.
struct BrowseScene
{
    explicit BrowseScene(HttpTransfer& transfer,
                         const QString& serverRoot = QStringLiteral("http://127.0.0.1:1"),
                         bool asMade = false)
        : client {Endpoints(serverRoot), transfer, transfer, transfer,
                  ReplySpool(files, folder.path() + QDir::separator())}
    {
        messages.watch(status);
        controller.fill(commands);
        panel.buttonChanged = [this](Button button) { availability.buttonChanged(button); };
        if (asMade)
            return;
        panel.setCurrentIndex(Combo::Combo2, 0);
        panel.addItems(Combo::Combo3, {QStringLiteral("1")});
        panel.setCurrentIndex(Combo::Combo3, 0);
        state.nPageNum = 1;
        state.nPageLine = 50;
    }

    /// What a click on a button or a menu item does: nothing when it is disabled, else its command.
    bool click(const QString& item)
    {
        if (const std::optional<Button> button = buttonNamed(item); button && !panel.isButtonEnabled(*button))
            return false;
        if (const std::optional<MenuItem> menuItem = menuItemNamed(item);
            menuItem && !menus.isItemEnabled(*menuItem))
            return false;
        return commands.runItem(item);
    }

    /// Lets an armed Timer1 tick and waits for its load cycle to end. False when nothing was armed.
    bool settle() { return settleLoadCycle(controller); }

    static std::optional<Button> buttonNamed(const QString& name)
    {
        static const char* const names[] = {"CmdGo",    "CmdPrev",    "CmdNext",    "CmdRef",      "CmdLocal",
                                            "CmdQuery", "CmdBrowser", "CmdQueryDM", "CmdTestSpeed"};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (name == QLatin1String(names[i]))
                return Button(i);
        }
        return std::nullopt;
    }
    static std::optional<MenuItem> menuItemNamed(const QString& name)
    {
        static const char* const names[]
            = {"m_file_outputsel", "m_file_outputall",  "m_edit_copy", "m_edit_selall", "m_view_localip",
               "m_view_queryip",   "m_view_browserall", "m_view_prev", "m_view_next",   "m_view_refresh",
               "m_view_querydm",   "m_view_testspeed",  "m_r_1_1",     "m_r_1_2",       "m_r_2_2",
               "m_r_2_1",          "m_r_4_1",           "m_r_4_2",     "m_r_3_1"};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (name == QLatin1String(names[i]))
                return MenuItem(i);
        }
        return std::nullopt;
    }

    QTemporaryDir folder;
    QtFileSystem files;
    QueryClient client;
    FakeMessageBox messages;
    FakeInputBox input;
    MemorySettings settings;
    FakeRows rows;
    FakePanel panel;
    FakeStatus status;
    FakeMenus menus;
    FakeTitle title;
    BrowseState state;
    CommandTable commands;
    BrowseController controller {state, {rows, panel, status, title}, {client, messages, input, settings}};
    CommandAvailability availability {rows, panel, status, menus};
    StatusAnimation animation {state, status};
};

} // namespace zelvora::testing
