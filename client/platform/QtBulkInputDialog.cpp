// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// BulkInputDialog over a QDialog with a QPlainTextEdit.
#include "QtBulkInputDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

// m_parent is a QPointer, so a parent window destroyed before ask() leaves it null and the dialog
// then opens as a window of its own.
QtBulkInputDialog::QtBulkInputDialog(QWidget* parent)
    : m_parent(parent)
{
}

void QtBulkInputDialog::setParentWindow(QWidget* parent)
{
    m_parent = parent;
}

// Gives nullopt only when the dialog is cancelled or closed; OK returns the field's text as it
// stands, which may be empty.
std::optional<QString> QtBulkInputDialog::ask(const Request& request)
{
    QDialog dialog(m_parent);
    dialog.setWindowTitle(request.title);
    dialog.resize(480, 400);

    auto* prompt = new QLabel(request.prompt, &dialog);
    auto* lines = new QPlainTextEdit(&dialog);
    lines->setObjectName(u"lines"_s);
    // Addresses read best in a fixed font, and a long line is one address, not two.
    lines->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lines->setLineWrapMode(QPlainTextEdit::NoWrap);
    lines->setPlainText(request.text);
    // Selecting the offered text lets the first keystroke replace it as a whole.
    lines->selectAll();
    prompt->setBuddy(lines);
    auto* open = new QPushButton(request.openCaption, &dialog);
    open->setObjectName(u"openFile"_s);
    // Without auto-default, taking focus does not make this button the dialog's default in place
    // of OK.
    open->setAutoDefault(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // Captures request and lines by reference; it can only run inside dialog.exec() below, while
    // this call and its locals are still alive.
    QObject::connect(open, &QPushButton::clicked, &dialog, [&] {
        QFileDialog files(&dialog, request.openTitle);
        files.setAcceptMode(QFileDialog::AcceptOpen);
        files.setFileMode(QFileDialog::ExistingFile);
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        files.setDirectory(QDir(documents).exists() ? documents : QDir::homePath());
        // Filters are separated by ";;", so "Text (*.txt);;All (*)" gives two filters; empty
        // pieces are dropped.
        files.setNameFilters(request.fileTypes.split(u";;"_s, Qt::SkipEmptyParts));
        if (files.exec() != QDialog::Accepted || files.selectedFiles().isEmpty())
            return;
        // request.load reads the chosen file; if it yields no text, its problem is shown and the
        // field keeps what it had.
        const Loaded loaded = request.load(files.selectedFiles().first());
        if (!loaded.text) {
            QMessageBox::warning(&dialog, request.title, loaded.problem);
            return;
        }
        // The loaded text replaces the field's whole content rather than being added to it.
        lines->setPlainText(*loaded.text);
        lines->setFocus();
    });

    auto* row = new QHBoxLayout;
    row->addWidget(open);
    row->addStretch();
    row->addWidget(buttons);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(prompt);
    // Stretch factor 1 gives the text field all the extra height when the dialog is resized.
    layout->addWidget(lines, 1);
    layout->addLayout(row);
    lines->setFocus();

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return lines->toPlainText();
}

} // namespace zelvora
