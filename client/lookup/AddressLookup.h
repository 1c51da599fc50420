// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The own-address and the typed-address commands.
#pragma once

#include "BrowseState.h"

namespace zelvora {

class CommandTable;
class InputBox;
class MessageBox;
class PanelView;
class StatusView;

/// The commands of CmdLocal and CmdQuery and their menu items: where the server sees this machine coming
/// from, and where a typed address is allocated. Each asks the server with the command buttons locked, then
/// shows the answer in a message box and, once it is closed, in the status panel.
class AddressLookup
{
public:
    struct Services
    {
        QueryClient& query;
        MessageBox& messages;
        InputBox& input;
    };

    AddressLookup(BrowseState& state, PanelView& panel, StatusView& status, Services services);

    /// Gives the two lookup commands their handlers.
    void fill(CommandTable& commands);

    void lookUpOwnAddress();
    /// Asks for an address, offering the own address last found; an empty answer or Cancel ends it silently,
    /// an address that is not one gets a warning and nothing else.
    void lookUpTypedAddress();

private:
    BrowseState& m_state;
    PanelView& m_panel;
    StatusView& m_status;
    Services m_services;
};

} // namespace zelvora
