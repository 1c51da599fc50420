// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The help menu's commands: the web site, the feedback board, the feedback mail and the about box.
#include "HelpCommands.h"

#include "BrowseView.h"
#include "Commands.h"
#include "HttpRequests.h"
#include "MessageBox.h"
#include "ProgramVersion.h"
#include "Shell.h"

#include <utility>

namespace zelvora {

namespace {

// The server answers its health question at once, or not at all.
constexpr std::chrono::seconds kServerDataTimeout {10};

} // namespace

HelpCommands::HelpCommands(Endpoints endpoints, const TitleView& title, Services services)
    : m_endpoints(std::move(endpoints))
    , m_title(title)
    , m_services(services)
    , m_self(std::make_shared<HelpCommands*>(this))
{
}

void HelpCommands::fill(CommandTable& commands)
{
    commands.set(Command::Homepage, [this] { openHomepage(); });
    commands.set(Command::FeedbackBoard, [this] { openFeedbackBoard(); });
    commands.set(Command::FeedbackMail, [this] { openFeedbackMail(); });
    commands.set(Command::About, [this] { showAbout(); });
}

void HelpCommands::openHomepage()
{
    m_services.shell.open(m_endpoints.homepage());
}

void HelpCommands::openFeedbackBoard()
{
    m_services.shell.open(m_endpoints.feedbackBoard());
}

void HelpCommands::openFeedbackMail()
{
    // The server names the mailbox its operator reads; the question asked when the window was shown is
    // waited for, so that a user quick to the menu does not write to the wrong one.
    if (m_asking) {
        m_mailWaiting = true;
        return;
    }
    const bool named = m_data && !m_data->feedbackMail.isEmpty();
    m_services.shell.open(
        feedbackMailAddress(programVersion(), named ? m_data->feedbackMail : feedbackMailbox()));
}

void HelpCommands::showAbout()
{
    // What is known now goes in; a question still on its way says so.
    const ServerDataState state = m_asking ? ServerDataState::Asking : m_state;
    m_services.messages.show(
        m_title.windowCaption(),
        aboutText(serverDataLine(state, m_data), m_data ? std::optional<qint64>(m_data->rows) : std::nullopt),
        MessageBox::Icon::Information);
    askServerData();
}

void HelpCommands::askServerData()
{
    if (m_asking)
        return;
    m_asking = true;
    const std::weak_ptr<HelpCommands*> self = m_self;
    m_services.requests.get(m_endpoints.health(), kServerDataTimeout, [self](std::optional<QByteArray> body) {
        const std::shared_ptr<HelpCommands*> alive = self.lock();
        if (!alive)
            return;
        HelpCommands& help = **alive;
        help.m_asking = false;
        std::optional<ServerData> data = body ? readServerData(*body) : std::nullopt;
        if (data) {
            help.m_data = std::move(data);
            help.m_state = ServerDataState::Known;
        } else if (!help.m_data) {
            help.m_state = ServerDataState::Unavailable;
        }
        if (std::exchange(help.m_mailWaiting, false))
            help.openFeedbackMail();
    });
}

} // namespace zelvora
