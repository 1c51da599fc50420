// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT
// How the start-up benchmark's programs say that their window is on screen.
#pragma once

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace zelvora::bench {

/// Once the widget it watches has painted, writes "shown" to standard output and ends the process on the
/// spot: what would run after that is not timed.
class ShownSignal : public QObject
{
public:
    explicit ShownSignal(QWidget* widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint) {
            QTimer::singleShot(0, [] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    QWidget* m_widget;
};

} // namespace zelvora::bench
