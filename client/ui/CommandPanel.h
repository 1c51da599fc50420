// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Frame1, the command panel of the main window.
#pragma once

#include "IPListView.h"

#include <QObject>

#include <array>
#include <vector>

class QComboBox;
class QCursor;
class QLabel;
class QPushButton;
class QWidget;

namespace zelvora {

class ColorArea;
class PageItemsModel;
class Twips;
struct CaptionSet;
struct Theme;

/// The command panel: the captions Label2(0) to Label2(3), the value labels lbl_IDC and lbl_PC, the rows per
/// page Combo2 and the page selector Combo3, the nine command buttons and the link label Lbl_link, each in
/// its place in twips.
class CommandPanel final : public QObject, public PanelView
{
    Q_OBJECT

public:
    explicit CommandPanel(QWidget* parent);

    ColorArea* frame() const { return m_frame1; }
    QPushButton* button(Button button) const { return m_buttons[std::size_t(button)]; }
    /// The panel's controls in the order the Tab key visits them after the list.
    std::vector<QWidget*> focusOrder() const;

    /// Puts every control in its place; again whenever the font or the captions change.
    void layOut(const Twips& twips);
    void applyCaptions(const CaptionSet& set);
    void paint(const Theme& theme);
    void giveHandCursorToLink(const QCursor& cursor);

    void setCaption(Label label, const QString& text) override;
    QString caption(Label label) const override;
    void clearItems(Combo combo) override;
    void addItems(Combo combo, const QStringList& texts) override;
    void addPageNumbers(qint32 first, qint32 last) override;
    QStringList items(Combo combo) const override;
    int count(Combo combo) const override;
    void setCurrentIndex(Combo combo, int index) override;
    int currentIndex(Combo combo) const override;
    QString currentText(Combo combo) const override;
    void setButtonEnabled(Button button, bool enabled) override;
    bool isButtonEnabled(Button button) const override;
    QString buttonCaption(Button button) const override;

signals:
    /// A command button was clicked; @p item is its name ("CmdNext" ...).
    void buttonClicked(const QString& item);
    /// The user picked @p item in Combo2.
    void pageLineActivated(const QString& item);
    void linkClicked();
    /// A button's own enabled flag changed.
    void buttonEnabledChanged(Button button);

private:
    QLabel* label(Label label) const;
    QComboBox* combo(Combo combo) const;
    void placeAutoSizeLabel(const Twips& twips, QLabel* label, qreal left, qreal top, qreal height);

    ColorArea* m_frame1;
    std::array<QLabel*, 4> m_label2 {};
    QLabel* m_idc = nullptr;
    QLabel* m_pc = nullptr;
    QLabel* m_link = nullptr;
    QComboBox* m_combo2 = nullptr;
    QComboBox* m_combo3 = nullptr;
    PageItemsModel* m_pages = nullptr;
    std::array<QPushButton*, 9> m_buttons {};
};

} // namespace zelvora
