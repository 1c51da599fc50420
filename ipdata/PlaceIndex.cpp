// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "PlaceIndex.h"

#include "common/Utf8.h"

#include <algorithm>
#include <array>
#include <thread>

namespace zelvora::server {
namespace {

// A token is one to three code points of 21 bits each; the places a shorter
// token leaves free hold kNone.
constexpr uint32_t kNone = 0x1FFFFF;
// A byte that is no part of valid UTF-8 gets a code point of its own past
// Unicode rather than lost. Zone texts and names are valid UTF-8 in practice.
constexpr uint32_t kStrayByte = 0x1FFE00;

uint64_t tokenKey(uint32_t a, uint32_t b = kNone, uint32_t c = kNone)
{
    return (uint64_t(a) << 42) | (uint64_t(b) << 21) | c;
}

void decodeUtf8(std::string_view text, std::vector<uint32_t>& out)
{
    out.clear();
    for (size_t i = 0; i < text.size();) {
        const common::Utf8Char c = common::readUtf8(text, i);
        out.push_back(c.valid ? uint32_t(c.codePoint) : kStrayByte | uint32_t(c.codePoint));
        i += c.length;
    }
}

// Where a token first occurs in a zone, in characters; a token further on
// is noted as kFar.
constexpr uint8_t kFar = 255;

// A long name is looked for by this many of its rarest trigrams.
constexpr size_t kChosenTrigrams = 3;
// A zone's note in a search by trigrams: it holds the name. The bits below
// are the chosen trigrams it holds.
constexpr uint8_t kHoldsName = 0x80;

// The tokens of a text: its characters, bigrams and trigrams, each with the
// position it starts at.
void tokensOf(const std::vector<uint32_t>& cps, std::vector<std::pair<uint64_t, uint8_t>>& out)
{
    out.clear();
    for (size_t i = 0; i < cps.size(); ++i) {
        const auto at = uint8_t(std::min<size_t>(i, kFar));
        out.emplace_back(tokenKey(cps[i]), at);
        if (i + 1 < cps.size())
            out.emplace_back(tokenKey(cps[i], cps[i + 1]), at);
        if (i + 2 < cps.size())
            out.emplace_back(tokenKey(cps[i], cps[i + 1], cps[i + 2]), at);
    }
}

// Calls visit(token) once for every token of a row's place: the union of the
// sorted token lists of its two zones.
template<class Visit>
void forEachToken(std::span<const uint32_t> a, std::span<const uint32_t> b, Visit&& visit)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i] < b[j])) {
            visit(a[i++]);
        } else if (i == a.size() || b[j] < a[i]) {
            visit(b[j++]);
        } else {
            visit(a[i]);
            ++i;
            ++j;
        }
    }
}

// Numbers for token keys in the order they are first met: an open-addressing
// table, quicker than std::unordered_map for the millions of tokens of the
// zone texts.
class TokenNumbers
{
public:
    uint32_t number(uint64_t key)
    {
        if ((m_keys.size() + 1) * 10 > m_slots.size() * 7)
            grow();
        const uint64_t stored = key + 1; // 0 marks a free slot
        for (size_t slot = slotOf(key);; slot = (slot + 1) & (m_slots.size() - 1)) {
            if (m_slots[slot].key == stored)
                return m_slots[slot].number;
            if (m_slots[slot].key == 0) {
                m_slots[slot] = {stored, uint32_t(m_keys.size())};
                m_keys.push_back(key);
                return m_slots[slot].number;
            }
        }
    }
    // Every key, by number.
    const std::vector<uint64_t>& keys() const { return m_keys; }

private:
    struct Slot
    {
        uint64_t key = 0;
        uint32_t number = 0;
    };

    size_t slotOf(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift); }
    void grow()
    {
        const size_t size = m_slots.empty() ? size_t(1) << 16 : m_slots.size() * 2;
        m_shift = 64 - std::countr_zero(size);
        std::vector<Slot> old(size);
        old.swap(m_slots);
        for (const Slot& s : old) {
            if (s.key == 0)
                continue;
            size_t slot = slotOf(s.key - 1);
            while (m_slots[slot].key != 0)
                slot = (slot + 1) & (m_slots.size() - 1);
            m_slots[slot] = s;
        }
    }

    std::vector<Slot> m_slots;
    std::vector<uint64_t> m_keys;
    int m_shift = 64;
};

// Lists turned the other way: list l of `out` holds every i whose lists
// (listsOf) hold l, in rising order of i.
template<typename ListsOf>
void invert(size_t listCount, size_t itemCount, ListsOf&& listsOf, NumberLists& out)
{
    out.start.assign(listCount + 1, 0);
    for (size_t i = 0; i < itemCount; ++i)
        listsOf(i, [&](uint32_t list, size_t) { ++out.start[list + 1]; });
    for (size_t l = 0; l < listCount; ++l)
        out.start[l + 1] += out.start[l];
    out.items.resize(out.start.back());
    std::vector<uint32_t> next(out.start.begin(), out.start.end() - 1);
    for (size_t i = 0; i < itemCount; ++i)
        listsOf(i, [&](uint32_t list, size_t) { out.items[next[list]++] = uint32_t(i); });
}

