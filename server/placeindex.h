// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvora::server {

// A distinct pair of zone texts; every row of the table has one.
struct Place
{
    uint32_t zone1 = 0;
    uint32_t zone2 = 0;
};

// Latin letters compare without regard to case: fold A-Z to a-z.
std::string foldCase(std::string_view utf8);

// The places whose zone1 or zone2 contains a name, in place order.
class PlaceMatch
{
public:
    PlaceMatch() = default;
    PlaceMatch(std::span<const uint32_t> places, uint64_t rowCount);
    PlaceMatch(std::vector<uint32_t> places, uint64_t rowCount);
    PlaceMatch(PlaceMatch&&) = default;
    PlaceMatch& operator=(PlaceMatch&&) = default;
    PlaceMatch(const PlaceMatch&) = delete;
    PlaceMatch& operator=(const PlaceMatch&) = delete;

    std::span<const uint32_t> places() const { return m_places; }
    uint64_t rowCount() const { return m_rowCount; }
    size_t ownedBytes() const { return m_owned.capacity() * sizeof(uint32_t); }

private:
    std::vector<uint32_t> m_owned; // empty when m_places views the index
    std::span<const uint32_t> m_places;
    uint64_t m_rowCount = 0;
};

// Index of the character pairs (bigrams) of every zone text. A name of two
// characters is answered by one list; a longer name by the intersection of
// the lists of its pairs, checked against the texts; a name of one character
// by the union of the lists of the pairs it begins.
class PlaceIndex
{
public:
    // foldedZones: the zone texts after foldCase(); placeRowCounts: rows per place.
    PlaceIndex(const std::vector<std::string>& foldedZones, const std::vector<Place>& places,
               const std::vector<uint32_t>& placeRowCounts);

    // foldedName must have gone through foldCase().
    PlaceMatch find(std::string_view foldedName) const;

private:
    std::span<const uint32_t> list(size_t bigram) const;
    PlaceMatch findOneCharacter(uint32_t codePoint) const;

    const std::vector<std::string>& m_foldedZones;
    const std::vector<Place>& m_places;
    const std::vector<uint32_t>& m_placeRowCounts;
    std::vector<uint64_t> m_keys; // sorted bigram keys: first code point << 32 | second
    std::vector<uint32_t> m_listStart; // list of bigram i: m_lists[m_listStart[i] .. m_listStart[i + 1])
    std::vector<uint32_t> m_lists; // place ids
    std::vector<uint64_t> m_listRows; // rows of all places of each list
};

} // namespace zelvora::server
