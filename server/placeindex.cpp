// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#include "placeindex.h"

#include <algorithm>
#include <unordered_map>

namespace zelvora::server {
namespace {

// Marks the end of a text, so that its last character starts a pair too.
constexpr uint32_t kEndOfText = 0x110000;

// Puts the first code point in the high half, so all pairs that begin with one character form one
// contiguous range of sorted keys, which findOneCharacter relies on.
uint64_t bigramKey(uint32_t first, uint32_t second)
{
    return (uint64_t(first) << 32) | second;
}

// Code points of a UTF-8 text. Zone texts and names are valid UTF-8; a stray
// byte still gets a code point of its own (past Unicode) rather than lost.
void decodeUtf8(std::string_view text, std::vector<uint32_t>& out)
{
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length; a continuation byte gives 0, and it stands alone, as
        // does a sequence cut short by the end of the text.
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (len == 0 || i + len > text.size()) {
            out.push_back(0x200000 | c);
            ++i;
            continue;
        }
        // Keeps the lead byte's payload bits, then adds six bits per continuation byte: C3 A9
        // gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
}

} // namespace

// Only ASCII A-Z change; every other byte, multibyte UTF-8 included, is copied as is, so the
// length never changes.
std::string foldCase(std::string_view utf8)
{
    std::string out(utf8);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

PlaceMatch::PlaceMatch(std::span<const uint32_t> places, uint64_t rowCount)
    : m_places(places)
    , m_rowCount(rowCount)
{
}

// m_owned is declared before m_places, so it is filled before the span is taken from it.
PlaceMatch::PlaceMatch(std::vector<uint32_t> places, uint64_t rowCount)
    : m_owned(std::move(places))
    , m_places(m_owned)
    , m_rowCount(rowCount)
{
}

PlaceIndex::PlaceIndex(const std::vector<std::string>& foldedZones, const std::vector<Place>& places,
                       const std::vector<uint32_t>& placeRowCounts)
    : m_foldedZones(foldedZones)
    , m_places(places)
    , m_placeRowCounts(placeRowCounts)
{
    // The distinct bigrams of each zone text, numbered in order of discovery.
    std::unordered_map<uint64_t, uint32_t> ids;
    std::vector<uint32_t> zoneStart {0};
    std::vector<uint32_t> zoneBigrams;
    std::vector<uint32_t> codePoints;
    std::vector<uint32_t> scratch;
    zoneStart.reserve(foldedZones.size() + 1);
    for (const std::string& zone : foldedZones) {
        decodeUtf8(zone, codePoints);
        scratch.clear();
        for (size_t i = 0; i < codePoints.size(); ++i) {
            // Each code point pairs with the next and the last with kEndOfText: "ab" gives (a, b)
            // and (b, end).
            const uint32_t next = i + 1 < codePoints.size() ? codePoints[i + 1] : kEndOfText;
            auto [it, inserted] = ids.try_emplace(bigramKey(codePoints[i], next), uint32_t(ids.size()));
            scratch.push_back(it->second);
        }
        // Sorted and deduplicated per zone, so the slice of zone z, zoneBigrams[zoneStart[z] ..
        // zoneStart[z + 1]), names each bigram once.
        std::sort(scratch.begin(), scratch.end());
        scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
        zoneBigrams.insert(zoneBigrams.end(), scratch.begin(), scratch.end());
        zoneStart.push_back(uint32_t(zoneBigrams.size()));
    }

    // Renumber the bigrams in key order, so that the pairs that begin with
    // one character lie next to each other.
    m_keys.reserve(ids.size());
    for (const auto& [key, id] : ids)
        m_keys.push_back(key);
    std::sort(m_keys.begin(), m_keys.end());
    std::vector<uint32_t> renumber(ids.size());
    for (size_t i = 0; i < m_keys.size(); ++i)
        renumber[ids[m_keys[i]]] = uint32_t(i);
    for (uint32_t& id : zoneBigrams)
        id = renumber[id];

    // One list per bigram of the places that hold it in either zone; two
    // passes (count, then fill) keep each list in place order.
    std::vector<uint32_t> lastPlace(m_keys.size(), UINT32_MAX);
    m_listStart.assign(m_keys.size() + 1, 0);
    m_listRows.assign(m_keys.size(), 0);
    const auto forEachBigram = [&](uint32_t place, auto&& visit) {
        // lastPlace stops a bigram found in both zones of one place, or in a place whose zone1
        // equals zone2, from listing that place twice or adding its rows twice.
        for (uint32_t zone : {places[place].zone1, places[place].zone2}) {
            for (uint32_t i = zoneStart[zone]; i < zoneStart[zone + 1]; ++i) {
                const uint32_t bigram = zoneBigrams[i];
                if (lastPlace[bigram] != place) {
                    lastPlace[bigram] = place;
                    visit(bigram);
                }
            }
        }
    };
    for (uint32_t p = 0; p < places.size(); ++p)
        forEachBigram(p, [&](uint32_t bigram) { ++m_listStart[bigram + 1]; });
    // Prefix sums turn the counts, stored one slot ahead, into start offsets; the last entry is
    // the total length.
    for (size_t i = 1; i < m_listStart.size(); ++i)
        m_listStart[i] += m_listStart[i - 1];
    m_lists.resize(m_listStart.back());
    std::vector<uint32_t> fill(m_listStart.begin(), m_listStart.end() - 1);
    // The second pass must visit the same bigrams as the first, so the marks are reset.
    std::fill(lastPlace.begin(), lastPlace.end(), UINT32_MAX);
    for (uint32_t p = 0; p < places.size(); ++p) {
        forEachBigram(p, [&](uint32_t bigram) {
            // Places are visited in increasing order, so each list comes out sorted, which the
            // binary_search in find needs.
            m_lists[fill[bigram]++] = p;
            m_listRows[bigram] += placeRowCounts[p];
        });
    }
}

std::span<const uint32_t> PlaceIndex::list(size_t bigram) const
{
    return std::span<const uint32_t>(m_lists).subspan(m_listStart[bigram],
                                                      m_listStart[bigram + 1] - m_listStart[bigram]);
}

PlaceMatch PlaceIndex::find(std::string_view foldedName) const
{
    std::vector<uint32_t> codePoints;
    decodeUtf8(foldedName, codePoints);
    if (codePoints.empty())
        return {};
    if (codePoints.size() == 1)
        return findOneCharacter(codePoints[0]);

    // Every pair of the name must occur; start from the shortest list.
    std::vector<size_t> bigrams;
    for (size_t i = 0; i + 1 < codePoints.size(); ++i) {
        const uint64_t key = bigramKey(codePoints[i], codePoints[i + 1]);
        auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
        if (it == m_keys.end() || *it != key)
            return {};
        bigrams.push_back(size_t(it - m_keys.begin()));
    }
    // A repeated pair, as "aa" in "aaa", is kept once.
    std::sort(bigrams.begin(), bigrams.end());
    bigrams.erase(std::unique(bigrams.begin(), bigrams.end()), bigrams.end());
    std::sort(bigrams.begin(), bigrams.end(),
              [&](size_t a, size_t b) { return list(a).size() < list(b).size(); });
    // For two characters the single pair is the name itself, so its list is the exact answer,
    // returned as a view with no copy and no text check.
    if (codePoints.size() == 2)
        return PlaceMatch(list(bigrams[0]), m_listRows[bigrams[0]]);

    std::vector<uint32_t> candidates(list(bigrams[0]).begin(), list(bigrams[0]).end());
    for (size_t b = 1; b < bigrams.size() && !candidates.empty(); ++b) {
        const auto other = list(bigrams[b]);
        // erase_if keeps order, so the candidates stay sorted by place.
        std::erase_if(candidates,
                      [&](uint32_t place) { return !std::binary_search(other.begin(), other.end(), place); });
    }
    // The pairs may lie apart, or in different zones: check the whole name.
    uint64_t rows = 0;
    // Example: "abc" passes the pair test for a place whose zone1 holds "ab" and whose zone2 holds
    // "bc", but neither holds "abc", so this check drops it.
    std::erase_if(candidates, [&](uint32_t place) {
        const Place& p = m_places[place];
        const bool match = m_foldedZones[p.zone1].find(foldedName) != std::string::npos
            || m_foldedZones[p.zone2].find(foldedName) != std::string::npos;
        if (match)
            rows += m_placeRowCounts[place];
        return !match;
    });
    return PlaceMatch(std::move(candidates), rows);
}

PlaceMatch PlaceIndex::findOneCharacter(uint32_t codePoint) const
{
    // Keys from (codePoint, 0) up to (codePoint + 1, 0) are exactly the pairs that start with
    // codePoint, (codePoint, kEndOfText) included, so a character at the end of a text counts.
    const auto begin = std::lower_bound(m_keys.begin(), m_keys.end(), bigramKey(codePoint, 0));
    const auto end = std::lower_bound(begin, m_keys.end(), bigramKey(codePoint + 1, 0));
    if (begin == end)
        return {};
    // One pair's list already holds the answer and is returned as a view.
    if (end - begin == 1) {
        const size_t bigram = size_t(begin - m_keys.begin());
        return PlaceMatch(list(bigram), m_listRows[bigram]);
    }
    // Several lists may share places; a mark per place unites them, and scanning the marks in
    // order gives sorted places with each place's rows counted once.
    std::vector<bool> seen(m_places.size());
    for (auto it = begin; it != end; ++it) {
        for (uint32_t place : list(size_t(it - m_keys.begin())))
            seen[place] = true;
    }
    std::vector<uint32_t> places;
    uint64_t rows = 0;
    for (uint32_t p = 0; p < seen.size(); ++p) {
        if (seen[p]) {
            places.push_back(p);
            rows += m_placeRowCounts[p];
        }
    }
    return PlaceMatch(std::move(places), rows);
}

} // namespace zelvora::server
