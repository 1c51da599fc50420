// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// SBar1, the status bar of the main window.
#pragma once

#include "IPListView.h"

#include <QCursor>
#include <QObject>
#include <QPixmap>

#include <array>
#include <optional>

namespace zelvora {

class StatusBar;

/// The status bar: its one panel with a text and one of the six held pictures Img1(0) to Img1(5) beside it,
/// the hand cursor it shows over the data-source text, and its clicks.
class StatusBarPart final : public QObject, public StatusView
{
    Q_OBJECT

public:
    explicit StatusBarPart(QWidget* parent);

    StatusBar* widget() const { return m_sbar; }
    /// The hand cursor `mi`, which the link label shows too.
    const QCursor& handCursor() const { return m_mi; }
    /// Start-up gives the bar the hand cursor; it shows while the pointer is StatusPointer::Custom.
    void giveHandCursor();

    void showStatus(const QString& text, int icon) override;
    QString statusText() const override;
    void setStatusIcon(int icon) override;
    int statusIcon() const override;
    StatusPointer statusPointer() const override;
    void setStatusPointer(StatusPointer pointer) override;

signals:
    void clicked();

private:
    StatusBar* m_sbar;
    std::array<QPixmap, 6> m_icons; // made once: the panel shows these very ones
    QPixmap m_shownPicture; // the one of them beside the text
    QCursor m_mi;
    std::optional<QCursor> m_cursor; // given by start-up
    StatusPointer m_pointer = StatusPointer::Default;
};

} // namespace zelvora
