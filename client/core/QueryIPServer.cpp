// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The address lookup: one request to the query server and its two bracketed values.
#include "QueryIPServer.h"

#include "LookupReply.h"

namespace zelvora {

bool QueryIPServer(QueryClient& client, const QString& page, QString& base, QString& Address,
                   QString& Location)
{
    if (!base.endsWith(u'/'))
        base += u'/';
    const std::optional<QStringList> lines
        = client.spool.FetchReplyLines(base + page, client.Inet2, kQueryIPSpool);
    if (!lines)
        return false;
    const std::optional<LookupReply> reply = readLookupReply(*lines);
    if (!reply)
        return false;
    Address = reply->Address;
    Location = reply->Location;
    return true;
}

} // namespace zelvora
