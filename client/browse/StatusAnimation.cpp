// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The busy animation of the status panel, and the icon beside a result text.
#include "StatusAnimation.h"

#include "BrowseState.h"
#include "IPListView.h"
#include "StatusTexts.h"

namespace zelvora {

namespace {
constexpr int kFirstFrameMs = 220;
constexpr int kFrameMs = 110;
constexpr qint16 kFrames = 4;
} // namespace

StatusAnimation::StatusAnimation(BrowseState& state, StatusView& status, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_status(status)
{
    m_timer3.setInterval(kFrameMs);
    connect(&m_timer3, &QTimer::timeout, this, &StatusAnimation::tick);
}

void StatusAnimation::tick()
{
    const StatusText::Class textClass = StatusText::classOf(m_status.statusText());
    if (textClass == StatusText::Class::Busy) {
        m_state.nAnimFrame = m_state.nAnimFrame % kFrames + 1;
        m_status.setStatusIcon(BusyIcon + m_state.nAnimFrame - 1);
        // The upright hourglass stays up twice as long, so the turn pauses between rounds.
        m_timer3.setInterval(m_state.nAnimFrame == 1 ? kFirstFrameMs : kFrameMs);
        return;
    }
    m_state.nAnimFrame = 0;
    // Only busy ticks change the interval; an idle tick keeps the last one.
    if (textClass == StatusText::Class::Failure && m_status.statusIcon() != FailureIcon)
        m_status.setStatusIcon(FailureIcon);
    else if (textClass == StatusText::Class::Success && m_status.statusIcon() != SuccessIcon)
        m_status.setStatusIcon(SuccessIcon);
}

} // namespace zelvora
