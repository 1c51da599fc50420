// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Clock over the system's monotonic clock.
#pragma once

#include "Clock.h"

#include <QElapsedTimer>

namespace zelvora {

/// Seconds since the clock was made, from the system's monotonic clock.
class QtClock final : public Clock
{
public:
    QtClock() { m_timer.start(); }

    double seconds() override { return double(m_timer.nsecsElapsed()) / 1e9; }

private:
    QElapsedTimer m_timer;
};

} // namespace zelvora
