// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The window-level browsing state.
#pragma once

#include "QueryClient.h"

namespace zelvora {

/// The browsing state of the main window; it lives as long as the window. The page fields and the query
/// come from QueryState, which the page load writes. The folder of the spool files, sAppPath, is kept by
/// the query client's ReplySpool.
struct BrowseState : QueryState
{
    QString sLocalIP; ///< the own address found by the last good own-address lookup
    qint16 nAnimFrame = 0; ///< frame of the busy animation, 0 to 4
};

} // namespace zelvora
