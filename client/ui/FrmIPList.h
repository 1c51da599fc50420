// Zelvora2007 - IPv4 allocation browser
// The main window: the address list, the command panel, the status bar and the menus.
#pragma once

#include "BrowseController.h"
#include "CommandAvailability.h"
#include "MainWindowView.h"
#include "StatusAnimation.h"

#include <QCursor>
#include <QHash>
#include <QMainWindow>
#include <QPixmap>

#include <array>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;

namespace zelvora {

class AddressList;
struct CaptionSet;
class ColorArea;
class IPListModel;
class PageItemsModel;
class ProgramExit;
class StatusBar;
struct Theme;
class Twips;

/// The program's one window. It holds the browsing state, the page-load controller (Timer1), command
/// availability (Timer2) and the status animation (Timer3); every button and menu item runs its command
/// through runItem(), so that items that do the same can never differ.
///
/// Made with the design-time captions and colours; load() runs the start-up sequence before it is first
/// shown. Closing it writes the settings back and ends the program.
class FrmIPList : public QMainWindow, public MainWindowView
{
    Q_OBJECT

public:
    /// The browsing controller's services, and the program's exit for when the window unloads.
    struct Services : BrowseController::Services
    {
        ProgramExit& exit;
    };

    explicit FrmIPList(Services services, QWidget* parent = nullptr);
    ~FrmIPList() override;

    /// The load event: runs the start-up sequence. Call once, before show().
    void load();

    BrowseState& state() { return m_state; }
    BrowseController& controller() { return m_controller; }
    CommandAvailability& availability() { return m_availability; }
    StatusAnimation& animation() { return m_animation; }

    /// Runs the command of the button or menu item named @p item ("CmdRef", "m_r_4_1" ...).
    void runItem(const QString& item);
    void runCommand(Command command);

    /// Writes what the close request and the unload write, without closing: the session is ending and the
    /// program may not get to close its window.
    void commitSettings();

    // IPListView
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
    void addPageNumbers(qint32 first, qint32 last) override;
    QStringList items(Combo combo) const override;
    int count(Combo combo) const override;
    void setCurrentIndex(Combo combo, int index) override;
    int currentIndex(Combo combo) const override;
    QString currentText(Combo combo) const override;
    void setEnabled(Button button, bool enabled) override;
    bool isEnabled(Button button) const override;
    void showStatus(const QString& text, int icon) override;
    QString statusText() const override;
    int statusIcon() const override;

    // BrowseView
    QString windowCaption() const override;
    QString buttonCaption(Button button) const override;
    void setItemEnabled(MenuItem item, bool enabled) override;
    bool isItemEnabled(MenuItem item) const override;
    void setStatusIcon(int icon) override;
    StatusPointer statusPointer() const override;
    void setStatusPointer(StatusPointer pointer) override;

    // MainWindowView
    void giveHandCursorToStatusBar() override;
    void giveHandCursorToLink() override;
    void applyCaptionSet(const QString& language) override;
    float outerWidth() const override;
    void setOuterWidth(float twips) override;
    float outerHeight() const override;
    void setOuterHeight(float twips) override;
    float left() const override;
    void setLeft(float twips) override;
    float top() const override;
    void setTop(float twips) override;
    QRectF screenArea() const override;
    PlacementState placementState() const override;
    void setPlacementState(PlacementState state) override;
    void hideContextMenuFromMenuBar() override;
    void applyTheme(qint16 index) override;

public slots:
    // Commands that later parts of the program carry out; each is wired to its button and menu items.
    void lookUpOwnAddress();
    void lookUpTypedAddress();
    void testSpeed();
    void exportSelectedRows();
    void exportAllRows();
    void copySelectedRows();
    void selectAllRows();
    void openHomepage();
    void openFeedbackBoard();
    void writeFeedbackMail();
    void showAbout();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createMenus();
    void connectCommands();
    void applyCaptions(const CaptionSet& set);
    void paintTheme(const Theme& theme);
    void layOutForm();
    void layOutPanel();
    void placeAutoSizeLabel(QLabel* label, qreal left, qreal top, qreal height);
    void fitToFrame();
    Twips twips() const;
    QComboBox* combo(Combo combo) const;
    QLabel* label(Label label) const;
    QPushButton* button(Button button) const;

    Services m_services;
    BrowseState m_state;
    BrowseController m_controller;
    CommandAvailability m_availability;
    StatusAnimation m_animation;

    ColorArea* m_form = nullptr;
    AddressList* m_list = nullptr;
    IPListModel* m_rows = nullptr;
    ColorArea* m_frame1 = nullptr;
    std::array<QLabel*, 4> m_label2 {};
    QLabel* m_idc = nullptr;
    QLabel* m_pc = nullptr;
    QLabel* m_link = nullptr;
    QComboBox* m_combo2 = nullptr;
    QComboBox* m_combo3 = nullptr;
    PageItemsModel* m_pages = nullptr;
    std::array<QPushButton*, 9> m_buttons {};
    StatusBar* m_sbar = nullptr;

    QMenu* m_right = nullptr;
    QHash<MenuItem, QAction*> m_items;
    std::array<QAction*, 2> m_color {};

    std::array<QPixmap, 6> m_icons; // Img1(0) to Img1(5), made once: the status panel shows these very ones
    QPixmap m_shownPicture; // the one of them beside the status text
    QCursor m_mi; // the hand cursor
    std::optional<QCursor> m_statusBarCursor; // given by start-up
    StatusPointer m_statusPointer = StatusPointer::Default;

    // The outer size start-up asked for, until the window manager's frame is known and it can be met.
    QSize m_wantedOuter;
    QSize m_frameExtra {0, 0}; // what the frame adds to the window's own size
    bool m_shown = false;
};

} // namespace zelvora
