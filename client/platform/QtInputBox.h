// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// InputBox over QInputDialog.
#pragma once

#include "InputBox.h"

#include <QPointer>

class QWidget;

namespace zelvora {

/// InputBox over QInputDialog, modal to its parent window.
class QtInputBox final : public InputBox
{
public:
    explicit QtInputBox(QWidget* parent);

    /// The window the boxes are modal to, for a window made after the service.
    void setParentWindow(QWidget* parent);

    QString ask(const QString& title, const QString& prompt, const QString& text) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace zelvora
