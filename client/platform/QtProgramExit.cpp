// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// ProgramExit over the application's event loop.
#include "QtProgramExit.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace zelvora {

void QtProgramExit::exitNow()
{
    if (QThread::currentThread()->loopLevel() > 1) {
        // The settings are on disk already (every write is flushed) and a waiting transfer has written no
        // spool file yet, so nothing is lost by not unwinding.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    QCoreApplication::exit(0);
}

} // namespace zelvora
