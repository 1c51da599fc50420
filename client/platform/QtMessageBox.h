// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// MessageBox over QMessageBox.
#pragma once

#include "MessageBox.h"

#include <QPointer>

class QWidget;

namespace zelvora {

/// MessageBox over QMessageBox, modal to its parent window.
class QtMessageBox final : public MessageBox
{
public:
    explicit QtMessageBox(QWidget* parent);

    /// The window the boxes are modal to, for a window made after the service.
    void setParentWindow(QWidget* parent);

    void show(const QString& title, const QString& text, Icon icon) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace zelvora
