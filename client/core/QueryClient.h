// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The client side of the query server, as the main window holds it.
#pragma once

#include "Endpoints.h"
#include "ReplySpool.h"

namespace zelvora {

class HttpTransfer;

/// What every exchange with the query server goes through: its addresses, the three client instances,
/// each for one kind of request only, and the spool for replies that are read as lines.
struct QueryClient
{
    Endpoints endpoints;
    HttpTransfer& Inet1; ///< address-list pages
    HttpTransfer& Inet2; ///< address lookups
    HttpTransfer& Inet3; ///< speed test
    ReplySpool spool;
};

/// The part of the window's browsing state that a page load reads and writes.
struct QueryState
{
    qint32 nPageNum = 0; ///< the page to load next; after a good load, the page shown
    qint32 nPageLine = 0; ///< rows per page to ask for
    qint32 nPageCount = 0; ///< pages of the current result; 0 until a header has been applied
    qint16 nQType = 0; ///< 0: every row of the table; 1: the rows of the place name sQStr
    QString sQStr; ///< the place name of the last place-name query, trimmed, single quotes doubled
};

} // namespace zelvora
