// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// Waiting for the page-load controller in tests.
#pragma once

#include "BrowseController.h"

#include <QEventLoop>

namespace zelvora::testing {

/// Lets an armed Timer1 tick and waits for its load cycle to end. False when nothing was armed.
inline bool settleLoadCycle(BrowseController& controller)
{
    if (!controller.Timer1().isActive())
        return false;
    QEventLoop loop;
    QObject::connect(&controller, &BrowseController::loadCycleFinished, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
}

} // namespace zelvora::testing
