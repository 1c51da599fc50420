// Zelvora2007 - IPv4 allocation browser
// The models behind the address list and the page selector.
#pragma once

#include "IPListView.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>

#include <array>

namespace zelvora {

/// The rows of List1. Rows are appended one at a time as a reply is read, so appending must stay cheap: a
/// QTreeWidget would allocate an item and a variant for each cell.
class IPListModel final : public QAbstractTableModel
{
public:
    static constexpr int Columns = 5;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setHeader(int column, const QString& text);
    const IPListRow& row(int index) const { return m_rows.at(index); }
    void clear();
    void append(const IPListRow& row);

private:
    QList<IPListRow> m_rows;
    std::array<QString, Columns> m_headers;
};

/// The items of Combo3, one for each page of the result: tens of thousands for the whole table. They are
/// appended in one step, where QComboBox's own model would make an item object for each.
class PageItemsModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void clear();
    void append(const QStringList& items);

private:
    QStringList m_items;
};

} // namespace zelvora
