// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Clipboard over QClipboard.
#pragma once

#include "Clipboard.h"

namespace zelvora {

/// Clipboard over the application's QClipboard. Needs a QGuiApplication.
class QtClipboard final : public Clipboard
{
public:
    void setText(const QString& text) override;
};

} // namespace zelvora
