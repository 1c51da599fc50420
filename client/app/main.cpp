// Zelvora2007 - IPv4 allocation browser
// The zelvora program: the browsing window over the query server.
#include "BrowseController.h"
#include "PlainWindow.h"
#include "QtFileSystem.h"
#include "QtHttpTransfer.h"
#include "QtInputBox.h"
#include "QtMessageBox.h"
#include "QtSettingsStore.h"

#include <QApplication>

using namespace zelvora;
using namespace Qt::Literals::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(u"Zelvora2007"_s);
    QApplication::setApplicationName(u"Zelvora2007"_s);

    QtSettingsStore settings;
    QtFileSystem files;
    QtHttpTransfer inet1, inet2, inet3;
    QueryClient query {Endpoints(readServerRoot(settings)), inet1, inet2, inet3,
                       ReplySpool(files, chooseSpoolFolder(files))};

    PlainWindow window;
    QtMessageBox messages(&window);
    QtInputBox input(&window);
    BrowseState state;
    BrowseController controller(state, window, {query, messages, input, settings});
    window.connectTo(controller);

    // First page: 50 rows per page, page 1 of the whole table.
    window.setCurrentIndex(Combo::Combo2, 0);
    window.addItems(Combo::Combo3, {u"1"_s});
    window.setCurrentIndex(Combo::Combo3, 0);
    state.nPageNum = 1;
    state.nPageLine = 50;

    window.show();
    controller.armTimer1();
    return app.exec();
}