bool holdsText(std::string_view text, std::string_view name)
{
    return text.find(name) != std::string_view::npos;
}

} // namespace

// What a search has learnt of each zone: bits of its own meaning. One per
// thread, reused by its searches; a number per search tells this search's
// notes from older ones without clearing them.
class PlaceIndex::ZoneNotes
{
public:
    void startSearch(size_t zoneCount)
    {
        if (m_search.size() < zoneCount) {
            m_search.resize(zoneCount, 0);
            m_note.resize(zoneCount, 0);
        }
        if (++m_current == 0) {
            std::fill(m_search.begin(), m_search.end(), 0);
            m_current = 1;
        }
    }
    uint8_t get(uint32_t zone) const { return m_search[zone] == m_current ? m_note[zone] : 0; }
    void add(uint32_t zone, uint8_t bits)
    {
        m_note[zone] = get(zone) | bits;
        m_search[zone] = m_current;
    }

private:
    std::vector<uint32_t> m_search;
    std::vector<uint8_t> m_note;
    uint32_t m_current = 0;
};

std::string foldCase(std::string_view utf8)
{
    std::string out(utf8);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

std::vector<uint32_t> PlaceMatch::rows(uint64_t offset, size_t count) const
{
    std::vector<uint32_t> out;
    out.reserve(std::min<uint64_t>(count, m_rows.size() > offset ? m_rows.size() - offset : 0));
    m_rows.select(offset, count, out);
    return out;
}

// The index as it is built, in vectors; written out as sections, read as views.
class PlaceIndex::Builder
{
public:
    Builder(const std::vector<std::string>& zones, const std::vector<Place>& places,
            std::span<const uint32_t> rowPlaces, Limits limits);
    void write(IndexFileWriter& out) const;

private:
    // In this order.
    void listTokens(); // m_keys, m_tokenZones, m_tokenZoneFirst
    uint32_t chooseRowSets(); // m_tokenSet, m_zoneSet; returns the number of sets
    NumberLists setsOfZones() const; // the sets each zone's rows go in, in rising order
    void fillRowSets(const NumberLists& zoneSets, uint32_t setCount);
    void layOutChunks(std::vector<uint32_t>& slot, size_t chunkCount, uint32_t setCount);

    std::string_view foldedZone(uint32_t zone) const
    {
        return std::string_view(m_foldedText)
            .substr(m_foldedStart[zone], m_foldedStart[zone + 1] - m_foldedStart[zone]);
    }
    size_t zoneCount() const { return m_foldedStart.size() - 1; }

    Limits m_limits;
    std::string m_foldedText;
    std::vector<uint32_t> m_foldedStart;
    const std::vector<Place>& m_places;
    std::span<const uint32_t> m_rowPlaces;
    std::vector<uint64_t> m_keys;
    NumberLists m_tokenZones;
    std::vector<uint8_t> m_tokenZoneFirst;
    std::vector<uint32_t> m_tokenSet;
    std::vector<uint32_t> m_zoneSet;
    std::vector<uint32_t> m_setStart;
    RowSetPool m_pool;
    NumberLists m_zoneFirstPlaces;
    NumberLists m_zoneSecondPlaces;
    NumberLists m_placeRows;
};

void PlaceIndex::write(const std::vector<std::string>& zones, const std::vector<Place>& places,
                       std::span<const uint32_t> rowPlaces, Limits limits, IndexFileWriter& out)
{
    Builder(zones, places, rowPlaces, limits).write(out);
}

PlaceIndex::Builder::Builder(const std::vector<std::string>& zones, const std::vector<Place>& places,
                             std::span<const uint32_t> rowPlaces, Limits limits)
    : m_limits(limits)
    , m_places(places)
    , m_rowPlaces(rowPlaces)
{
    m_foldedStart.reserve(zones.size() + 1);
    m_foldedStart.push_back(0);
    for (const std::string& zone : zones) {
        m_foldedText += foldCase(zone);
        m_foldedStart.push_back(uint32_t(m_foldedText.size()));
    }
    listTokens();
    const size_t zoneTotal = zoneCount();
    invert(
        zoneTotal, places.size(), [&](size_t p, auto&& add) { add(places[p].zone1, 0); }, m_zoneFirstPlaces);
    invert(
        zoneTotal, places.size(), [&](size_t p, auto&& add) { add(places[p].zone2, 0); }, m_zoneSecondPlaces);
    invert(
        places.size(), rowPlaces.size(), [&](size_t r, auto&& add) { add(rowPlaces[r], 0); }, m_placeRows);
    const uint32_t setCount = chooseRowSets();
    fillRowSets(setsOfZones(), setCount);
}

void PlaceIndex::Builder::write(IndexFileWriter& out) const
{
    const uint64_t limits[] = {m_limits.tokenSetRows, m_limits.tokenSetZones, m_limits.zoneSetRows,
                               m_limits.checkZones,   m_limits.checkRows,     m_limits.zoneWork};
    out.add(IndexSection::SearchLimits, std::span<const uint64_t>(limits));
    out.add(IndexSection::FoldedZones, std::string_view(m_foldedText));
    out.add(IndexSection::FoldedStart, m_foldedStart);
    out.add(IndexSection::TokenKeys, m_keys);
    out.add(IndexSection::TokenZoneStart, m_tokenZones.start);
    out.add(IndexSection::TokenZoneItems, m_tokenZones.items);
    out.add(IndexSection::TokenZoneFirst, m_tokenZoneFirst);
    out.add(IndexSection::TokenSet, m_tokenSet);
    out.add(IndexSection::ZoneSet, m_zoneSet);
    out.add(IndexSection::SetStart, m_setStart);
    out.add(IndexSection::SetChunks, m_pool.chunks);
    out.add(IndexSection::SetArrays, m_pool.arrays);
    out.add(IndexSection::SetBitmaps, m_pool.bitmaps);
    out.add(IndexSection::ZoneFirstStart, m_zoneFirstPlaces.start);
    out.add(IndexSection::ZoneFirstItems, m_zoneFirstPlaces.items);
    out.add(IndexSection::ZoneSecondStart, m_zoneSecondPlaces.start);
    out.add(IndexSection::ZoneSecondItems, m_zoneSecondPlaces.items);
    out.add(IndexSection::PlaceRowStart, m_placeRows.start);
    out.add(IndexSection::PlaceRowItems, m_placeRows.items);
}

PlaceIndex::PlaceIndex(const IndexFile& index, std::span<const Place> places,
                       std::span<const uint32_t> rowPlaces)
    : m_foldedText(index.text(IndexSection::FoldedZones))
    , m_foldedStart(index.section<uint32_t>(IndexSection::FoldedStart))
    , m_places(places)
    , m_rowPlaces(rowPlaces)
    , m_keys(index.section<uint64_t>(IndexSection::TokenKeys))
    , m_tokenZones {index.section<uint32_t>(IndexSection::TokenZoneStart),
                    index.section<uint32_t>(IndexSection::TokenZoneItems)}
    , m_tokenZoneFirst(index.section<uint8_t>(IndexSection::TokenZoneFirst))
    , m_tokenSet(index.section<uint32_t>(IndexSection::TokenSet))
    , m_zoneSet(index.section<uint32_t>(IndexSection::ZoneSet))
    , m_setStart(index.section<uint32_t>(IndexSection::SetStart))
    , m_pool {index.section<RowChunk>(IndexSection::SetChunks),
              index.section<uint16_t>(IndexSection::SetArrays),
              index.section<uint64_t>(IndexSection::SetBitmaps)}
    , m_zoneFirstPlaces {index.section<uint32_t>(IndexSection::ZoneFirstStart),
                         index.section<uint32_t>(IndexSection::ZoneFirstItems)}
    , m_zoneSecondPlaces {index.section<uint32_t>(IndexSection::ZoneSecondStart),
                          index.section<uint32_t>(IndexSection::ZoneSecondItems)}
    , m_placeRows {index.section<uint32_t>(IndexSection::PlaceRowStart),
                   index.section<uint32_t>(IndexSection::PlaceRowItems)}
{
    const auto limits = index.section<uint64_t>(IndexSection::SearchLimits);
    if (limits.size() != 6)
        index.refuse(IndexSection::SearchLimits, "not six numbers");
    m_limits = {limits[0], size_t(limits[1]), limits[2], size_t(limits[3]), limits[4], size_t(limits[5])};
    // The counts the searches rely on; the contents are the file's checksums' to vouch for.
    const size_t zones = m_foldedStart.empty() ? 0 : m_foldedStart.size() - 1;
    const auto lists = [&](const NumberListsView& l, size_t count, IndexSection id) {
        if (l.start.size() != count + 1 || l.start.back() != l.items.size())
            index.refuse(id, "lists that do not fit");
    };
    if (zones == 0 || m_foldedStart.back() != m_foldedText.size())
        index.refuse(IndexSection::FoldedStart, "zones that do not fit");
    lists(m_tokenZones, m_keys.size(), IndexSection::TokenZoneStart);
    lists(m_zoneFirstPlaces, zones, IndexSection::ZoneFirstStart);
    lists(m_zoneSecondPlaces, zones, IndexSection::ZoneSecondStart);
    lists(m_placeRows, places.size(), IndexSection::PlaceRowStart);
    if (m_tokenZoneFirst.size() != m_tokenZones.items.size())
        index.refuse(IndexSection::TokenZoneFirst, "not one for each token zone");
    if (m_tokenSet.size() != m_keys.size())
        index.refuse(IndexSection::TokenSet, "not one for each token");
    if (m_zoneSet.size() != zones)
        index.refuse(IndexSection::ZoneSet, "not one for each zone");
    if (m_setStart.empty() || m_setStart.back() != m_pool.chunks.size())
        index.refuse(IndexSection::SetStart, "sets that do not fit");
}

void PlaceIndex::Builder::listTokens()
{
    // The tokens of every zone text, each once per zone at its first
    // position, numbered in order of discovery.
    TokenNumbers ids;
    NumberLists zoneTokens;
    std::vector<uint8_t> zoneTokenFirst;
    {
        std::vector<uint32_t> cps;
        std::vector<std::pair<uint64_t, uint8_t>> keys;
        std::vector<uint32_t> lastZone;
        for (uint32_t z = 0; z < zoneCount(); ++z) {
            decodeUtf8(foldedZone(z), cps);
            tokensOf(cps, keys);
            for (const auto& [key, at] : keys) {
                const uint32_t id = ids.number(key);
                if (id == lastZone.size())
                    lastZone.push_back(UINT32_MAX);
                if (lastZone[id] == z)
                    continue; // met earlier in this zone
                lastZone[id] = z;
                zoneTokens.items.push_back(id);
                zoneTokenFirst.push_back(at);
            }
            zoneTokens.close();
        }
    }

    // Renumber them in key order, for the binary search of find().
    m_keys = ids.keys();
    ids = {};
    std::vector<uint32_t> order(m_keys.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return m_keys[a] < m_keys[b]; });
    std::vector<uint32_t> renumber(order.size());
    for (uint32_t rank = 0; rank < order.size(); ++rank)
        renumber[order[rank]] = rank;
    std::vector<uint64_t> sorted(order.size());
    for (uint32_t rank = 0; rank < order.size(); ++rank)
        sorted[rank] = m_keys[order[rank]];
    m_keys.swap(sorted);
    for (uint32_t& id : zoneTokens.items)
        id = renumber[id];

    // The zones of each token, and where in each zone it first occurs.
    m_tokenZoneFirst.resize(zoneTokens.items.size());
    invert(
        m_keys.size(), zoneCount(),
        [&](size_t z, auto&& add) {
            for (uint32_t i = zoneTokens.start[z]; i < zoneTokens.start[z + 1]; ++i)
                add(zoneTokens.items[i], i);
        },
        m_tokenZones);
    std::vector<uint32_t> next(m_tokenZones.start.begin(), m_tokenZones.start.end() - 1);
    for (size_t z = 0; z < zoneCount(); ++z) {
        for (uint32_t i = zoneTokens.start[z]; i < zoneTokens.start[z + 1]; ++i)
            m_tokenZoneFirst[next[zoneTokens.items[i]]++] = zoneTokenFirst[i];
    }
}

