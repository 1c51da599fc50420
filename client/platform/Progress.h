// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The progress service: a bar with a Cancel button for work that takes a while.
#pragma once

#include <QString>

#include <functional>

namespace zelvora {

/// A modal progress bar with a Cancel button. It shows only once the work has gone on for a moment, so
/// that short work never flashes it up; the caller goes on running while it shows.
class Progress
{
public:
    virtual ~Progress() = default;

    /// Starts a piece of work of @p maximum steps. @p cancelled runs once if the user cancels it.
    virtual void start(const QString& title, const QString& text, int maximum,
                       std::function<void()> cancelled)
        = 0;
    /// @p value steps of the work are done.
    virtual void advance(int value, const QString& text) = 0;
    /// The work is over; the bar goes away, and Cancel runs nothing any more.
    virtual void finish() = 0;
};

} // namespace zelvora
