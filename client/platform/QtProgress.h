// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Progress over QProgressDialog.
#pragma once

#include "Progress.h"

#include <QPointer>

class QProgressDialog;
class QWidget;

namespace zelvora {

/// Progress over a QProgressDialog, modal to its parent window, shown after half a second of work.
class QtProgress final : public Progress
{
public:
    explicit QtProgress(QWidget* parent);
    ~QtProgress() override;
    QtProgress(const QtProgress&) = delete;
    QtProgress& operator=(const QtProgress&) = delete;

    /// The window the bar is modal to, for a window made after the service.
    void setParentWindow(QWidget* parent);

    void start(const QString& title, const QString& text, int maximum,
               std::function<void()> cancelled) override;
    void advance(int value, const QString& text) override;
    void finish() override;

private:
    QPointer<QWidget> m_parent;
    QPointer<QProgressDialog> m_dialog; ///< a child of the window, which may go first
};

} // namespace zelvora
