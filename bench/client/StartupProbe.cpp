// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT
// The zelvora program as it starts, saying "shown" once the first page of its address list is on screen, for
// the start-up benchmark to time.
#include "AddressListPart.h"
#include "Program.h"
#include "ShownSignal.h"

#include <QAbstractItemView>
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace zelvora;

int main(int argc, char* argv[])
{
    // As main() of the program does.
    FontConfigWarmUp fonts;
    QApplication app(argc, argv);
    setUpApplication();
    fonts.wait();
    Program program;

    FrmIPList& window = program.window();
    auto* list = window.findChild<QAbstractItemView*>(QStringLiteral("List1"));
    std::unique_ptr<bench::ShownSignal> shown;
    QObject::connect(&program.session().controller(), &BrowseController::loadCycleFinished, [&](bool loaded) {
        if (!loaded || window.rows().rowCount() != 50) {
            std::fputs("failed\n", stdout);
            std::fflush(stdout);
            std::_Exit(1);
        }
        // The rows are on screen with the list's next paint.
        shown = std::make_unique<bench::ShownSignal>(list->viewport());
        list->viewport()->update();
    });
    program.start();
    return app.exec();
}
