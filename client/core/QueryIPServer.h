// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The address lookup: one request to the query server and its two bracketed values.
#pragma once

#include "QueryClient.h"

namespace zelvora {

/// Asks the query server for @p page ("getclientip.asp", or "getclientip.asp?IP=" and a normalised address)
/// under @p base, through Inet2 and the spool file QUERYIP.tmp, and reads the address and location of the
/// reply (readLookupReply()). A "/" is appended to @p base when it has none at its end, for the caller too.
/// False when the transfer fails, the body is empty, the spool file cannot be handled or the reply does not
/// hold two bracketed values; @p Address and @p Location mean nothing then. The spool file is gone when it
/// returns.
bool QueryIPServer(QueryClient& client, const QString& page, QString& base, QString& Address,
                   QString& Location);

} // namespace zelvora
