// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The clock the speed test times its download with.
#pragma once

namespace zelvora {

/// Seconds with a fractional part, from a fixed start. The clock never goes back, and does not wrap at
/// midnight as a clock of the time of day would.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual double seconds() = 0;
};

} // namespace zelvora
