// Zelvora2007 - IPv4 allocation browser
// The reference of the start-up benchmark: a bare Qt window of the main window's smallest size, which says
// "shown" once it is on screen.
#include "ShownSignal.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(709, 540);
    zelvora::bench::ShownSignal shown(&window);
    window.show();
    return app.exec();
}
