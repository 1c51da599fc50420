// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The main window with the state and the controllers that run it.
#include "Session.h"

#include "AddressListPart.h"
#include "CommandPanel.h"
#include "MenuTree.h"
#include "ProgramExit.h"
#include "Startup.h"
#include "StatusBarPart.h"
#include "WindowPlacement.h"

namespace zelvora {

Session::Session(Services services)
    : m_services(services)
    , m_window(m_commands)
    , m_controller(m_state, {m_window.rows(), m_window.panel(), m_window.status(), m_window}, services)
    , m_availability(m_window.rows(), m_window.panel(), m_window.status(), m_window.menus())
    , m_animation(m_state, m_window.status())
    , m_lookup(m_state, m_window.panel(), m_window.status(),
               {services.query, services.messages, services.input})
    , m_bulkLookup(
          services.query.endpoints, m_window.rows(), m_window.panel(), m_window.status(), m_window,
          {services.requests, services.bulkDialog, services.progress, services.messages, services.files})
    , m_speedTest(m_window.panel(), m_window.status(), {services.query, services.messages, services.clock})
    , m_export(m_window.rows(), m_window,
               {services.saveDialog, services.messages, services.files, services.settings})
    , m_clipboard(m_window.rows(), services.clipboard)
    , m_help(services.query.endpoints, m_window, {services.shell, services.messages, services.requests})
{
    m_controller.fill(m_commands);
    m_lookup.fill(m_commands);
    m_bulkLookup.fill(m_commands);
    m_speedTest.fill(m_commands);
    m_export.fill(m_commands);
    m_clipboard.fill(m_commands);
    m_help.fill(m_commands);

    CommandPanel& panel = m_window.panel();
    QObject::connect(&panel, &CommandPanel::buttonEnabledChanged, &m_availability,
                     &CommandAvailability::buttonChanged);
    QObject::connect(&panel, &CommandPanel::pageLineActivated, &m_controller,
                     &BrowseController::pickPageLine);
    QObject::connect(&m_window, &FrmIPList::themeChosen, &m_window,
                     [this](qint16 index) { chooseTheme(m_window, m_services.settings, index); });
    // The timers run from the first showing on; the first availability tick comes at once, so the window
    // never shows commands enabled that the state disables.
    QObject::connect(&m_window, &FrmIPList::firstShown, &m_window, [this] {
        m_availability.tick();
        m_availability.Timer2().start();
        m_animation.Timer3().start();
        // So that the about box has the server's data version to show from the first time on.
        m_help.askServerData();
    });
    QObject::connect(&m_window, &FrmIPList::closing, &m_window, [this] { close(); });
}

MainWindowView Session::startupView()
{
    return {m_window.panel(), m_window.placement(), m_window};
}

void Session::load()
{
    runStartup(startupView(), m_services.settings, m_state, m_controller);
}

void Session::commitSettings()
{
    runShutdown(startupView(), m_services.settings);
}

void Session::close()
{
    runShutdown(startupView(), m_services.settings);
    // No timer may start anything once the window is gone.
    m_controller.Timer1().stop();
    m_availability.Timer2().stop();
    m_animation.Timer3().stop();
    m_services.exit.exitNow();
}

} // namespace zelvora
