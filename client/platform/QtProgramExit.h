// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// ProgramExit over the application's event loop.
#pragma once

#include "ProgramExit.h"

namespace zelvora {

/// Leaves the application's event loop, so that main() returns and everything is torn down in order. When a
/// command is waiting in a nested event loop (a transfer or a message box), that command would run on once
/// the main loop is told to stop; the process ends on the spot instead.
class QtProgramExit final : public ProgramExit
{
public:
    void exitNow() override;
};

} // namespace zelvora
