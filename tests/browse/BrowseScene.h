// Zelvora2007 - IPv4 allocation browser
// The browsing controller over the real window, with scripted platform services.
#pragma once

#include "BrowseController.h"
#include "Fakes.h"
#include "PlainWindow.h"
#include "QtFileSystem.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

namespace zelvora::testing {

/// A window with 50 rows per page and page 1 to load, as at start, whose controller asks @p transfer.
struct BrowseScene
{
    explicit BrowseScene(HttpTransfer& transfer,
                         const QString& serverRoot = QStringLiteral("http://127.0.0.1:1"))
        : client {Endpoints(serverRoot), transfer, transfer, transfer,
                  ReplySpool(files, folder.path() + QDir::separator())}
    {
        window.setCurrentIndex(Combo::Combo2, 0);
        window.addItems(Combo::Combo3, {QStringLiteral("1")});
        window.setCurrentIndex(Combo::Combo3, 0);
        state.nPageNum = 1;
        state.nPageLine = 50;
        window.connectTo(controller);
    }

    /// Lets an armed Timer1 tick and waits for its load cycle to end. False when nothing was armed.
    bool settle()
    {
        if (!controller.Timer1().isActive())
            return false;
        QEventLoop loop;
        QObject::connect(&controller, &BrowseController::loadCycleFinished, &loop, &QEventLoop::quit);
        loop.exec();
        return true;
    }

    QTemporaryDir folder;
    QtFileSystem files;
    QueryClient client;
    PlainWindow window;
    FakeMessageBox messages {window};
    FakeInputBox input;
    MemorySettings settings;
    BrowseState state;
    BrowseController controller {state, window, {client, messages, input, settings}};
};

} // namespace zelvora::testing
