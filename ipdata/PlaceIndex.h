// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include "IndexFile.h"
#include "RowSet.h"

#include <cstdint>
#include <memory>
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

// The rows whose zone1 or zone2 contains a name, in row order. Either a view
// into the index or a set of its own; cheap to copy either way.
class PlaceMatch
{
public:
    PlaceMatch() = default;
    explicit PlaceMatch(RowSetView rows)
        : m_rows(rows)
    {
    }
    explicit PlaceMatch(std::shared_ptr<const RowSetPool> owned)
        : m_owned(std::move(owned))
        , m_rows(m_owned->view())
    {
    }

    uint64_t rowCount() const { return m_rows.size(); }
    // Up to `count` rows from the `offset`-th on.
    std::vector<uint32_t> rows(uint64_t offset, size_t count) const;
    std::vector<uint32_t> allRows() const { return m_rows.all(); }
    size_t ownedBytes() const { return m_owned ? m_owned->memoryBytes() : 0; }

private:
    std::shared_ptr<const RowSetPool> m_owned;
    RowSetView m_rows;
};

// Lists of numbers kept one after the other: list i is [start[i], start[i + 1]).
struct NumberLists
{
    std::vector<uint32_t> start {0};
    std::vector<uint32_t> items;

    void close() { start.push_back(uint32_t(items.size())); }
    size_t size() const { return start.size() - 1; }
    std::span<const uint32_t> operator[](size_t i) const
    {
        return std::span<const uint32_t>(items).subspan(start[i], start[i + 1] - start[i]);
    }
};

// The same, read from a lookup index.
struct NumberListsView
{
    std::span<const uint32_t> start;
    std::span<const uint32_t> items;

    size_t size() const { return start.empty() ? 0 : start.size() - 1; }
    std::span<const uint32_t> operator[](size_t i) const
    {
        return items.subspan(start[i], start[i + 1] - start[i]);
    }
    size_t memoryBytes() const { return (start.size() + items.size()) * sizeof(uint32_t); }
};

// Finds the rows whose zone1 or zone2 contains a name, from the tokens of the
// zone texts: every character, every bigram and every trigram. Each token
// lists the zones that hold it; a token held by many rows or zones also keeps
// its row set, and so does a zone of many rows. A name of up to three
// characters is a token: its row set, or the rows of its zones. A longer name
// is checked against the few zones that hold its rarest trigrams, or, when
// every trigram is frequent, against the rows their sets have in common. No
// result is found by walking the rows before the page asked for.
class PlaceIndex
{
public:
    // Where the index trades room for time. Below the set limits, the rows of
    // a token's zones are found quickly enough without a set of its own.
    struct Limits
    {
        uint64_t tokenSetRows = 16384; // a token of this many rows keeps its row set
        size_t tokenSetZones = 512; // so does a token of this many zones
        uint64_t zoneSetRows = 4096; // a zone of this many rows keeps its row set
        // A longer name whose rarest trigram is held by at most this many
        // zones and rows is checked zone by zone, and its rows are those of
        // the zones.
        size_t checkZones = 2048;
        uint64_t checkRows = 65536;
        // Else from the rows its rarest trigrams' sets share, and the zones
        // of those trigrams; or, when they are held by more zones than this
        // all together, row by row.
        size_t zoneWork = 32768;
    };

    // Writes the sections of the index. zones: the zone texts, UTF-8;
    // rowPlaces: the place of each row.
    static void write(const std::vector<std::string>& zones, const std::vector<Place>& places,
                      std::span<const uint32_t> rowPlaces, Limits limits, IndexFileWriter& out);
    // Reads them; the places and the rows' places are the allocation table's
    // and must outlive the index. Throws IndexError when they do not fit together.
    PlaceIndex(const IndexFile& index, std::span<const Place> places, std::span<const uint32_t> rowPlaces);

    // foldedName must have gone through foldCase().
    PlaceMatch find(std::string_view foldedName) const;

    size_t tokenCount() const { return m_keys.size(); }
    size_t rowSetCount() const { return m_setStart.size() - 1; }
    size_t memoryBytes() const;
    // What memoryBytes() counts, part by part, for the log.
    std::string memoryReport() const;

private:
    // The token's number, or -1 when no zone has it.
    int64_t tokenOf(uint64_t key) const;
    // The row set of a token or zone, when it keeps one.
    bool tokenRows(size_t token, RowSetView& rows) const;
    bool zoneRows(uint32_t zone, RowSetView& rows) const;
    RowSetView setOf(uint32_t set) const
    {
        return m_pool.view(m_setStart[set], m_setStart[set + 1] - m_setStart[set]);
    }
    PlaceMatch rowsOfZones(std::span<const uint32_t> zones) const;
    struct Trigram
    {
        size_t token;
        size_t offset; // where it first starts in the name, in characters
    };
    PlaceMatch findLong(std::string_view foldedName, std::vector<Trigram> trigrams, bool repeats) const;
    // The ways findLong() takes, by how many zones and rows the name's
    // rarest trigrams have.
    class ZoneNotes;
    PlaceMatch checkZones(std::string_view foldedName, std::span<const Trigram> chosen) const;
    PlaceMatch checkRows(std::string_view foldedName, std::span<const RowSetView> sets,
                         ZoneNotes& notes) const;
    void noteZones(std::string_view foldedName, std::span<const Trigram> chosen, bool positionsTell,
                   ZoneNotes& notes) const;
    std::vector<uint32_t> rowsWithoutName(std::span<const Trigram> chosen, const ZoneNotes& notes) const;
    PlaceMatch sharedRowsExcept(std::span<const RowSetView> sets,
                                const std::vector<uint32_t>& wrongRows) const;

    // Building the index; its own class, for what only building needs.
    class Builder;

    Limits m_limits;
    std::string_view foldedZone(uint32_t zone) const
    {
        return m_foldedText.substr(m_foldedStart[zone], m_foldedStart[zone + 1] - m_foldedStart[zone]);
    }
    size_t zoneCount() const { return m_foldedStart.size() - 1; }

    // The zone texts after foldCase(), one after the other: the zones that a
    // search checks lie in the order of their numbers.
    std::string_view m_foldedText;
    std::span<const uint32_t> m_foldedStart;
    std::span<const Place> m_places;
    std::span<const uint32_t> m_rowPlaces;
    std::span<const uint64_t> m_keys; // sorted token keys
    NumberListsView m_tokenZones; // the zones that hold each token
    std::span<const uint8_t> m_tokenZoneFirst; // where in the zone, for each of m_tokenZones.items
    std::span<const uint32_t> m_tokenSet; // the row set of each token, or UINT32_MAX
    std::span<const uint32_t> m_zoneSet; // the row set of each zone, or UINT32_MAX
    std::span<const uint32_t> m_setStart; // chunks of set i: [m_setStart[i], m_setStart[i + 1])
    RowSetStore m_pool;
    NumberListsView m_zoneFirstPlaces; // the places whose zone1 is each zone
    NumberListsView m_zoneSecondPlaces; // the places whose zone2 is each zone
    NumberListsView m_placeRows; // the rows of each place
};

} // namespace zelvora::server
