// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The busy animation of the status panel, and the icon beside a result text.
#pragma once

#include <QObject>
#include <QTimer>

namespace zelvora {

class StatusView;
struct BrowseState;

/// Timer3 of the main window. While a busy text is up it turns the hourglass: the upright frame for 220 ms,
/// the three turned ones for 110 ms each. Beside a result text it puts back the icon of the text's class if
/// another picture is shown. It writes nAnimFrame and never a text.
class StatusAnimation : public QObject
{
    Q_OBJECT

public:
    StatusAnimation(BrowseState& state, StatusView& status, QObject* parent = nullptr);

    QTimer& Timer3() { return m_timer3; }

    /// One tick of Timer3.
    void tick();

private:
    BrowseState& m_state;
    StatusView& m_status;
    QTimer m_timer3;
};

} // namespace zelvora
