// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT

#include "Header.h"

#include <cstring>

namespace jet {
namespace {

std::array<std::uint8_t, header::kMaskedSize> makeMask()
{
    // RC4 with the engine's 4-byte key.
    const auto& key = header::kMaskKey;
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = std::uint8_t(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    std::array<std::uint8_t, header::kMaskedSize> out {};
    for (int n = 0, i = 0, j = 0; n < int(out.size()); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[n] = s[(s[i] + s[j]) & 0xFF];
    }
    return out;
}

} // namespace

const std::array<std::uint8_t, header::kMaskedSize>& headerMask()
{
    static const auto mask = makeMask();
    return mask;
}

Page headerPage(const HeaderInfo& info)
{
    Page p {};
    putPageType(p.data(), PageType::DatabaseHeader);
    std::memcpy(&p[header::kEngineName], "Standard Jet DB", 15);
    p[header::kVersion] = header::kJet4;

    // The protected area, in plain bytes first. 0x18..0x2F hold the same bytes in
    // every Jet 4 file; their meaning is not known.
    const std::uint8_t fixedStart[24]
        = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
           0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
    std::memcpy(&p[header::kMaskedStart], fixedStart, sizeof fixedStart);
    put16(&p[header::kCodePage], info.codePage);
    put32(&p[header::kEncryptionKey], 0);
    // No password: the password field holds only its mask, the creation date's
    // integer part repeated.
    const std::uint32_t mask = std::uint32_t(std::int32_t(info.creationDate));
    for (int i = 0; i < header::kPasswordMasks; ++i)
        put32(&p[header::kPassword + 4 * i], mask);
    // This is what the engine wrote in the database we model ours on.
    put32(&p[header::kUnknown], 0x261C);
    put16(&p[header::kSortOrder], info.sortOrder);
    std::memcpy(&p[header::kCreationDate], &info.creationDate, 8);
    const auto& ks = headerMask();
    for (std::size_t i = 0; i < ks.size(); ++i)
        p[header::kMaskedStart + i] ^= ks[i];

    const std::uint8_t version[8] = {0x54, 0x06, 0x00, 0x00, '4', '.', '0', 0x00};
    std::memcpy(&p[header::kVersionText], version, sizeof version);
    // A new file has 01 01 in the first slot, then 00 01.
    p[header::kSlots] = 0x01;
    p[header::kSlots + 1] = 0x01;
    for (std::size_t i = header::kSlots + 2; i < kPageSize; i += 2)
        p[i + 1] = 0x01;
    return p;
}

} // namespace jet
