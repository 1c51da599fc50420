// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Progress over QProgressDialog.
#include "QtProgress.h"

#include <QProgressDialog>

namespace zelvora {

QtProgress::QtProgress(QWidget* parent)
    : m_parent(parent)
{
}

QtProgress::~QtProgress()
{
    delete m_dialog;
}

void QtProgress::setParentWindow(QWidget* parent)
{
    m_parent = parent;
}

void QtProgress::start(const QString& title, const QString& text, int maximum,
                       std::function<void()> cancelled)
{
    finish();
    // Made without a label, the dialog has its Cancel button in the language the standard dialogs speak.
    m_dialog = new QProgressDialog(m_parent);
    m_dialog->setWindowTitle(title);
    m_dialog->setLabelText(text);
    m_dialog->setRange(0, maximum);
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setMinimumDuration(500);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setValue(0);
    QObject::connect(m_dialog, &QProgressDialog::canceled, m_dialog,
                     [cancelled = std::move(cancelled)] { cancelled(); });
}

void QtProgress::advance(int value, const QString& text)
{
    if (!m_dialog)
        return;
    m_dialog->setLabelText(text);
    m_dialog->setValue(value);
}

void QtProgress::finish()
{
    if (!m_dialog)
        return;
    m_dialog->disconnect();
    // Hidden for good: a modal box that follows keeps the dialog alive until its own loop ends, and the
    // dialog's timer would show it again over the box.
    m_dialog->cancel();
    // A cancel that is being handled may still be on the stack of the dialog's own signal.
    m_dialog->deleteLater();
    m_dialog = nullptr;
}

} // namespace zelvora
