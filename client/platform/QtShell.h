// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Shell over QDesktopServices.
#pragma once

#include "Shell.h"

namespace zelvora {

/// Shell over QDesktopServices::openUrl(). Needs a QGuiApplication.
class QtShell final : public Shell
{
public:
    void open(const QString& address) override;
};

} // namespace zelvora
