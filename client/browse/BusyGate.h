// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Locks the command buttons while a lookup or the speed test waits for the server.
#pragma once

#include <array>

namespace zelvora {

class PanelView;

/// Held by a lookup or the speed test for as long as it runs: made, it notes the enabled state of CmdGo,
/// CmdPrev, CmdNext, CmdRef, CmdBrowser, CmdQueryDM, CmdLocal and CmdQuery and disables them in that order;
/// gone, it gives each its noted state back in the same order. Since CmdRef is among them the system is not
/// idle meanwhile, and CmdTestSpeed with the menu items follows.
class BusyGate
{
public:
    explicit BusyGate(PanelView& panel);
    ~BusyGate();

    BusyGate(const BusyGate&) = delete;
    BusyGate& operator=(const BusyGate&) = delete;

private:
    PanelView& m_panel;
    std::array<bool, 8> m_enabled;
};

} // namespace zelvora
