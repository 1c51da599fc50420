// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// List1, the address list of the main window.
#include "AddressListPart.h"

#include "Appearance.h"
#include "FormWidgets.h"
#include "ListModels.h"
#include "Twips.h"

#include <QStyle>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The five columns, then the asked line of bulk results, as wide as an address column.
constexpr int kColumnWidths[IPListModel::kColumns + 1] = {1181, 2893, 2893, 3246, 4948, 2893}; // HIMETRIC
constexpr int kIdDigits = 7; // the whole table has a little over 1.5 million rows

// The width the ID column needs for an ID of IdDigits digits in the list's font, margins included.
int idColumnWidth(const QTreeView& list)
{
    const QFontMetrics metrics = list.fontMetrics();
    int digit = 0;
    for (char c = '0'; c <= '9'; ++c)
        digit = qMax(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    const int margin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    return kIdDigits * digit + 2 * margin + 1;
}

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
    m_list->setItemDelegate(new CutTextTips(m_list));
    for (std::size_t column = 0; column < m_widths.size(); ++column)
        m_widths[column] = twips.xFromHimetric(kColumnWidths[column]);
    // The drawn width is a little narrow for seven digits in most fonts.
    m_widths[0] = qMax(m_widths[0], idColumnWidth(*m_list));
    fitColumns();

    QHeaderView* header = m_list->header();
    QObject::connect(header, &QHeaderView::sectionResized, m_list, [this](int column, int, int width) {
        if (m_fitting || column < 0 || column >= int(m_widths.size()))
            return;
        m_widths[std::size_t(column)] = width;
        fitColumns();
    });
    QObject::connect(m_list, &AddressList::viewportResized, m_list, [this] { fitColumns(); });
    // The column of the asked line comes and goes with bulk results.
    QObject::connect(m_rows, &QAbstractItemModel::columnsInserted, m_list, [this] { fitColumns(); });
    QObject::connect(m_rows, &QAbstractItemModel::modelReset, m_list, [this] { fitColumns(); });
}

void AddressListPart::setColumnCaptions(const std::array<QString, 6>& captions)
{
    for (std::size_t column = 0; column < captions.size(); ++column)
        m_rows->setHeader(int(column), captions[column]);
}

void AddressListPart::fitColumns()
{
    QHeaderView* header = m_list->header();
    const int last = m_rows->columnCount() - 1;
    int used = 0;
    m_fitting = true;
    for (int column = 0; column <= last; ++column) {
        int width = m_widths[std::size_t(column)];
        if (column == last)
            width = qMax(width, m_list->viewport()->width() - used);
        if (header->sectionSize(column) != width)
            header->resizeSection(column, width);
        used += width;
    }
    m_fitting = false;
}

void AddressListPart::paint(const Theme& theme)
{
    setColor(m_list, {QPalette::Base}, theme.listBack);
    setColor(m_list, {QPalette::Text}, theme.listText);
}

void AddressListPart::clearRows()
{
    m_rows->clear();
    // The view lays itself out later, so its scroll bars keep the old page's
    // range until then: without this, the next page opens where the last
    // was left.
    m_list->scrollToTop();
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
    const QItemSelection all(m_rows->index(0, 0), m_rows->index(rows - 1, IPListModel::kColumns - 1));
    m_list->selectionModel()->select(all, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace zelvora
