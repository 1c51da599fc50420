// Zelvora2007 - IPv4 allocation browser
// List1, the address list of the main window.
#include "AddressListPart.h"

#include "Appearance.h"
#include "FormWidgets.h"
#include "ListModels.h"
#include "Twips.h"

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr int ColumnWidths[IPListModel::Columns] = {1181, 2893, 2893, 3246, 4948}; // HIMETRIC
} // namespace

AddressListPart::AddressListPart(QWidget* parent, const Twips& twips)
    : m_list(new AddressList(parent))
    , m_rows(new IPListModel(m_list))
{
    m_list->setObjectName(u"List1"_s);
    m_list->setHeader(new ListHeader(m_list));
    m_list->setModel(m_rows);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionsMovable(false);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    for (int column = 0; column < IPListModel::Columns; ++column)
        m_list->setColumnWidth(column, twips.xFromHimetric(ColumnWidths[column]));
}

void AddressListPart::setColumnCaptions(const std::array<QString, 5>& captions)
{
    for (int column = 0; column < IPListModel::Columns; ++column)
        m_rows->setHeader(column, captions[std::size_t(column)]);
}

void AddressListPart::paint(const Theme& theme)
{
    setColor(m_list, {QPalette::Base}, theme.listBack);
    setColor(m_list, {QPalette::Text}, theme.listText);
}

void AddressListPart::clearRows()
{
    m_rows->clear();
}

void AddressListPart::addRow(const IPListRow& row)
{
    m_rows->append(row);
}

int AddressListPart::rowCount() const
{
    return m_rows->rowCount();
}

IPListRow AddressListPart::row(int index) const
{
    return m_rows->row(index);
}

bool AddressListPart::isSelected(int index) const
{
    return m_list->selectionModel()->isRowSelected(index);
}

void AddressListPart::selectAll()
{
    const int rows = m_rows->rowCount();
    if (rows == 0)
        return;
    // Not QAbstractItemView::selectAll(): the selection alone changes, not the current row.
    const QItemSelection all(m_rows->index(0, 0), m_rows->index(rows - 1, IPListModel::Columns - 1));
    m_list->selectionModel()->select(all, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace zelvora
