// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// MessageBox over QMessageBox.
#include "QtMessageBox.h"

#include <QMessageBox>

namespace zelvora {

QtMessageBox::QtMessageBox(QWidget* parent)
    : m_parent(parent)
{
}

void QtMessageBox::setParentWindow(QWidget* parent)
{
    m_parent = parent;
}

void QtMessageBox::show(const QString& title, const QString& text, Icon icon)
{
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
                    QMessageBox::Ok, m_parent);
    box.exec();
}

} // namespace zelvora
