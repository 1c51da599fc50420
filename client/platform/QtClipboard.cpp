// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Clipboard over QClipboard.
#include "QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zelvora {

void QtClipboard::setText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace zelvora
