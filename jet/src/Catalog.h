// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// Jet's own tables in a new database: the catalog MSysObjects, the permissions in MSysACEs, and the empty
// MSysQueries and MSysRelationships, with the rows the engine gives a new database and each new table.
#pragma once

#include "Layout.h"
#include "Pages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jet {

// Pages of the catalog, in the order the engine lays out a new database.
enum FixedPage : std::uint32_t
{
    kHeaderPage = 0,
    kGlobalMapPage = 1,
    kObjectsTdef = 2,
    kAcesTdef = 3,
    kQueriesTdef = 4,
    kRelationshipsTdef = 5,
    kSystemMapPage = 6,
    kParentIdNameLeaf = 7,
    kIdLeaf = 8,
    kObjectIdLeaf = 9,
    kObjectIdAttributeLeaf = 10,
    kRelationshipLeaves = 11, // 11, 12, 13
    kObjectsData = 14,
    kAcesData = 15,
    kFirstFreePage = 16,
};

class Catalog
{
public:
    // The rows of a new database created at `created` (an Access date).
    explicit Catalog(double created);

    // Adds a user table whose definition starts on tdefPage: its row in MSysObjects with the field property
    // blob, and its permissions. The first blob too long to stay in its row takes a long-value page at
    // once, so that it comes before the table's own pages.
    void addTable(std::uint32_t tdefPage, const std::u16string& name, double created, Bytes properties,
                  const PageAllocator& allocate);

    // The long-value pages of the property blobs. Before the tables' pages, whose numbers follow theirs.
    void writeProperties(std::vector<NumberedPage>& out, const PageAllocator& allocate);
    // Jet's own tables: definitions, usage maps, index pages and rows.
    void writeSystemTables(std::vector<NumberedPage>& out, const PageAllocator& allocate);

private:
    std::vector<std::vector<Cell>> m_objects, m_aces;
    std::size_t m_firstTableRow; // of a user table in m_objects
    std::vector<Bytes> m_properties; // per user table
    std::vector<std::uint32_t> m_lvalPages;
    UsageMap m_lvOwned, m_lvFree;
};

// The field property blob of a new table: the AllowZeroLength property of each text field that allows
// zero-length strings. Empty when no field has a property to store.
Bytes propertyBlob(const TableDef& def);

} // namespace jet
