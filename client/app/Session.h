// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The main window with the state and the controllers that run it.
#pragma once

#include "AddressLookup.h"
#include "BrowseController.h"
#include "BrowseState.h"
#include "BulkLookupCommand.h"
#include "ClipboardCommands.h"
#include "CommandAvailability.h"
#include "Commands.h"
#include "ExportCommand.h"
#include "FrmIPList.h"
#include "HelpCommands.h"
#include "SpeedTestCommand.h"
#include "StatusAnimation.h"

namespace zelvora {

class Clipboard;
class Clock;
class FileSystem;
class HttpRequests;
class ProgramExit;
class Shell;

/// One run of the main window: the browsing state, the command table with the handlers of every part of the
/// program, the page-load controller (Timer1), command availability (Timer2) and the status animation
/// (Timer3), the lookups (one address or many), the speed test, export and copy and the help menu, wired to
/// the window, over the platform services it is given. The program makes one over the real services; tests
/// make theirs over fakes.
class Session
{
public:
    struct Services : BrowseController::Services
    {
        ProgramExit& exit;
        Clock& clock;
        SaveDialog& saveDialog;
        Clipboard& clipboard;
        FileSystem& files;
        Shell& shell;
        HttpRequests& requests;
        BulkInputDialog& bulkDialog;
        Progress& progress;
    };

    explicit Session(Services services);

    FrmIPList& window() { return m_window; }
    BrowseState& state() { return m_state; }
    CommandTable& commands() { return m_commands; }
    BrowseController& controller() { return m_controller; }
    CommandAvailability& availability() { return m_availability; }
    StatusAnimation& animation() { return m_animation; }
    AddressLookup& lookup() { return m_lookup; }
    BulkLookupCommand& bulkLookup() { return m_bulkLookup; }
    SpeedTestCommand& speedTest() { return m_speedTest; }
    ExportCommand& exporter() { return m_export; }
    ClipboardCommands& clipboard() { return m_clipboard; }
    HelpCommands& help() { return m_help; }
    /// The window as start-up and shutdown see it.
    MainWindowView startupView();

    /// The load event: builds the window from the settings and arms the first page load. Call once, before
    /// the window is shown.
    void load();
    /// Writes what closing the window writes, without closing it: the session is ending and the program may
    /// not get to close its window.
    void commitSettings();

private:
    void close();

    Services m_services;
    BrowseState m_state;
    CommandTable m_commands;
    FrmIPList m_window;
    BrowseController m_controller;
    CommandAvailability m_availability;
    StatusAnimation m_animation;
    AddressLookup m_lookup;
    BulkLookupCommand m_bulkLookup;
    SpeedTestCommand m_speedTest;
    ExportCommand m_export;
    ClipboardCommands m_clipboard;
    HelpCommands m_help;
};

} // namespace zelvora
