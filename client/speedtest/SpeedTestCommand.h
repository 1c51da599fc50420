// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The speed-test command.
#pragma once

namespace zelvora {

class Clock;
class CommandTable;
class MessageBox;
class PanelView;
class StatusView;
struct QueryClient;

/// The command of CmdTestSpeed and its menu item: times one download of the server's speed-test file with
/// the command buttons locked, and shows the rate as a bit rate and a byte rate in a message box and, once it
/// is closed, in the status panel.
class SpeedTestCommand
{
public:
    struct Services
    {
        QueryClient& query;
        MessageBox& messages;
        Clock& clock;
    };

    SpeedTestCommand(PanelView& panel, StatusView& status, Services services);

    /// Gives the speed-test command its handler.
    void fill(CommandTable& commands);

    void testSpeed();

private:
    PanelView& m_panel;
    StatusView& m_status;
    Services m_services;
};

} // namespace zelvora
