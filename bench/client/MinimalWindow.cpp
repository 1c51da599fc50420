// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT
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
