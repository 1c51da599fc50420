// Zelvora2007 - IPv4 allocation browser
// A plain window over the browsing controller: the address list, the page panel and the status bar.
#pragma once

#include "BrowseView.h"

#include <QHash>
#include <QMainWindow>
#include <QPixmap>

#include <array>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeView;

namespace zelvora {
class BrowseController;
class IPListModel;
class PageItemsModel;
} // namespace zelvora

namespace zelvora {

/// The address list, the page panel with its buttons and a status bar, with real widgets that carry the
/// names of the controls (List1, Combo2, Combo3, lbl_IDC, lbl_PC, CmdGo ...). It implements BrowseView; its
/// buttons and Combo2 run the commands of a BrowseController.
class PlainWindow : public QMainWindow, public BrowseView
{
public:
    explicit PlainWindow(QWidget* parent = nullptr);

    using QMainWindow::isEnabled;
    using QMainWindow::setEnabled;

    void clearRows() override;
    void addRow(const IPListRow& row) override;
    int rowCount() const override;
    IPListRow row(int index) const override;
    void setCaption(Label label, const QString& text) override;
    QString caption(Label label) const override;
    void clearItems(Combo combo) override;
    void addItems(Combo combo, const QStringList& texts) override;
    QStringList items(Combo combo) const override;
    int count(Combo combo) const override;
    void setCurrentIndex(Combo combo, int index) override;
    int currentIndex(Combo combo) const override;
    void setEnabled(Button button, bool enabled) override;
    bool isEnabled(Button button) const override;
    void showStatus(const QString& text, int icon) override;
    QString statusText() const override;
    int statusIcon() const override;
    QString windowCaption() const override;
    QString buttonCaption(Button button) const override;

    /// Lets the buttons run the commands of @p controller, and Combo2 set its rows per page.
    void connectTo(BrowseController& controller);

private:
    QComboBox* combo(Combo combo) const;
    QLabel* label(Label label) const;

    QTreeView* m_list;
    IPListModel* m_rows;
    QComboBox* m_combo2;
    QComboBox* m_combo3;
    PageItemsModel* m_pages;
    QLabel* m_idc;
    QLabel* m_pc;
    QHash<Button, QPushButton*> m_buttons;
    QLabel* m_statusPicture;
    QLabel* m_statusText;
    std::array<QPixmap, 6> m_icons;
    int m_statusIcon = -1;
};

} // namespace zelvora
