// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// InputBox over QInputDialog.
#include "QtInputBox.h"

#include <QInputDialog>

namespace zelvora {

QtInputBox::QtInputBox(QWidget* parent)
    : m_parent(parent)
{
}

void QtInputBox::setParentWindow(QWidget* parent)
{
    m_parent = parent;
}

QString QtInputBox::ask(const QString& title, const QString& prompt, const QString& text)
{
    bool accepted = false;
    const QString answer = QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, text, &accepted);
    return accepted ? answer : QString();
}

} // namespace zelvora
