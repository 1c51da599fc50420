// Zelvora2007 - IPv4 allocation browser
// What the query client needs of the main window to show an address-list page.
#pragma once

#include <QString>
#include <QStringList>

namespace zelvora {

/// One row of the address list, as the server sends it.
struct IPListRow
{
    QString ID;
    QString StartIP;
    QString EndIP;
    QString Zone1; ///< country, province or municipality
    QString Zone2; ///< city, district or organisation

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

/// The controls of the main window that a page load reads and sets. The window implements it; every call
/// acts on the control at once.
class IPListView
{
public:
    virtual ~IPListView() = default;

    // List1, the address list: one row per IPListRow, in the order added.
    virtual void clearRows() = 0;
    virtual void addRow(const IPListRow& row) = 0;
    virtual int rowCount() const = 0;
    virtual IPListRow row(int index) const = 0;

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

    virtual void setEnabled(Button button, bool enabled) = 0;
    virtual bool isEnabled(Button button) const = 0;

    /// The status panel: its text, then the icon beside it (a StatusIcon index, 0 to 5). The only writer of
    /// the text.
    virtual void showStatus(const QString& text, int icon) = 0;
    virtual QString statusText() const = 0;
    /// The index of the held picture shown beside the text, known by identity rather than by its pixels;
    /// -1 when none of them is.
    virtual int statusIcon() const = 0;
};

} // namespace zelvora
