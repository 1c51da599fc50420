// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// Page 0: the database header.
#pragma once

#include "Bytes.h"
#include "Format.h"

#include <cstdint>

namespace jet {

struct HeaderInfo
{
    double creationDate = 0; // Access date
    std::uint16_t codePage = 1252;
    std::uint16_t sortOrder = kGeneralSortOrder;
};

Page headerPage(const HeaderInfo& info);

// The 128 key-stream bytes that mask the header's protected area (RC4 with the
// engine's fixed key). Applying them twice gives back the plain bytes.
const std::array<std::uint8_t, header::kMaskedSize>& headerMask();

} // namespace jet
