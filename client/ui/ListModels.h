// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The models behind the address list and the page selector.
#pragma once

#include "IPListView.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>

#include <array>

namespace zelvora {

/// The rows of List1. Rows are appended one at a time as a reply is read, so appending must stay cheap: a
/// QTreeWidget would allocate an item and a variant for each cell. Rows that carry the line a bulk lookup
/// asked show it in a column after the five, which the list has only while it holds such rows.
class IPListModel final : public QAbstractTableModel
{
public:
    static constexpr int kColumns = 5;
    /// The column of the asked line.
    static constexpr int kAskedColumn = kColumns;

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
    std::array<QString, kColumns + 1> m_headers;
    bool m_asked = false; ///< the rows carry the asked line
};

/// The items of Combo3, one for each page of the result: tens of thousands for the whole table. The page
/// numbers are kept as a range and written out only when an item is shown, so that filling the selector
/// takes the same short time however many pages there are. Other texts are kept as they are, before the
/// range.
class PageItemsModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void clear();
    void append(const QStringList& items);
    /// Appends the numbers @p first to @p last, as items "first" to "last".
    void appendNumbers(qint32 first, qint32 last);

private:
    // Turns the range into texts, for texts to follow it.
    void writeOutNumbers();

    QStringList m_texts;
    qint32 m_firstNumber = 0;
    qint32 m_numbers = 0;
};

} // namespace zelvora
