// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The main window over scripted platform services, and the table replies the tests script.
#pragma once

#include "AddressListPart.h"
#include "CommandPanel.h"
#include "Fakes.h"
#include "LoadCycle.h"
#include "MenuTree.h"
#include "QtClipboard.h"
#include "QtFileSystem.h"
#include "Session.h"
#include "StatusBarPart.h"
#include "TenPageTable.h"
#include "WindowPlacement.h"

#include <QDir>
#include <QTemporaryDir>

namespace zelvora::testing {

/// The main window with the state and controllers that run it (a Session), whose transfers go to
/// @p transfer, whose other requests go to @p realRequests when it is given, whose boxes, dialogs, shell,
/// settings and, without @p realRequests, other requests are scripted and whose files and clipboard are
/// real. Unless
/// @p asMade, its page controls stand as start-up leaves them with an empty store: 50 rows per page and page
/// 1 to load, with nothing armed yet.
struct WindowScene
{
    explicit WindowScene(HttpTransfer& transfer,
                         const QString& serverRoot = QStringLiteral("http://127.0.0.1:1"),
                         bool asMade = false, HttpRequests* realRequests = nullptr)
        : client {Endpoints(serverRoot), transfer, transfer, transfer,
                  ReplySpool(files, folder.path() + QDir::separator())}
        , answering(realRequests ? *realRequests : requests)
    {
        messages.watch(status);
        if (asMade)
            return;
        panel.setCurrentIndex(Combo::Combo2, 0);
        panel.addItems(Combo::Combo3, {QStringLiteral("1")});
        panel.setCurrentIndex(Combo::Combo3, 0);
        state.nPageNum = 1;
        state.nPageLine = 50;
    }

    /// Lets an armed Timer1 tick and waits for its load cycle to end. False when nothing was armed.
    bool settle() { return settleLoadCycle(controller); }

    QTemporaryDir folder;
    QtFileSystem files;
    QueryClient client;
    FakeMessageBox messages;
    FakeInputBox input;
    MemorySettings settings;
    FakeProgramExit exit;
    FakeClock clock;
    FakeSaveDialog saveDialog;
    QtClipboard clipboard;
    FakeShell shell;
    FakeHttpRequests requests;
    FakeBulkDialog bulkDialog;
    FakeProgress progress;
    HttpRequests& answering; ///< requests, or the real ones the scene was given
    Session session {{{client, messages, input, settings},
                      exit,
                      clock,
                      saveDialog,
                      clipboard,
                      files,
                      shell,
                      answering,
                      bulkDialog,
                      progress}};
    FrmIPList& window = session.window();
    AddressListPart& rows = window.rows();
    CommandPanel& panel = window.panel();
    StatusBarPart& status = window.status();
    MenuTree& menus = window.menus();
    WindowPlacement& placement = window.placement();
    BrowseState& state = session.state();
    BrowseController& controller = session.controller();
};

} // namespace zelvora::testing
