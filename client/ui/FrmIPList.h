// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The main window: the address list, the command panel, the status bar and the menus.
#pragma once

#include "MainWindowView.h"

#include <QMainWindow>

#include <memory>

namespace zelvora {

class AddressListPart;
class ColorArea;
class CommandPanel;
class CommandTable;
class MenuTree;
class StatusBarPart;
class Twips;
class WindowPlacement;
struct CaptionSet;
struct Theme;

/// The program's one window, composed of the parts a person sees: the address list, the command panel, the
/// status bar, the menus and the window's placement on the desktop. Every button, menu item and click runs
/// its command through the command table it is given; the state and the controllers that fill the table
/// belong to the program. Made with the design-time captions and colours.
class FrmIPList : public QMainWindow, public WindowView
{
    Q_OBJECT

public:
    explicit FrmIPList(const CommandTable& commands, QWidget* parent = nullptr);
    ~FrmIPList() override;

    AddressListPart& rows() { return *m_rows; }
    CommandPanel& panel() { return *m_panel; }
    StatusBarPart& status() { return *m_status; }
    MenuTree& menus() { return *m_menus; }
    WindowPlacement& placement() { return *m_placement; }

    QString windowCaption() const override;
    bool showsEnglishCaptions() const override { return m_english; }
    void giveHandCursorToStatusBar() override;
    void giveHandCursorToLink() override;
    void applyCaptionSet(CaptionLanguage language) override;
    void hideContextMenuFromMenuBar() override;
    void applyTheme(qint16 index) override;

signals:
    /// The window is shown for the first time.
    void firstShown();
    /// The user chose colour theme @p index in the menu.
    void themeChosen(qint16 index);
    /// The window is closing; it is gone when the handlers return.
    void closing();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runItem(const QString& item);
    void applyCaptions(const CaptionSet& set);
    void paintTheme(const Theme& theme);
    void layOutForm();
    Twips twips() const;

    const CommandTable& m_commands;
    ColorArea* m_form = nullptr;
    std::unique_ptr<AddressListPart> m_rows;
    CommandPanel* m_panel = nullptr;
    StatusBarPart* m_status = nullptr;
    MenuTree* m_menus = nullptr;
    std::unique_ptr<WindowPlacement> m_placement;
    bool m_shown = false;
    bool m_english = false;
};

} // namespace zelvora
