// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The input box service: a modal single-line prompt.
#pragma once

#include <QString>

namespace zelvora {

/// A modal single-line input box with OK and Cancel.
class InputBox
{
public:
    virtual ~InputBox() = default;

    /// Offers @p text for editing and returns what the user confirmed; Cancel gives an empty text.
    virtual QString ask(const QString& title, const QString& prompt, const QString& text) = 0;
};

} // namespace zelvora