uint32_t PlaceIndex::Builder::chooseRowSets()
{
    // Tokens first, then zones. A token's rows are counted through its
    // zones, which counts a place whose two zones both hold it twice: near
    // enough to choose by.
    std::vector<uint64_t> zoneRowCount(zoneCount(), 0);
    for (uint32_t p = 0; p < m_places.size(); ++p) {
        const size_t placeRows = m_placeRows[p].size();
        zoneRowCount[m_places[p].zone1] += placeRows;
        if (m_places[p].zone2 != m_places[p].zone1)
            zoneRowCount[m_places[p].zone2] += placeRows;
    }
    uint32_t setCount = 0;
    m_tokenSet.assign(m_keys.size(), UINT32_MAX);
    for (size_t t = 0; t < m_keys.size(); ++t) {
        uint64_t tokenRows = 0;
        for (uint32_t zone : m_tokenZones[t])
            tokenRows += zoneRowCount[zone];
        if (tokenRows >= m_limits.tokenSetRows || m_tokenZones[t].size() >= m_limits.tokenSetZones)
            m_tokenSet[t] = setCount++;
    }
    m_zoneSet.assign(zoneCount(), UINT32_MAX);
    for (size_t z = 0; z < zoneCount(); ++z) {
        if (zoneRowCount[z] >= m_limits.zoneSetRows)
            m_zoneSet[z] = setCount++;
    }
    return setCount;
}

