// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// What the query client needs of the main window to show an address-list page.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zelvora {

/// One row of the address list, as the server sends it.
struct IPListRow
{
    QString ID;
    QString StartIP;
    QString EndIP;
    QString Zone1; ///< country, province or municipality
    QString Zone2; ///< city, district or organisation
    /// The line a bulk lookup asked, as the user gave it; rows of a page or a search have none. A list holds
    /// rows of one kind.
    std::optional<QString> Asked = {};

    friend bool operator==(const IPListRow&, const IPListRow&) = default;
};

/// The four texts of a page reply's header line.
struct PageHeader
{
    QString IPTotal; ///< rows of the whole result
    QString PageTotal; ///< pages of the whole result
    QString PageNo; ///< page this reply holds
    QString PageLine; ///< rows per page
};

/// The command buttons of the window's right-hand panel.
enum class Button
{
    CmdGo,
    CmdPrev,
    CmdNext,
    CmdRef,
    CmdLocal,
    CmdQuery,
    CmdBrowser,
    CmdQueryDM,
    CmdTestSpeed
};

/// The value labels of the page panel.
enum class Label
{
    lbl_IDC, ///< rows of the whole result
    lbl_PC, ///< pages of the whole result
};

/// The two drop-down lists of the page panel. Positions count from 0; -1 is no selection.
enum class Combo
{
    Combo2, ///< rows per page: "50", "100", "200" ... "1000"
    Combo3, ///< page selector: "1" to the page count
};

/// Status icons by index: failure cross, success tick, then the busy hourglass in four frames (2 to 5).
enum StatusIcon : int
{
    FailureIcon = 0,
    SuccessIcon = 1,
    BusyIcon = 2,
};

/// The status bar's mouse pointer: the default arrow, or the custom cursor that start-up gives the bar.
enum class StatusPointer
{
    Default = 0,
    Custom = 99,
};

/// List1, the address list: one row per IPListRow, in the order added, each selected or not. Every call acts
/// on the list at once.
class RowsView
{
public:
    virtual ~RowsView() = default;

    virtual void clearRows() = 0;
    virtual void addRow(const IPListRow& row) = 0;
    virtual int rowCount() const = 0;
    virtual IPListRow row(int index) const = 0;
    virtual bool isSelected(int index) const = 0;
    /// Selects every row, leaving the focus, the current row and the scroll position as they are.
    virtual void selectAll() = 0;
};

/// The command panel Frame1: its value labels, its two lists and its command buttons.
class PanelView
{
public:
    virtual ~PanelView() = default;

    virtual void setCaption(Label label, const QString& text) = 0;
    virtual QString caption(Label label) const = 0;

    virtual void clearItems(Combo combo) = 0;
    /// Appends items; the selection stays as it was, none included.
    virtual void addItems(Combo combo, const QStringList& texts) = 0;
    /// Appends the page numbers @p first to @p last to the page selector Combo3 as items ("1", "2" ...), in
    /// one step however many they are; the selection stays as it was.
    virtual void addPageNumbers(qint32 first, qint32 last) = 0;
    virtual QStringList items(Combo combo) const = 0;
    virtual int count(Combo combo) const = 0;
    virtual void setCurrentIndex(Combo combo, int index) = 0;
    virtual int currentIndex(Combo combo) const = 0;
    /// The text of the selected item; empty when none is selected.
    virtual QString currentText(Combo combo) const = 0;

    /// The button's own enabled flag, whatever the window's is.
    virtual void setButtonEnabled(Button button, bool enabled) = 0;
    virtual bool isButtonEnabled(Button button) const = 0;
    /// The button's caption in the interface language; it titles the boxes of the button's command.
    virtual QString buttonCaption(Button button) const = 0;
};

/// The status panel of the status bar: a text with a picture beside it, and the bar's mouse pointer.
class StatusView
{
public:
    virtual ~StatusView() = default;

    /// Shows @p text with the held picture @p icon (a StatusIcon index, 0 to 5) beside it. The only writer
    /// of the text.
    virtual void showStatus(const QString& text, int icon) = 0;
    virtual QString statusText() const = 0;
    /// Puts the held picture @p icon beside the status text, leaving the text.
    virtual void setStatusIcon(int icon) = 0;
    /// The index of the held picture shown beside the text, known by identity rather than by its pixels;
    /// -1 when none of them is.
    virtual int statusIcon() const = 0;

    virtual StatusPointer statusPointer() const = 0;
    virtual void setStatusPointer(StatusPointer pointer) = 0;
};

/// What a page load reads and sets: the list, the panel and the status panel.
struct IPListView
{
    RowsView& rows;
    PanelView& panel;
    StatusView& status;
};

} // namespace zelvora
