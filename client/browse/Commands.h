// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Which button or menu item runs which command.
#pragma once

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace zelvora {

/// The commands of the window's buttons and menu items.
enum class Command
{
    BrowseAll, ///< every row of the table from page 1
    PlaceNameQuery, ///< the rows of a place name from page 1
    PreviousPage,
    NextPage,
    Jump, ///< the page picked in Combo3
    Refresh, ///< the current page again
    OwnAddress,
    TypedAddress,
    BulkLookup, ///< many addresses at once, from pasted lines or a file
    SpeedTest,
    ExportSelected,
    ExportAll,
    SelectAll,
    Copy,
    Homepage, ///< the web site, in the user's browser
    FeedbackBoard, ///< the feedback board, in the user's browser
    FeedbackMail, ///< a feedback mail, in the user's mail program
    About,
};
constexpr std::size_t kCommandCount = std::size_t(Command::About) + 1;

/// The command that the button or menu item named @p item runs (its object name: "CmdPrev",
/// "m_view_refresh", "m_r_4_1" ...), following items that run another item's command. Nothing for a name
/// that runs no command. Whether the item that is followed is enabled does not matter.
std::optional<Command> commandOfItem(QStringView item);

/// Who carries out each command. The part of the program that owns a command gives it its handler; the
/// window runs every button, menu item and click through here.
class CommandTable
{
public:
    void set(Command command, std::function<void()> handler);
    bool has(Command command) const;
    /// Runs the command's handler; false when no part has given it one.
    bool run(Command command) const;
    /// Runs the command of the button or menu item named @p item (see commandOfItem()).
    bool runItem(QStringView item) const;

private:
    std::array<std::function<void()>, kCommandCount> m_handlers;
};

} // namespace zelvora