NumberLists PlaceIndex::Builder::setsOfZones() const
{
    const size_t tokenCount = m_keys.size();
    const size_t zoneTotal = zoneCount();
    NumberLists zoneSets;
    zoneSets.start.assign(zoneTotal + 1, 0);
    for (size_t t = 0; t < tokenCount; ++t) {
        if (m_tokenSet[t] != UINT32_MAX) {
            for (uint32_t zone : m_tokenZones[t])
                ++zoneSets.start[zone + 1];
        }
    }
    for (size_t z = 0; z < zoneTotal; ++z)
        zoneSets.start[z + 1] += zoneSets.start[z] + (m_zoneSet[z] != UINT32_MAX ? 1 : 0);
    zoneSets.items.resize(zoneSets.start.back());
    std::vector<uint32_t> next(zoneSets.start.begin(), zoneSets.start.end() - 1);
    for (size_t t = 0; t < tokenCount; ++t) {
        if (m_tokenSet[t] != UINT32_MAX) {
            for (uint32_t zone : m_tokenZones[t])
                zoneSets.items[next[zone]++] = m_tokenSet[t];
        }
    }
    for (size_t z = 0; z < zoneTotal; ++z) {
        if (m_zoneSet[z] != UINT32_MAX)
            zoneSets.items[next[z]++] = m_zoneSet[z];
    }
    return zoneSets;
}

