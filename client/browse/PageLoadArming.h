// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Arming the load cycle, for those who only start page loads.
#pragma once

namespace zelvora {

/// Arms the load cycle: the next page load runs on the tick of Timer1.
class PageLoadArming
{
public:
    virtual ~PageLoadArming() = default;

    virtual void armTimer1() = 0;
};

} // namespace zelvora
