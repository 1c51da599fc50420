// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The program as it runs: its platform services, the query client and the main window.
#pragma once

#include "QtBulkInputDialog.h"
#include "QtClipboard.h"
#include "QtClock.h"
#include "QtFileSystem.h"
#include "QtHttpRequests.h"
#include "QtHttpTransfer.h"
#include "QtInputBox.h"
#include "QtMessageBox.h"
#include "QtProgramExit.h"
#include "QtProgress.h"
#include "QtSaveDialog.h"
#include "QtSettingsStore.h"
#include "QtShell.h"
#include "Session.h"

#include <QTranslator>

#include <thread>

namespace zelvora {

/// Everything the zelvora program is made of, in the order it is made. Needs a QApplication.
class Program
{
public:
    Program();

    FrmIPList& window() { return m_session.window(); }
    Session& session() { return m_session; }

    /// Runs the window's start-up and shows it; the first page loads once events are handled.
    void start();

private:
    QtSettingsStore m_settings;
    QtFileSystem m_files;
    QtHttpTransfer m_inet1, m_inet2, m_inet3;
    QueryClient m_query;
    QtMessageBox m_messages {nullptr};
    QtInputBox m_input {nullptr};
    QtSaveDialog m_saveDialog {nullptr};
    QtBulkInputDialog m_bulkDialog {nullptr};
    QtProgress m_progress {nullptr};
    QtClipboard m_clipboard;
    QtShell m_shell;
    QtHttpRequests m_requests;
    QtProgramExit m_exit;
    QtClock m_clock;
    QTranslator m_dialogTexts;
    Session m_session;
};

/// Gives the standard dialogs (message and input boxes, the save dialog, the bulk dialog's and the progress
/// bar's buttons) the language of the caption set that
/// @p language: Qt's own Chinese texts (确定, 取消 ...) for the Chinese set, its English ones
/// otherwise. @p translator must live as long as the application.
void installDialogLanguage(QTranslator& translator, CaptionLanguage language);

/// Sets the application's names, version and style, as the program runs with them.
void setUpApplication();

/// Reads the system's font configuration on a thread of its own, from before the QApplication is made until
/// wait(): setting up the application needs no fonts, and the window needs them from its first control on.
class FontConfigWarmUp
{
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();

    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

    void wait();

private:
    std::thread m_thread;
};

} // namespace zelvora
