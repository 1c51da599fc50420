// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The models behind the address list and the page selector.
#include "ListModels.h"

namespace zelvora {

int IPListModel::rowCount(const QModelIndex& parent) const
{
    // The model is flat: a valid parent has no rows and no columns.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int IPListModel::columnCount(const QModelIndex& parent) const
{
    // The sixth, asked column exists only while m_asked is set.
    return parent.isValid() ? 0 : kColumns + (m_asked ? 1 : 0);
}

QVariant IPListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const IPListRow& row = m_rows.at(index.row());
    // A row without an asked line shows an empty string in that column.
    if (index.column() == kAskedColumn)
        return row.Asked.value_or(QString());
    // The pointers are in column order 0 to 4.
    const QString* fields[] = {&row.ID, &row.StartIP, &row.EndIP, &row.Zone1, &row.Zone2};
    return *fields[index.column()];
}

QVariant IPListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Headers are given only for the columns that exist now, so the asked header stays hidden
    // until that column is added.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    return m_headers[std::size_t(section)];
}

void IPListModel::setHeader(int column, const QString& text)
{
    // The asked header can be set even while its column is absent.
    m_headers.at(std::size_t(column)) = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// Resetting also drops the asked column.
void IPListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_asked = false;
    endResetModel();
}

void IPListModel::append(const IPListRow& row)
{
    // The first row says which kind the list holds.
    if (m_rows.isEmpty() && row.Asked && !m_asked) {
        // The column is inserted before the first row, and only if that row has an asked value.
        // Later rows never add it.
        beginInsertColumns({}, kAskedColumn, kAskedColumn);
        m_asked = true;
        endInsertColumns();
    }
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    m_rows.append(row);
    endInsertRows();
}

int PageItemsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_texts.size()) + m_numbers;
}

QVariant PageItemsModel::data(const QModelIndex& index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid())
        return {};
    const int row = index.row();
    // Texts come first, then the range. With texts ["All"], first number 1 and 3 numbers, row 2
    // gives 1 + (2 − 1) = 2.
    if (row < m_texts.size())
        return m_texts.at(row);
    return QString::number(m_firstNumber + (row - m_texts.size()));
}

void PageItemsModel::clear()
{
    beginResetModel();
    m_texts.clear();
    m_numbers = 0;
    endResetModel();
}

void PageItemsModel::append(const QStringList& items)
{
    if (items.isEmpty())
        return;
    // The range is written out first, so the new texts follow it in order.
    writeOutNumbers();
    beginInsertRows({}, int(m_texts.size()), int(m_texts.size() + items.size() - 1));
    m_texts += items;
    endInsertRows();
}

void PageItemsModel::appendNumbers(qint32 first, qint32 last)
{
    if (last < first)
        return;
    // A range that continues the kept one extends it: with 1..10 kept, appending 11..20 makes 20
    // numbers from 1. Appending 30..40 instead turns 1..20 into texts, then keeps 30..40 as the
    // range.
    if (m_numbers > 0 && first != m_firstNumber + m_numbers)
        writeOutNumbers();
    const int start = rowCount();
    beginInsertRows({}, start, start + (last - first));
    if (m_numbers == 0)
        m_firstNumber = first;
    m_numbers += last - first + 1;
    endInsertRows();
}

void PageItemsModel::writeOutNumbers()
{
    // The rows stay as they are; only how they are kept changes.
    m_texts.reserve(m_texts.size() + m_numbers);
    for (qint32 i = 0; i < m_numbers; ++i)
        m_texts.append(QString::number(m_firstNumber + i));
    m_numbers = 0;
}

} // namespace zelvora
