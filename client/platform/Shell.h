// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The desktop shell: addresses opened with the user's browser or mail program.
#pragma once

#include <QString>

namespace zelvora {

/// Hands addresses to the desktop, which opens each with the program the user has for it.
class Shell
{
public:
    virtual ~Shell() = default;

    /// Opens @p address (a web address or a "mailto:" address, written as text) without waiting for it. A
    /// failure, such as no program for the address, is not reported.
    virtual void open(const QString& address) = 0;
};

} // namespace zelvora
