// Zelvora2007 - IPv4 allocation browser
// A plain window over the browsing controller: the address list, the page panel and the status bar.
#include "PlainWindow.h"

#include "BrowseController.h"
#include "UiResources.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

// The rows of List1. Rows are appended one at a time as a reply is read, so appending must stay cheap: a
// QTreeWidget allocates an item and a variant per cell.
class IPListModel final : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat table: only the invisible root has rows, so views never look for children.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 5; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // Columns 0 to 4 map in this order to ID, StartIP, EndIP, Zone1 and Zone2, which must
        // match the headers in headerData.
        const IPListRow& row = m_rows.at(index.row());
        const QString* fields[] = {&row.ID, &row.StartIP, &row.EndIP, &row.Zone1, &row.Zone2};
        return *fields[index.column()];
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Built once on the first call and shared by every later call.
        static const QString headers[]
            = {u"序号"_s, u"开始IP地址"_s, u"结束IP地址"_s, u"国家/省/直辖市"_s, u"城市/区县/组织"_s};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 5)
            return {};
        return headers[section];
    }

    const IPListRow& row(int index) const { return m_rows.at(index); }

    void clear()
    {
        // A reset sends one signal for the whole list instead of one per removed row.
        beginResetModel();
        m_rows.clear();
        endResetModel();
    }

    void append(const IPListRow& row)
    {
        // Inserts exactly one row at the end: with 3 rows present, first and last are both 3.
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
        m_rows.append(row);
        endInsertRows();
    }

private:
    QList<IPListRow> m_rows;
};

// The items of Combo3, one per page of the result: tens of thousands for the whole table. Appended in one
// go, where QComboBox's own model would make an item object for each.
class PageItemsModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_items.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Gives the same text for EditRole as for DisplayRole, since the combo box may ask for
        // either.
        if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid())
            return {};
        return m_items.at(index.row());
    }

    void clear()
    {
        beginResetModel();
        m_items.clear();
        endResetModel();
    }

    void append(const QStringList& items)
    {
        // Needed because an empty list would give last below first: with 5 items, 5..4.
        if (items.isEmpty())
            return;
        // With 10 items present and 3 added, rows 10 to 12 are announced in one insertion.
        beginInsertRows({}, int(m_items.size()), int(m_items.size() + items.size() - 1));
        m_items += items;
        endInsertRows();
    }

private:
    QStringList m_items;
};

PlainWindow::PlainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(u"Zelvora"_s);

    // Both models are children of the window and are deleted with it.
    m_rows = new IPListModel(this);
    m_list = new QTreeView;
    m_list->setObjectName(u"List1"_s);
    m_list->setModel(m_rows);
    m_list->setRootIsDecorated(false);
    // Equal heights let the view skip measuring each row, which keeps appending thousands of rows
    // cheap.
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->header()->setStretchLastSection(true);

    auto makeLabel = [](const char* name) {
        auto* label = new QLabel(u"-"_s);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    auto makeCombo = [](const char* name) {
        auto* combo = new QComboBox;
        combo->setObjectName(QString::fromLatin1(name));
        return combo;
    };
    // Object names carry the control names; for buttons connectTo maps these names to commands.
    m_idc = makeLabel("lbl_IDC");
    m_pc = makeLabel("lbl_PC");
    m_combo2 = makeCombo("Combo2");
    m_combo3 = makeCombo("Combo3");
    m_pages = new PageItemsModel(this);
    m_combo3->setModel(m_pages);
    for (int rows : {50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000})
        m_combo2->addItem(QString::number(rows));

    auto* form = new QFormLayout;
    form->addRow(u"IP总数:"_s, m_idc);
    form->addRow(u"每页显示:"_s, m_combo2);
    form->addRow(u"总页数:"_s, m_pc);
    form->addRow(u"页号:"_s, m_combo3);

    auto* panel = new QVBoxLayout;
    panel->addLayout(form);
    // Each entry gives the Button key, the object name that commandOfItem maps to a command, and
    // the caption, where & marks the keyboard mnemonic.
    const struct
    {
        Button button;
        const char* name;
        const char* caption;
    } buttons[] = {
        {Button::CmdGo, "CmdGo", "跳转(&G)"},
        {Button::CmdPrev, "CmdPrev", "< 上一页(&P)"},
        {Button::CmdNext, "CmdNext", "下一页(&N) >"},
        {Button::CmdRef, "CmdRef", "刷新(&R)"},
        {Button::CmdBrowser, "CmdBrowser", "浏览所有IP地址"},
        {Button::CmdQueryDM, "CmdQueryDM", "查询指定地名"},
    };
    for (const auto& [which, name, caption] : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(caption));
        button->setObjectName(QString::fromLatin1(name));
        panel->addWidget(button);
        // Kept by Button so that setEnabled, isEnabled and buttonCaption can find a button without
        // searching the widgets.
        m_buttons.insert(which, button);
    }
    panel->addStretch();
    // The page buttons start disabled until the first load has set them, all but CmdGo.
    for (Button button : {Button::CmdPrev, Button::CmdNext, Button::CmdRef})
        m_buttons.value(button)->setEnabled(false);

    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->addWidget(m_list, 1);
    layout->addLayout(panel);
    setCentralWidget(central);

    m_statusPicture = new QLabel;
    m_statusText = new QLabel;
    m_statusText->setObjectName(u"SBar1"_s);
    statusBar()->addWidget(m_statusPicture);
    statusBar()->addWidget(m_statusText, 1);

    // The four busy frames sit at BusyIcon to BusyIcon+3; every index must fall within the array's
    // six slots.
    m_icons[FailureIcon] = uiPixmap(u"status/failure"_s, devicePixelRatio());
    m_icons[SuccessIcon] = uiPixmap(u"status/success"_s, devicePixelRatio());
    for (int frame = 0; frame < 4; ++frame)
        m_icons[BusyIcon + frame] = uiPixmap(u"status/busy%1"_s.arg(frame + 1), devicePixelRatio());
    setWindowIcon(applicationIcon());

    resize(900, 600);
}

