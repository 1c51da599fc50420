// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Which button or menu item runs which command.
#include "Commands.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zelvora {

namespace {

// Items that run the command of another item.
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 17> kRunsItem {{
    {u"m_view_prev", u"CmdPrev"},
    {u"m_r_4_1", u"m_view_prev"},
    {u"m_view_next", u"CmdNext"},
    {u"m_r_4_2", u"m_view_next"},
    {u"CmdRef", u"m_view_refresh"},
    {u"m_r_3_1", u"m_view_refresh"},
    {u"CmdBrowser", u"m_view_browserall"},
    {u"CmdQueryDM", u"m_view_querydm"},
    {u"CmdQuery", u"m_view_queryip"},
    {u"CmdLocal", u"m_view_localip"},
    {u"CmdTestSpeed", u"m_view_testspeed"},
    {u"m_r_1_1", u"m_file_outputsel"},
    {u"m_r_1_2", u"m_file_outputall"},
    {u"m_r_2_1", u"m_edit_selall"},
    {u"m_r_2_2", u"m_edit_copy"},
    {u"Lbl_link", u"m_help_homepage"},
    {u"SBar1", u"m_help_homepage"},
}};

// Items that carry a command of their own.
constexpr std::array<std::pair<std::u16string_view, Command>, 18> kOwnCommand {{
    {u"m_view_browserall", Command::BrowseAll},
    {u"m_view_querydm", Command::PlaceNameQuery},
    {u"CmdPrev", Command::PreviousPage},
    {u"CmdNext", Command::NextPage},
    {u"CmdGo", Command::Jump},
    {u"m_view_refresh", Command::Refresh},
    {u"m_view_localip", Command::OwnAddress},
    {u"m_view_queryip", Command::TypedAddress},
    {u"m_view_bulkip", Command::BulkLookup},
    {u"m_view_testspeed", Command::SpeedTest},
    {u"m_file_outputsel", Command::ExportSelected},
    {u"m_file_outputall", Command::ExportAll},
    {u"m_edit_selall", Command::SelectAll},
    {u"m_edit_copy", Command::Copy},
    {u"m_help_homepage", Command::Homepage},
    {u"m_help_reback", Command::FeedbackBoard},
    {u"m_help_mail", Command::FeedbackMail},
    {u"m_help_about", Command::About},
}};

} // namespace

// The own-command table is searched first, then one link is followed, and the search repeats. For
// example "m_r_4_1" has no command, links to "m_view_prev", which links to "CmdPrev", which
// carries PreviousPage. "SBar1" takes one step to "m_help_homepage" and so gives Homepage.
std::optional<Command> commandOfItem(QStringView item)
{
    // A view over the UTF-16 data of @p item, compared directly against the u16 names of both
    // tables; it lives only as long as that data does.
    std::u16string_view name(item.utf16(), item.size());
    // The links form chains of at most two steps; the bound only guards against a cycle slipping in.
    for (std::size_t step = 0; step <= kRunsItem.size(); ++step) {
        // Because this check comes first, a name listed in both tables would resolve to its own
        // command.
        for (const auto& [owner, command] : kOwnCommand) {
            if (owner == name)
                return command;
        }
        // The first matching entry is taken; a name has at most one link here.
        const auto link = std::find_if(kRunsItem.begin(), kRunsItem.end(),
                                       [&](const auto& entry) { return entry.first == name; });
        // A name in neither table, such as a misspelt object name, ends the search with nothing.
        if (link == kRunsItem.end())
            return std::nullopt;
        name = link->second;
    }
    // Reached only when the links went round in a cycle.
    return std::nullopt;
}

// A new handler replaces any earlier one; an empty function clears the slot, and has() then
// reports false.
void CommandTable::set(Command command, std::function<void()> handler)
{
    // The enum values run from 0 to kCommandCount - 1, so each command has its own slot.
    m_handlers[std::size_t(command)] = std::move(handler);
}

bool CommandTable::has(Command command) const
{
    return bool(m_handlers[std::size_t(command)]);
}

bool CommandTable::run(Command command) const
{
    // Taken by reference, so the stored handler is not copied for the call.
    const std::function<void()>& handler = m_handlers[std::size_t(command)];
    if (!handler)
        return false;
    // The handler runs synchronously; true says only that one was called, not what it achieved.
    handler();
    return true;
}

bool CommandTable::runItem(QStringView item) const
{
    const std::optional<Command> command = commandOfItem(item);
    // False covers both a name with no command and a command with no handler; the caller cannot
    // tell them apart.
    return command && run(*command);
}

} // namespace zelvora
