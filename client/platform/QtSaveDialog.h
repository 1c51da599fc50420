// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// SaveDialog over QFileDialog.
#pragma once

#include "SaveDialog.h"

#include <QPointer>

class QWidget;

namespace zelvora {

/// SaveDialog over QFileDialog, modal to its parent window.
class QtSaveDialog final : public SaveDialog
{
public:
    explicit QtSaveDialog(QWidget* parent);

    /// The window the dialog is modal to, for a window made after the service.
    void setParentWindow(QWidget* parent);

    std::optional<Choice> ask(const Request& request) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace zelvora
