// Zelvora2007 - IPv4 allocation browser
// MessageBox over QMessageBox.
#include "qtmessagebox.h"

#include <QMessageBox>

namespace Zelvora {

QtMessageBox::QtMessageBox(QWidget* parent)
    : m_parent(parent)
{
}

void QtMessageBox::show(const QString& title, const QString& text, Icon icon)
{
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
                    QMessageBox::Ok, m_parent);
    box.exec();
}

} // namespace Zelvora
