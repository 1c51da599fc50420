// Zelvora2007 - IPv4 allocation browser
// Which button or menu item runs which command.
#pragma once

#include <QString>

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
    SpeedTest,
    ExportSelected,
    ExportAll,
    SelectAll,
    Copy,
};

/// The command that the button or menu item named @p item runs (its object name: "CmdPrev",
/// "m_view_refresh", "m_r_4_1" ...), following items that run another item's command. Nothing for a name
/// that runs no command. Whether the item that is followed is enabled does not matter.
std::optional<Command> commandOfItem(QStringView item);

} // namespace zelvora
