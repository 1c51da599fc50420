// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The clipboard service.
#pragma once

#include <QString>

namespace zelvora {

/// The system clipboard, for plain text.
class Clipboard
{
public:
    virtual ~Clipboard() = default;

    /// Replaces whatever the clipboard holds with @p text.
    virtual void setText(const QString& text) = 0;
};

} // namespace zelvora
