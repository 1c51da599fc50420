// Zelvora2007 - Access 2000 (Jet 4.0) database writer

#include "Header.h"

#include <cstring>

namespace jet {
namespace {

std::array<std::uint8_t, 128> makeMask()
{
    // RC4 with the 4-byte key C7 DA 39 6B.
    const std::uint8_t key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = std::uint8_t(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    std::array<std::uint8_t, 128> out {};
    for (int n = 0, i = 0, j = 0; n < 128; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[n] = s[(s[i] + s[j]) & 0xFF];
    }
    return out;
}

} // namespace

const std::array<std::uint8_t, 128>& headerMask()
{
    static const auto mask = makeMask();
    return mask;
}

Page headerPage(const HeaderInfo& info)
{
    Page p {};
    p[1] = 0x01;
    std::memcpy(&p[4], "Standard Jet DB", 15);
    p[0x14] = 0x01; // Jet 4

    // The protected area, in plain bytes first. 0x18..0x2F hold the same bytes in
    // every Jet 4 file; their meaning is not known.
    const std::uint8_t fixedStart[24]
        = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
           0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
    std::memcpy(&p[0x18], fixedStart, sizeof fixedStart);
    put16(&p[0x3C], info.codePage);
    put32(&p[0x3E], 0); // no database encryption
    // No password: the password field holds only its mask, the creation date's
    // integer part repeated.
    const std::uint32_t mask = std::uint32_t(std::int32_t(info.creationDate));
    for (int i = 0; i < 10; ++i)
        put32(&p[0x42 + 4 * i], mask);
    // Unknown value; this is what the engine wrote in the database we model ours on.
    put32(&p[0x6A], 0x261C);
    put16(&p[0x6E], info.sortOrder);
    std::memcpy(&p[0x72], &info.creationDate, 8);
    const auto& ks = headerMask();
    for (std::size_t i = 0; i < ks.size(); ++i)
        p[kHeaderMaskedStart + i] ^= ks[i];

    const std::uint8_t version[8] = {0x54, 0x06, 0x00, 0x00, '4', '.', '0', 0x00};
    std::memcpy(&p[0x98], version, sizeof version);
    // 256 two-byte slots of unknown use; a new file has 01 01 then 00 01.
    p[0xE00] = 0x01;
    p[0xE01] = 0x01;
    for (std::size_t i = 0xE02; i < kPageSize; i += 2)
        p[i + 1] = 0x01;
    return p;
}

} // namespace jet