void PlaceIndex::Builder::fillRowSets(const NumberLists& zoneSets, uint32_t setCount)
{
    // Two passes over the rows: count each set's rows in each chunk, then
    // fill the chunks. The chunks are shared out among threads; chunk-major
    // counters keep the counters of one chunk in cache.
    const size_t chunkCount = (m_rowPlaces.size() + kChunkRows - 1) / kChunkRows;
    std::vector<uint32_t> slot(chunkCount * setCount, 0);
    const auto forEachRowSet = [&](auto&& visit) {
        const size_t threads
            = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, std::max<size_t>(chunkCount, 1));
        std::vector<std::thread> workers;
        for (size_t w = 0; w < threads; ++w) {
            workers.emplace_back([&, w] {
                for (size_t c = w; c < chunkCount; c += threads) {
                    uint32_t* chunkSlots = slot.data() + c * setCount;
                    const auto end = uint32_t(std::min<size_t>((c + 1) * kChunkRows, m_rowPlaces.size()));
                    for (auto r = uint32_t(c * kChunkRows); r < end; ++r) {
                        const Place& place = m_places[m_rowPlaces[r]];
                        forEachToken(zoneSets[place.zone1], zoneSets[place.zone2],
                                     [&](uint32_t set) { visit(r, chunkSlots[set]); });
                    }
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
    };
    forEachRowSet([](uint32_t, uint32_t& count) { ++count; });
    layOutChunks(slot, chunkCount, setCount);
    std::vector<uint32_t> filled(m_pool.chunks.size(), 0);
    forEachRowSet([&](uint32_t r, uint32_t s) {
        const RowChunk& chunk = m_pool.chunks[s];
        const auto low = uint16_t(r);
        if (chunk.bitmap)
            m_pool.bitmaps[chunk.offset + low / 64] |= uint64_t(1) << (low % 64);
        else
            m_pool.arrays[chunk.offset + filled[s]++] = low;
    });
}

void PlaceIndex::Builder::layOutChunks(std::vector<uint32_t>& slot, size_t chunkCount, uint32_t setCount)
{
    // slot[c * setCount + s] holds the rows set s has in chunk c, and gets
    // the number of that chunk in the pool.
    m_setStart.reserve(setCount + 1);
    size_t arrayRows = 0;
    size_t bitmapChunks = 0;
    for (size_t set = 0; set < setCount; ++set) {
        m_setStart.push_back(uint32_t(m_pool.chunks.size()));
        uint32_t before = 0;
        for (size_t c = 0; c < chunkCount; ++c) {
            uint32_t& s = slot[c * setCount + set];
            if (s == 0)
                continue;
            RowChunk chunk;
            chunk.before = before;
            chunk.count = s;
            chunk.key = uint16_t(c);
            chunk.bitmap = s > kMaxArrayRows;
            if (chunk.bitmap) {
                chunk.offset = uint32_t(bitmapChunks * kBitmapWords);
                ++bitmapChunks;
            } else {
                chunk.offset = uint32_t(arrayRows);
                arrayRows += s;
            }
            before += s;
            s = uint32_t(m_pool.chunks.size());
            m_pool.chunks.push_back(chunk);
        }
    }
    m_setStart.push_back(uint32_t(m_pool.chunks.size()));
    m_pool.chunks.shrink_to_fit();
    m_pool.arrays.resize(arrayRows);
    m_pool.bitmaps.assign(bitmapChunks * kBitmapWords, 0);
}

size_t PlaceIndex::memoryBytes() const
{
    return m_pool.memoryBytes() + m_setStart.size_bytes() + m_keys.size_bytes() + m_tokenZones.memoryBytes()
        + m_tokenZoneFirst.size_bytes() + m_tokenSet.size_bytes() + m_zoneSet.size_bytes()
        + m_zoneFirstPlaces.memoryBytes() + m_zoneSecondPlaces.memoryBytes() + m_placeRows.memoryBytes();
}

std::string PlaceIndex::memoryReport() const
{
    const auto mib = [](size_t bytes) { return std::to_string((bytes + (1 << 19)) >> 20) + " MiB"; };
    size_t tokenSets = 0;
    for (uint32_t set : m_tokenSet)
        tokenSets += set != UINT32_MAX;
    return std::to_string(m_keys.size()) + " tokens, " + std::to_string(tokenSets) + " token and "
        + std::to_string(rowSetCount() - tokenSets) + " zone row sets: " + mib(m_pool.memoryBytes())
        + " row sets, "
        + mib(m_tokenZones.memoryBytes() + m_tokenZoneFirst.size_bytes() + m_keys.size_bytes())
        + " token zones, "
        + mib(m_zoneFirstPlaces.memoryBytes() + m_zoneSecondPlaces.memoryBytes() + m_placeRows.memoryBytes()
              + m_foldedText.size())
        + " places and texts";
}

int64_t PlaceIndex::tokenOf(uint64_t key) const
{
    const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    return it == m_keys.end() || *it != key ? -1 : int64_t(it - m_keys.begin());
}

bool PlaceIndex::tokenRows(size_t token, RowSetView& rows) const
{
    if (m_tokenSet[token] == UINT32_MAX)
        return false;
    rows = setOf(m_tokenSet[token]);
    return true;
}

bool PlaceIndex::zoneRows(uint32_t zone, RowSetView& rows) const
{
    if (m_zoneSet[zone] == UINT32_MAX)
        return false;
    rows = setOf(m_zoneSet[zone]);
    return true;
}

PlaceMatch PlaceIndex::find(std::string_view foldedName) const
{
    std::vector<uint32_t> cps;
    decodeUtf8(foldedName, cps);
    if (cps.empty())
        return {};
    // A name of up to three characters is a token: a zone holds it exactly
    // when the token's list says so.
    if (cps.size() <= 3) {
        const int64_t token
            = tokenOf(tokenKey(cps[0], cps.size() > 1 ? cps[1] : kNone, cps.size() > 2 ? cps[2] : kNone));
        if (token < 0)
            return {};
        RowSetView rows;
        if (tokenRows(size_t(token), rows))
            return PlaceMatch(rows);
        return rowsOfZones(m_tokenZones[size_t(token)]);
    }
    // The trigrams of the name, each once, with where it first starts.
    std::vector<Trigram> trigrams;
    bool repeats = false;
    for (size_t i = 0; i + 2 < cps.size(); ++i) {
        const int64_t token = tokenOf(tokenKey(cps[i], cps[i + 1], cps[i + 2]));
        if (token < 0)
            return {};
        const bool seen = std::any_of(trigrams.begin(), trigrams.end(),
                                      [&](const Trigram& t) { return t.token == size_t(token); });
        repeats = repeats || seen;
        if (!seen)
            trigrams.push_back({size_t(token), i});
    }
    return findLong(foldedName, std::move(trigrams), repeats);
}

PlaceMatch PlaceIndex::rowsOfZones(std::span<const uint32_t> zones) const
{
    if (zones.empty())
        return {};
    constexpr uint8_t kListed = 1;
    thread_local ZoneNotes notes;
    notes.startSearch(zoneCount());
    for (uint32_t zone : zones)
        notes.add(zone, kListed);

    // The rows gather in a bitmap of the whole table, with a mask of the
    // words that got rows: only those are read and cleared again.
    const size_t chunkCount = (m_rowPlaces.size() + kChunkRows - 1) / kChunkRows;
    thread_local std::vector<uint64_t> words;
    thread_local std::vector<uint64_t> used;
    if (words.size() < chunkCount * kBitmapWords) {
        words.assign(chunkCount * kBitmapWords, 0);
        used.assign(chunkCount * kMaskWords, 0);
    }
    const auto addRow = [&](uint32_t row) {
        words[row / 64] |= uint64_t(1) << (row % 64);
        used[row / 4096] |= uint64_t(1) << (row / 64 % 64);
    };
    const auto addPlace = [&](uint32_t place) {
        for (uint32_t row : m_placeRows[place])
            addRow(row);
    };
    for (uint32_t zone : zones) {
        RowSetView set;
        if (zoneRows(zone, set)) {
            for (const RowChunk& chunk : set.chunks()) {
                uint64_t* target = words.data() + size_t(chunk.key) * kBitmapWords;
                if (chunk.bitmap) {
                    const uint64_t* bits = set.bitmapOf(chunk);
                    for (uint32_t w = 0; w < kBitmapWords; ++w)
                        target[w] |= bits[w];
                    std::fill_n(used.data() + size_t(chunk.key) * kMaskWords, kMaskWords, ~uint64_t(0));
                } else {
                    const uint32_t base = uint32_t(chunk.key) << 16;
                    for (uint16_t low : set.arrayOf(chunk))
                        addRow(base | low);
                }
            }
            continue;
        }
        for (uint32_t place : m_zoneFirstPlaces[zone])
            addPlace(place);
        // A place whose zone1 is listed too has its rows already.
        for (uint32_t place : m_zoneSecondPlaces[zone]) {
            if (!(notes.get(m_places[place].zone1) & kListed))
                addPlace(place);
        }
    }
    RowSetBuilder builder;
    for (size_t c = 0; c < chunkCount; ++c) {
        uint64_t* mask = used.data() + c * kMaskWords;
        if (std::any_of(mask, mask + kMaskWords, [](uint64_t m) { return m != 0; }))
            builder.takeChunk(uint16_t(c), words.data() + c * kBitmapWords, mask);
    }
    return PlaceMatch(std::make_shared<const RowSetPool>(builder.finish()));
}

namespace {

// The rows of one chunk that every set has: in `offsets` when every set keeps
// the chunk as an array, else in the bitmap `words`. The lead set is the
// smallest.
enum class Shared
{
    None,
    Offsets,
    Bitmap
};
Shared sharedRows(std::span<const RowSetView> sets, const RowChunk& lead, std::vector<uint16_t>& offsets,
                  uint64_t* words)
{
    std::array<const RowChunk*, 4> chunks {};
    bool arrays = !lead.bitmap;
    chunks[0] = &lead;
    for (size_t s = 1; s < sets.size(); ++s) {
        chunks[s] = sets[s].findChunk(lead.key);
        if (!chunks[s])
            return Shared::None;
        arrays = arrays && !chunks[s]->bitmap;
    }
    if (arrays) {
        const auto first = sets[0].arrayOf(lead);
        offsets.assign(first.begin(), first.end());
        for (size_t s = 1; s < sets.size() && !offsets.empty(); ++s) {
            const auto other = sets[s].arrayOf(*chunks[s]);
            const auto end = std::set_intersection(offsets.begin(), offsets.end(), other.begin(), other.end(),
                                                   offsets.begin());
            offsets.erase(end, offsets.end());
        }
        return offsets.empty() ? Shared::None : Shared::Offsets;
    }
    std::fill(words, words + kBitmapWords, 0);
    if (lead.bitmap) {
        std::copy_n(sets[0].bitmapOf(lead), kBitmapWords, words);
    } else {
        for (uint16_t low : sets[0].arrayOf(lead))
            words[low / 64] |= uint64_t(1) << (low % 64);
    }
    for (size_t s = 1; s < sets.size(); ++s) {
        if (chunks[s]->bitmap) {
            const uint64_t* bits = sets[s].bitmapOf(*chunks[s]);
            for (uint32_t w = 0; w < kBitmapWords; ++w)
                words[w] &= bits[w];
        } else {
            uint64_t kept[kBitmapWords] = {};
            for (uint16_t low : sets[s].arrayOf(*chunks[s]))
                kept[low / 64] |= words[low / 64] & (uint64_t(1) << (low % 64));
            std::copy(std::begin(kept), std::end(kept), words);
        }
    }
    return Shared::Bitmap;
}

} // namespace

PlaceMatch PlaceIndex::findLong(std::string_view foldedName, std::vector<Trigram> trigrams,
                                bool repeats) const
{
    // A zone that holds the name holds all its trigrams; the converse fails
    // only when they lie apart. The rarest trigrams, by the zones that hold
    // them, bound the work.
    std::sort(trigrams.begin(), trigrams.end(), [&](const Trigram& a, const Trigram& b) {
        return m_tokenZones[a.token].size() < m_tokenZones[b.token].size();
    });
    const std::span<const Trigram> chosen(trigrams.data(), std::min(trigrams.size(), kChosenTrigrams));

    RowSetView set;
    bool setsForAll = true;
    for (size_t k = chosen.size(); k-- > 0;)
        setsForAll = setsForAll && tokenRows(chosen[k].token, set);
    // `set` is now the rarest trigram's, when all have one.
    const size_t rarestZones = m_tokenZones[chosen[0].token].size();
    if (!setsForAll || (rarestZones <= m_limits.checkZones && set.size() <= m_limits.checkRows))
        return checkZones(foldedName, chosen);

    // The rarest trigrams are held by many zones, and have row sets.
    std::vector<RowSetView> sets(chosen.size());
    size_t zoneWork = 0;
    for (size_t k = 0; k < chosen.size(); ++k) {
        tokenRows(chosen[k].token, sets[k]);
        zoneWork += m_tokenZones[chosen[k].token].size();
    }
    std::sort(sets.begin(), sets.end(),
              [](const RowSetView& a, const RowSetView& b) { return a.size() < b.size(); });
    thread_local ZoneNotes notes;
    notes.startSearch(zoneCount());
    if (zoneWork > m_limits.zoneWork)
        return checkRows(foldedName, sets, notes);

    // The rows that the chosen sets share are the rows of the places that
    // hold the chosen trigrams, in one zone or the two together. Of those,
    // the places that do not hold the name are found from the zones: a zone
    // that holds every chosen trigram but not the name, or two zones that
    // hold some each. Their rows are taken out.
    noteZones(foldedName, chosen, !repeats && chosen.size() == trigrams.size(), notes);
    return sharedRowsExcept(sets, rowsWithoutName(chosen, notes));
}

PlaceMatch PlaceIndex::checkZones(std::string_view foldedName, std::span<const Trigram> chosen) const
{
    // A trigram of few zones: they are checked, and their rows taken.
    const auto zonesOf = [&](size_t k) { return m_tokenZones[chosen[k].token]; };
    std::vector<uint32_t> zones;
    for (uint32_t zone : zonesOf(0)) {
        bool candidate = true;
        for (size_t k = 1; k < chosen.size() && candidate; ++k)
            candidate = std::binary_search(zonesOf(k).begin(), zonesOf(k).end(), zone);
        if (candidate && holdsText(foldedZone(zone), foldedName))
            zones.push_back(zone);
    }
    return rowsOfZones(zones);
}

PlaceMatch PlaceIndex::checkRows(std::string_view foldedName, std::span<const RowSetView> sets,
                                 ZoneNotes& notes) const
{
    // Trigrams of so many zones that the rows they share are fewer to check
    // than the zones: each row, each zone once.
    constexpr uint8_t kKnown = 1;
    constexpr uint8_t kHolds = 2;
    const auto holds = [&](uint32_t zone) {
        const uint8_t note = notes.get(zone);
        if (note & kKnown)
            return (note & kHolds) != 0;
        const bool found = holdsText(foldedZone(zone), foldedName);
        notes.add(zone, found ? kKnown | kHolds : kKnown);
        return found;
    };
    RowSetBuilder builder;
    const auto offer = [&](uint32_t row) {
        const Place& place = m_places[m_rowPlaces[row]];
        if (holds(place.zone1) || holds(place.zone2))
            builder.add(row);
    };
    std::vector<uint16_t> offsets;
    uint64_t words[kBitmapWords];
    for (const RowChunk& chunk : sets[0].chunks()) {
        const uint32_t base = uint32_t(chunk.key) << 16;
        switch (sharedRows(sets, chunk, offsets, words)) {
        case Shared::None:
            break;
        case Shared::Offsets:
            for (uint16_t low : offsets)
                offer(base | low);
            break;
        case Shared::Bitmap:
            for (uint32_t w = 0; w < kBitmapWords; ++w) {
                for (uint64_t word = words[w]; word != 0; word &= word - 1)
                    offer(base | (w * 64 + uint32_t(std::countr_zero(word))));
            }
            break;
        }
    }
    return PlaceMatch(std::make_shared<const RowSetPool>(builder.finish()));
}

void PlaceIndex::noteZones(std::string_view foldedName, std::span<const Trigram> chosen, bool positionsTell,
                           ZoneNotes& notes) const
{
    // The chosen lists are merged, so that each zone is met once, in order.
    // Where the chosen trigrams are all the name's, each once, a zone whose
    // first trigrams lie as in the name holds it; any other is read.
    const auto zonesOf = [&](size_t k) { return m_tokenZones[chosen[k].token]; };
    const auto all = uint8_t((1u << chosen.size()) - 1);
    std::array<size_t, kChosenTrigrams> next {};
    for (;;) {
        uint32_t zone = UINT32_MAX;
        for (size_t k = 0; k < chosen.size(); ++k) {
            if (next[k] < zonesOf(k).size())
                zone = std::min(zone, zonesOf(k)[next[k]]);
        }
        if (zone == UINT32_MAX)
            break;
        uint8_t note = 0;
        bool aligned = true;
        int64_t start = -1;
        for (size_t k = 0; k < chosen.size(); ++k) {
            if (next[k] == zonesOf(k).size() || zonesOf(k)[next[k]] != zone)
                continue;
            note |= uint8_t(1u << k);
            const uint8_t first = m_tokenZoneFirst[m_tokenZones.start[chosen[k].token] + next[k]];
            const int64_t at = int64_t(first) - int64_t(chosen[k].offset);
            aligned = aligned && first != kFar && (start < 0 || at == start) && at >= 0;
            start = at;
            ++next[k];
        }
        if (note == all && ((positionsTell && aligned) || holdsText(foldedZone(zone), foldedName)))
            note |= kHoldsName;
        notes.add(zone, note);
    }
}

std::vector<uint32_t> PlaceIndex::rowsWithoutName(std::span<const Trigram> chosen,
                                                  const ZoneNotes& notes) const
{
    const auto all = uint8_t((1u << chosen.size()) - 1);
    const auto chosenOf = [&](uint32_t zone) { return uint8_t(notes.get(zone) & all); };
    const auto holdsName = [&](uint32_t zone) { return (notes.get(zone) & kHoldsName) != 0; };
    std::vector<uint32_t> wrongRows;
    const auto wrong = [&](uint32_t place) {
        const auto rows = m_placeRows[place];
        wrongRows.insert(wrongRows.end(), rows.begin(), rows.end());
    };
    for (size_t k = 0; k < chosen.size(); ++k) {
        for (uint32_t zone : m_tokenZones[chosen[k].token]) {
            const uint8_t own = chosenOf(zone);
            if (own & ((1u << k) - 1))
                continue; // met in an earlier list
            if (own == all) {
                if (holdsName(zone))
                    continue;
                for (uint32_t place : m_zoneFirstPlaces[zone]) {
                    if (!holdsName(m_places[place].zone2))
                        wrong(place);
                }
                for (uint32_t place : m_zoneSecondPlaces[zone]) {
                    const uint32_t first = m_places[place].zone1;
                    if (chosenOf(first) != all && !holdsName(first))
                        wrong(place); // else met as the first zone
                }
                continue;
            }
            for (uint32_t place : m_zoneSecondPlaces[zone]) {
                const uint8_t first = chosenOf(m_places[place].zone1);
                if (first != all && (first | own) == all)
                    wrong(place);
            }
        }
    }
    std::sort(wrongRows.begin(), wrongRows.end());
    return wrongRows;
}

PlaceMatch PlaceIndex::sharedRowsExcept(std::span<const RowSetView> sets,
                                        const std::vector<uint32_t>& wrongRows) const
{
    RowSetBuilder builder;
    std::vector<uint16_t> offsets;
    uint64_t words[kBitmapWords];
    auto nextWrong = wrongRows.begin();
    for (const RowChunk& chunk : sets[0].chunks()) {
        const uint32_t base = uint32_t(chunk.key) << 16;
        const Shared shared = sharedRows(sets, chunk, offsets, words);
        if (shared == Shared::None)
            continue;
        while (nextWrong != wrongRows.end() && *nextWrong < base)
            ++nextWrong;
        const auto wrongEnd = std::lower_bound(nextWrong, wrongRows.end(), base + kChunkRows);
        if (shared == Shared::Offsets) {
            std::vector<uint16_t> kept;
            if (nextWrong != wrongEnd) {
                std::vector<uint16_t> lows;
                for (auto it = nextWrong; it != wrongEnd; ++it)
                    lows.push_back(uint16_t(*it));
                std::set_difference(offsets.begin(), offsets.end(), lows.begin(), lows.end(),
                                    std::back_inserter(kept));
                offsets.swap(kept);
            }
            builder.addOffsets(chunk.key, offsets);
        } else {
            for (auto it = nextWrong; it != wrongEnd; ++it)
                words[uint16_t(*it) / 64] &= ~(uint64_t(1) << (uint16_t(*it) % 64));
            builder.addChunk(chunk.key, words);
        }
        nextWrong = wrongEnd;
    }
    return PlaceMatch(std::make_shared<const RowSetPool>(builder.finish()));
}

} // namespace zelvora::server
