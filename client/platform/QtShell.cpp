// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Shell over QDesktopServices.
#include "QtShell.h"

#include <QDesktopServices>
#include <QUrl>

namespace zelvora {

void QtShell::open(const QString& address)
{
    // The text as the user would type it: blanks and Chinese characters are encoded for the desktop here.
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

} // namespace zelvora