void PlainWindow::connectTo(BrowseController& controller)
{
    // A button whose object name commandOfItem does not map gets no connection; the controller as
    // context object ends each connection when it is destroyed.
    for (QPushButton* button : std::as_const(m_buttons)) {
        if (const std::optional<Command> command = commandOfItem(button->objectName()))
            connect(button, &QPushButton::clicked, &controller,
                    [&controller, command] { controller.run(*command); });
    }
    // activated fires only on a user pick, not on setCurrentIndex, and passes the item text, e.g.
    // "200".
    connect(m_combo2, &QComboBox::activated, &controller,
            [this, &controller](int index) { controller.pickPageLine(m_combo2->itemText(index)); });
}

void PlainWindow::clearRows()
{
    m_rows->clear();
}

void PlainWindow::addRow(const IPListRow& row)
{
    m_rows->append(row);
}

int PlainWindow::rowCount() const
{
    return m_rows->rowCount();
}

IPListRow PlainWindow::row(int index) const
{
    return m_rows->row(index);
}

QLabel* PlainWindow::label(Label label) const
{
    // Any Label other than lbl_IDC gives lbl_PC.
    return label == Label::lbl_IDC ? m_idc : m_pc;
}

void PlainWindow::setCaption(Label which, const QString& text)
{
    label(which)->setText(text);
}

QString PlainWindow::caption(Label which) const
{
    return label(which)->text();
}

QComboBox* PlainWindow::combo(Combo combo) const
{
    // Any Combo other than Combo2 gives Combo3.
    return combo == Combo::Combo2 ? m_combo2 : m_combo3;
}

void PlainWindow::clearItems(Combo which)
{
    // Combo3 is emptied through its page model, Combo2 through QComboBox's own items.
    if (which == Combo::Combo3)
        m_pages->clear();
    else
        m_combo2->clear();
}

void PlainWindow::addItems(Combo which, const QStringList& texts)
{
    // Adding items never selects one: a combo box that was empty would otherwise pick its first item.
    QComboBox* box = combo(which);
    // Restored below, so an empty combo box keeps index -1 after items arrive.
    const int selected = box->currentIndex();
    // Combo3's pages go in through one model insertion instead of an item per page.
    if (which == Combo::Combo3)
        m_pages->append(texts);
    else
        box->addItems(texts);
    box->setCurrentIndex(selected);
}

QStringList PlainWindow::items(Combo which) const
{
    // Reads through itemText, which works the same for both models.
    const QComboBox* box = combo(which);
    QStringList texts;
    texts.reserve(box->count());
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

int PlainWindow::count(Combo which) const
{
    return combo(which)->count();
}

void PlainWindow::setCurrentIndex(Combo which, int index)
{
    combo(which)->setCurrentIndex(index);
}

int PlainWindow::currentIndex(Combo which) const
{
    return combo(which)->currentIndex();
}

void PlainWindow::setEnabled(Button button, bool enabled)
{
    // value() gives nullptr for a Button without a widget, which is then ignored.
    if (QPushButton* widget = m_buttons.value(button))
        widget->setEnabled(enabled);
}

bool PlainWindow::isEnabled(Button button) const
{
    const QPushButton* widget = m_buttons.value(button);
    return widget && widget->isEnabled();
}

void PlainWindow::showStatus(const QString& text, int icon)
{
    m_statusText->setText(text);
    m_statusIcon = icon;
    // icon must be 0 to 5: at() throws std::out_of_range for any other index.
    m_statusPicture->setPixmap(m_icons.at(std::size_t(icon)));
}

QString PlainWindow::statusText() const
{
    return m_statusText->text();
}

int PlainWindow::statusIcon() const
{
    // -1 until showStatus is first called.
    return m_statusIcon;
}

QString PlainWindow::windowCaption() const
{
    return windowTitle();
}

QString PlainWindow::buttonCaption(Button button) const
{
    const QPushButton* widget = m_buttons.value(button);
    // An empty string for a Button without a widget.
    return widget ? widget->text() : QString();
}

} // namespace zelvora
