// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The help menu's commands: the web site, the feedback board, the feedback mail and the about box.
#pragma once

#include "Endpoints.h"
#include "HelpTexts.h"

#include <memory>

namespace zelvora {

class CommandTable;
class HttpRequests;
class MessageBox;
class Shell;
class TitleView;

/// The commands of the help menu, of the link label Lbl_link and of a click on the status bar. The web site,
/// the feedback board and the mail are handed to the desktop and not waited for (the mail, to the mailbox
/// the server names, waits only for a question about it already on its way); the about box shows at once,
/// with what the server last said of its data.
class HelpCommands
{
public:
    struct Services
    {
        Shell& shell;
        MessageBox& messages;
        HttpRequests& requests;
    };

    HelpCommands(Endpoints endpoints, const TitleView& title, Services services);
    HelpCommands(const HelpCommands&) = delete;
    HelpCommands& operator=(const HelpCommands&) = delete;

    /// Gives the four help commands their handlers.
    void fill(CommandTable& commands);

    void openHomepage();
    void openFeedbackBoard();
    void openFeedbackMail();
    /// Shows the about box, then asks the server again, so that the next box shows fresh data.
    void showAbout();

    /// Asks the server for its data version, unless a question is on its way.
    void askServerData();
    ServerDataState serverDataState() const { return m_state; }

private:
    Endpoints m_endpoints;
    const TitleView& m_title;
    Services m_services;
    ServerDataState m_state = ServerDataState::Unavailable;
    std::optional<ServerData> m_data;
    bool m_asking = false;
    bool m_mailWaiting = false; ///< the feedback mail opens when the question on its way is answered
    std::shared_ptr<HelpCommands*> m_self; ///< lets an answer that comes too late find nobody
};

} // namespace zelvora
