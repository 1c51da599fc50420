// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Loading one page of the address list onto the window.
#include "IPListPage.h"

#include "IPListView.h"
#include "Numbers.h"
#include "StatusTexts.h"

namespace zelvora {

namespace {

// Cuts @p text at its first @p separator: the trimmed text before it goes to @p head, the trimmed rest stays
// in @p text. False when there is no separator.
bool cutAt(QStringView& text, QChar separator, QString& head)
{
    const qsizetype at = text.indexOf(separator);
    if (at < 0)
        return false;
    head = trimSpaces(text.first(at)).toString();
    text = trimSpaces(text.sliced(at + 1));
    return true;
}

std::optional<PageHeader> parseHeader(QStringView line)
{
    PageHeader header;
    QStringView rest = trimSpaces(line.sliced(1, line.size() - 2));
    if (!cutAt(rest, u'-', header.IPTotal) || !cutAt(rest, u'-', header.PageTotal)
        || !cutAt(rest, u'-', header.PageNo))
        return std::nullopt;
    header.PageLine = rest.toString();
    return header;
}

std::optional<IPListRow> parseRow(QStringView line)
{
    IPListRow row;
    if (!cutAt(line, u'*', row.ID) || !cutAt(line, u'*', row.StartIP) || !cutAt(line, u'*', row.EndIP)
        || !cutAt(line, u'*', row.Zone1))
        return std::nullopt;
    row.Zone2 = line.toString();
    return row;
}

bool applyHeader(const PageHeader& header, QueryState& state, const IPListView& view)
{
    view.panel.setCaption(Label::lbl_IDC, header.IPTotal);
    view.panel.setCaption(Label::lbl_PC, header.PageTotal);
    const std::optional<qint32> pageCount = readLeadingNumber(header.PageTotal);
    if (!pageCount)
        return false;
    state.nPageCount = *pageCount;

    view.panel.clearItems(Combo::Combo3);
    const std::optional<qint32> items = readWholeNumber(view.panel.caption(Label::lbl_PC));
    if (!items)
        return false;
    // The whole table has tens of thousands of pages, and grows; the window takes them as a range, not one
    // by one. The selector's list lays out every item when it opens (3 s for a million), so a page count
    // past any real table's, from a broken server, is held to that.
    if (*items >= 1)
        view.panel.addPageNumbers(1, qMin(*items, kPageSelectorItems));

    const std::optional<qint32> pageNo = readWholeNumber(header.PageNo);
    if (!pageNo)
        return false;
    const qint64 position = qint64(*pageNo) - 1;
    if (position < -1 || position >= view.panel.count(Combo::Combo3))
        return false;
    view.panel.setCurrentIndex(Combo::Combo3, int(position));

    const std::optional<qint32> pageNum = readLeadingNumber(header.PageNo);
    if (!pageNum)
        return false;
    state.nPageNum = *pageNum;

    const int lineItem = view.panel.items(Combo::Combo2).indexOf(header.PageLine);
    if (lineItem >= 0)
        view.panel.setCurrentIndex(Combo::Combo2, lineItem);
    const std::optional<qint32> pageLine = readLeadingNumber(header.PageLine);
    if (!pageLine)
        return false;
    state.nPageLine = *pageLine;

    setPageButtons(view.panel, state);
    view.status.showStatus(StatusText::dataSource(), SuccessIcon);
    return true;
}

} // namespace

void setPageButtons(PanelView& panel, const QueryState& state)
{
    panel.setButtonEnabled(Button::CmdNext, state.nPageNum < state.nPageCount);
    panel.setButtonEnabled(Button::CmdPrev, state.nPageNum > 1);
    panel.setButtonEnabled(Button::CmdGo, state.nPageCount != 0);
    panel.setButtonEnabled(Button::CmdRef, true);
}

bool LoadIPListPage(QueryClient& client, QueryState& state, const IPListView& view, qint32 pageNum,
                    qint32 pageLine, bool* headerApplied)
{
    if (headerApplied)
        *headerApplied = false;
    const QString address = client.endpoints.ipListPage(pageNum, pageLine, state.nQType, state.sQStr);
    const std::optional<QStringList> lines
        = client.spool.FetchReplyLines(address, client.Inet1, kIPListSpool);
    if (!lines)
        return false;

    view.rows.clearRows();
    QString headerLine;
    qsizetype headerIndex = -1;
    for (qsizetype i = 0; i < lines->size(); ++i) {
        const QString line = trimSpaces(lines->at(i)).toString().toUpper();
        if (line.isEmpty())
            continue;
        if (headerIndex < 0) {
            if (!line.startsWith(u'[') || !line.endsWith(u']'))
                return false;
            // A bracketed line without the three "-" is passed over: the next line may be the header.
            const std::optional<PageHeader> header = parseHeader(line);
            if (!header)
                continue;
            headerLine = line;
            headerIndex = i;
            if (headerApplied)
                *headerApplied = true;
            if (!applyHeader(*header, state, view))
                return false;
            continue;
        }
        if (const std::optional<IPListRow> row = parseRow(line))
            view.rows.addRow(*row);
    }

    // The header once more as the very last line proves that the reply arrived whole. Being a line without
    // "*", it was passed over as a data line above.
    if (headerIndex < 0 || headerIndex == lines->size() - 1)
        return false;
    const QString last = trimSpaces(lines->last()).toString().toUpper();
    return !last.contains(u'*') && last == headerLine;
}

} // namespace zelvora
