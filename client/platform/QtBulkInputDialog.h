// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// BulkInputDialog over a QDialog with a QPlainTextEdit.
#pragma once

#include "BulkInputDialog.h"

#include <QPointer>

class QWidget;

namespace zelvora {

/// BulkInputDialog over a QDialog, modal to its parent window. Its text field is named "lines", its open
/// button "openFile".
class QtBulkInputDialog final : public BulkInputDialog
{
public:
    explicit QtBulkInputDialog(QWidget* parent);

    /// The window the dialog is modal to, for a window made after the service.
    void setParentWindow(QWidget* parent);

    std::optional<QString> ask(const Request& request) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace zelvora
