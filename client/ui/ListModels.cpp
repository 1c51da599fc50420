// Zelvora2007 - IPv4 allocation browser
// The models behind the address list and the page selector.
#include "ListModels.h"

namespace zelvora {

int IPListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int IPListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant IPListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const IPListRow& row = m_rows.at(index.row());
    const QString* fields[] = {&row.ID, &row.StartIP, &row.EndIP, &row.Zone1, &row.Zone2};
    return *fields[index.column()];
}

QVariant IPListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= Columns)
        return {};
    return m_headers[std::size_t(section)];
}

void IPListModel::setHeader(int column, const QString& text)
{
    m_headers.at(std::size_t(column)) = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void IPListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void IPListModel::append(const IPListRow& row)
{
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    m_rows.append(row);
    endInsertRows();
}

int PageItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant PageItemsModel::data(const QModelIndex& index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid())
        return {};
    return m_items.at(index.row());
}

void PageItemsModel::clear()
{
    beginResetModel();
    m_items.clear();
    endResetModel();
}

void PageItemsModel::append(const QStringList& items)
{
    if (items.isEmpty())
        return;
    beginInsertRows({}, int(m_items.size()), int(m_items.size() + items.size() - 1));
    m_items += items;
    endInsertRows();
}

} // namespace zelvora
