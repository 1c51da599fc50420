// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Locks the command buttons while a lookup or the speed test waits for the server.
#include "BusyGate.h"

#include "IPListView.h"

namespace zelvora {

namespace {
constexpr Button kGated[] = {Button::CmdGo,      Button::CmdPrev,    Button::CmdNext,  Button::CmdRef,
                             Button::CmdBrowser, Button::CmdQueryDM, Button::CmdLocal, Button::CmdQuery};
static_assert(std::size(kGated) == 8);
} // namespace

BusyGate::BusyGate(PanelView& panel)
    : m_panel(panel)
{
    for (std::size_t i = 0; i < std::size(kGated); ++i)
        m_enabled[i] = m_panel.isButtonEnabled(kGated[i]);
    for (Button button : kGated)
        m_panel.setButtonEnabled(button, false);
}

BusyGate::~BusyGate()
{
    for (std::size_t i = 0; i < std::size(kGated); ++i)
        m_panel.setButtonEnabled(kGated[i], m_enabled[i]);
}

} // namespace zelvora
