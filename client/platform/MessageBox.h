// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The message box service: a modal box with one OK button.
#pragma once

#include <QString>

namespace zelvora {

/// A modal message box with a single OK button. show() returns when the user has closed it; the window's
/// timers keep running meanwhile.
class MessageBox
{
public:
    enum class Icon
    {
        Information,
        Warning
    };

    virtual ~MessageBox() = default;
    virtual void show(const QString& title, const QString& text, Icon icon) = 0;
};

} // namespace zelvora
