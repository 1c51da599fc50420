// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The program exit service: ends the run once the window has been unloaded.
#pragma once

namespace zelvora {

/// Ends the program. The window calls it last when it unloads, after its settings are written.
class ProgramExit
{
public:
    virtual ~ProgramExit() = default;

    /// Ends the run at once: no further event is handled, and a command that waits for a network reply is
    /// abandoned rather than finished.
    virtual void exitNow() = 0;
};

} // namespace zelvora
