// Zelvora2007 - IPv4 allocation browser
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
/// over it (AddressList::contextMenuWanted).
class AddressListPart final : public RowsView
{
public:
    AddressListPart(QWidget* parent, const Twips& twips);

    AddressList* widget() const { return m_list; }

    void setColumnCaptions(const std::array<QString, 5>& captions);
    void paint(const Theme& theme);

    void clearRows() override;
    void addRow(const IPListRow& row) override;
    int rowCount() const override;
    IPListRow row(int index) const override;
    bool isSelected(int index) const override;
    void selectAll() override;

private:
    AddressList* m_list;
    IPListModel* m_rows;
};

} // namespace zelvora
