// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Loading one page of the address list onto the window.
#pragma once

#include "QueryClient.h"

namespace zelvora {

class PanelView;
struct IPListView;

/// The most pages the page selector offers: 50 million ranges at 50 rows a page (the IPv4 table has 1.6
/// million). Its list lays out every item when it opens, 3 s for a million.
inline constexpr qint32 kPageSelectorItems = 1'000'000;

/// Asks for page @p pageNum with @p pageLine rows, and applies the reply to @p view and @p state while it
/// is read: the header as soon as its line is read, each row as soon as its line is. True when a complete
/// reply was applied: a bracketed header, data lines, and the header again as the very last line. On false,
/// whatever was applied before the fault stays; when the transfer itself failed nothing has changed.
/// @p headerApplied, when given, tells whether the reply's header reached the panel, so that the result on
/// show is the one asked for, even when the reply broke off after it.
bool LoadIPListPage(QueryClient& client, QueryState& state, const IPListView& view, qint32 pageNum,
                    qint32 pageLine, bool* headerApplied = nullptr);

/// Sets CmdNext, CmdPrev and CmdGo from the page fields of @p state, and enables CmdRef.
void setPageButtons(PanelView& panel, const QueryState& state);

} // namespace zelvora
