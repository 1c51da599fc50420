// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// List1, the address list of the main window.
#pragma once

#include "IPListView.h"

#include <QString>

#include <array>

class QWidget;

namespace zelvora {

class AddressList;
class IPListModel;
class Twips;
struct Theme;

/// The address list in report form: its rows, their selection and the column headers; the context menu opens
/// over it (AddressList::contextMenuWanted). The columns keep their widths, the drawn ones or those the user
/// dragged, for the session; the last column also takes what room is left beside them. A cell whose text is
/// cut short shows it whole as its tool tip.
class AddressListPart final : public RowsView
{
public:
    AddressListPart(QWidget* parent, const Twips& twips);

    AddressList* widget() const { return m_list; }

    void setColumnCaptions(const std::array<QString, 6>& captions);
    void paint(const Theme& theme);

    void clearRows() override;
    void addRow(const IPListRow& row) override;
    int rowCount() const override;
    IPListRow row(int index) const override;
    bool isSelected(int index) const override;
    void selectAll() override;

private:
    // Gives the columns their own widths, and the last one the room left beside them.
    void fitColumns();

    AddressList* m_list;
    IPListModel* m_rows;
    std::array<int, 6> m_widths {}; ///< of each column, leaving out what the last one takes beside the rest
    bool m_fitting = false; ///< the widths change by fitColumns(), not by the user
};

} // namespace zelvora
