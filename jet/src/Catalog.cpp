// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT

#include "Catalog.h"

#include "Format.h"
#include "SortKey.h"

#include <algorithm>
#include <map>

namespace jet {
namespace {

// Ids of the objects every new database holds.
constexpr std::int64_t kTablesId = 0x0F000001;
constexpr std::int64_t kDatabasesId = 0x0F000002;
constexpr std::int64_t kRelationshipsId = 0x0F000003;
// The root id has no row of its own; it only appears as the ParentId of the three container rows
// below.
constexpr std::int64_t kRootId = 0x0F000000;
// MSysDb is the one object filed under the Databases container rather than under Tables.
constexpr std::int64_t kMSysDbId = 0x10000000;

// Owners and security ids as the engine stores them (two bytes each). They come in
// a set that must stay together; this is the set of a database the engine made.
const Bytes kEngineSid = {0x65, 0x89};
const Bytes kAdminSid = {0x64, 0x8B};
const Bytes kUsersSid = {0x65, 0x8E};
// The creator sid gets rows in MSysACEs for the containers, MSysDb and the system tables, and
// addTable gives it one more row for each user table.
const Bytes kCreatorSid = {0x65, 0x8B};

// Column numbers of the catalog tables used below.
enum ObjectsColumn
{
    // The enumerators count from 0 in the column order objectsLayout lists, so each is the index
    // of its cell in a row vector; oLvProp jumps to 14 because this file never sets the columns
    // numbered 8 to 13.
    oId,
    oParentId,
    oName,
    oType,
    oDateCreate,
    oDateUpdate,
    oOwner,
    oFlags,
    oLvProp = 14
};
// Must equal the number of columns objectsLayout declares (Id through LvExtra, 17); objectRow
// sizes every row by it.
constexpr std::size_t kObjectsColumns = 17;

// Column flags of Jet's own tables.
constexpr std::uint8_t kFixedColumn = column::kJetSystem | column::kUpdatable | column::kFixedLength;
constexpr std::uint8_t kVariableColumn = column::kJetSystem | column::kUpdatable;
constexpr std::uint8_t kSidColumn = column::kJetSystem | column::kOwnerSid | column::kUpdatable;

// Turns a public ColumnType into its raw code so it can sit beside kTypeBinary, kTypeMemo and
// kTypeOle in the layout lists.
constexpr std::uint8_t code(ColumnType type)
{
    return std::uint8_t(type);
}

// MSysObjects: seventeen columns in stored order and two unique indexes, (ParentId, Name) and the
// primary key Id, listed in the same order as the leaf pages writeSystemTables assigns to them.
TableLayout objectsLayout()
{
    // One-letter aliases keep each column of the list below on one line.
    constexpr std::uint8_t L = code(ColumnType::Long), T = code(ColumnType::Text),
                           I = code(ColumnType::Integer), D = code(ColumnType::DateTime), B = kTypeBinary,
                           M = kTypeMemo, O = kTypeOle;
    constexpr std::uint8_t F = kFixedColumn, V = kVariableColumn;
    return layoutSystemTable(
        u"MSysObjects",
        {{u"Id", L, 0, F},
         {u"ParentId", L, 0, F},
         {u"Name", T, 510, V},
         {u"Type", I, 0, F},
         {u"DateCreate", D, 0, F},
         {u"DateUpdate", D, 0, F},
         {u"Owner", B, 510, kSidColumn},
         {u"Flags", L, 0, F},
         {u"Database", M, 0, V},
         {u"Connect", M, 0, V},
         {u"ForeignName", T, 510, V},
         {u"RmtInfoShort", B, 510, V},
         {u"RmtInfoLong", O, 0, V},
         {u"Lv", O, 0, V},
         {u"LvProp", O, 0, V},
         {u"LvModule", O, 0, V},
         {u"LvExtra", O, 0, V}},
        {{u"ParentIdName",
          {oParentId, oName},
          realIndex::kAccess2000 | realIndex::kUnique,
          logicalIndex::kOrdinary},
         {u"Id", {oId}, realIndex::kAccess2000 | realIndex::kUnique, logicalIndex::kPrimaryKey}});
}

// MSysACEs: one non-unique index on column 0, ObjectId, flagged kRequired.
TableLayout acesLayout()
{
    return layoutSystemTable(
        u"MSysACEs",
        {{u"ObjectId", code(ColumnType::Long), 0, kFixedColumn},
         {u"SID", kTypeBinary, 510, kSidColumn},
         {u"ACM", code(ColumnType::Long), 0, kFixedColumn},
         {u"FInheritable", code(ColumnType::Boolean), 0, kFixedColumn}},
        {{u"ObjectId", {0}, realIndex::kAccess2000 | realIndex::kRequired, logicalIndex::kOrdinary}});
}

// MSysQueries holds no rows here; its primary key spans ObjectId, Attribute and Order, given by
// column number.
TableLayout queriesLayout()
{
    return layoutSystemTable(u"MSysQueries",
                             {{u"ObjectId", code(ColumnType::Long), 0, kFixedColumn},
                              {u"Attribute", code(ColumnType::Byte), 0, kFixedColumn},
                              {u"Order", kTypeBinary, 510, kVariableColumn},
                              {u"Name1", code(ColumnType::Text), 510, kVariableColumn},
                              {u"Name2", code(ColumnType::Text), 510, kVariableColumn},
                              {u"Expression", kTypeMemo, 0, kVariableColumn},
                              {u"Flag", code(ColumnType::Integer), 0, kFixedColumn},
                              {u"LvExtra", code(ColumnType::Long), 0, kFixedColumn}},
                             {{u"ObjectIdAttribute",
                               {0, 1, 2},
                               realIndex::kAccess2000 | realIndex::kUnique,
                               logicalIndex::kPrimaryKey}});
}

// MSysRelationships holds no rows either; its three indexes, on szRelationship, szObject and
// szReferencedObject, share the kIgnoreNulls flags and get leaves kRelationshipLeaves to
// kRelationshipLeaves + 2.
TableLayout relationshipsLayout()
{
    constexpr std::uint8_t flags = realIndex::kAccess2000 | realIndex::kIgnoreNulls;
    return layoutSystemTable(u"MSysRelationships",
                             {{u"szRelationship", code(ColumnType::Text), 510, kVariableColumn},
                              {u"grbit", code(ColumnType::Long), 0, kFixedColumn},
                              {u"ccolumn", code(ColumnType::Long), 0, kFixedColumn},
                              {u"icolumn", code(ColumnType::Long), 0, kFixedColumn},
                              {u"szObject", code(ColumnType::Text), 510, kVariableColumn},
                              {u"szColumn", code(ColumnType::Text), 510, kVariableColumn},
                              {u"szReferencedObject", code(ColumnType::Text), 510, kVariableColumn},
                              {u"szReferencedColumn", code(ColumnType::Text), 510, kVariableColumn}},
                             {{u"szRelationship", {0}, flags, logicalIndex::kOrdinary},
                              {u"szObject", {4}, flags, logicalIndex::kOrdinary},
                              {u"szReferencedObject", {6}, flags, logicalIndex::kOrdinary}});
}

// Builds one MSysObjects row: every cell starts Null, the creation and update dates both take
// `date`, and the unset columns stay Null except LvProp, which writeProperties fills for user
// tables.
std::vector<Cell> objectRow(std::int64_t id, std::int64_t parent, std::u16string name, std::int64_t type,
                            double date, const Bytes& owner, std::int64_t flags)
{
    std::vector<Cell> row(kObjectsColumns, Null {});
    row[oId] = id;
    row[oParentId] = parent;
    row[oName] = std::move(name);
    row[oType] = type;
    row[oDateCreate] = date;
    row[oDateUpdate] = date;
    row[oOwner] = owner;
    row[oFlags] = flags;
    return row;
}

// One MSysACEs row, in column order ObjectId, SID, ACM, FInheritable.
std::vector<Cell> aceRow(std::int64_t object, const Bytes& sid, std::int64_t acm, bool inheritable)
{
    return {object, sid, acm, inheritable};
}

} // namespace

// Fills the rows of a fresh database: three containers under the root, MSysDb under Databases and
// the four system tables under Tables, each table's id being its tdef page number, then their
// permission rows.
Catalog::Catalog(double created)
{
    m_objects = {
        objectRow(kTablesId, kRootId, u"Tables", object::kContainer, created, kEngineSid, object::kSystem),
        objectRow(kDatabasesId, kRootId, u"Databases", object::kContainer, created, kEngineSid,
                  object::kSystem),
        objectRow(kRelationshipsId, kRootId, u"Relationships", object::kContainer, created, kEngineSid,
                  object::kSystem),
        objectRow(kMSysDbId, kDatabasesId, u"MSysDb", object::kDatabase, created, kAdminSid, object::kSystem),
        objectRow(kObjectsTdef, kTablesId, u"MSysObjects", object::kTable, created, kEngineSid,
                  object::kSystem),
        objectRow(kAcesTdef, kTablesId, u"MSysACEs", object::kTable, created, kEngineSid, object::kSystem),
        objectRow(kQueriesTdef, kTablesId, u"MSysQueries", object::kTable, created, kEngineSid,
                  object::kSystem),
        objectRow(kRelationshipsTdef, kTablesId, u"MSysRelationships", object::kTable, created, kEngineSid,
                  object::kSystem),
    };
    // User table rows follow these eight; writeProperties relies on m_properties[t] belonging to
    // row m_firstTableRow + t, which holds because addTable pushes both together.
    m_firstTableRow = m_objects.size();
    // Objects may have several rows, one per sid; only the Tables and Relationships containers
    // carry inheritable entries.
    m_aces = {
        aceRow(kObjectsTdef, kAdminSid, 393216, false),
        aceRow(kAcesTdef, kAdminSid, 393216, false),
        aceRow(kQueriesTdef, kAdminSid, 393216, false),
        aceRow(kRelationshipsTdef, kAdminSid, 917504, false),
        aceRow(kTablesId, kUsersSid, 983294, true),
        aceRow(kTablesId, kAdminSid, 393217, false),
        aceRow(kRelationshipsId, kUsersSid, 983294, true),
        aceRow(kRelationshipsId, kAdminSid, 393217, false),
        aceRow(kDatabasesId, kAdminSid, 393216, false),
        aceRow(kMSysDbId, kAdminSid, 393230, false),
        aceRow(kMSysDbId, kCreatorSid, 14, false),
        aceRow(kQueriesTdef, kCreatorSid, 20, false),
        aceRow(kRelationshipsTdef, kCreatorSid, 20, false),
        aceRow(kObjectsTdef, kCreatorSid, 20, false),
        aceRow(kTablesId, kCreatorSid, 1048319, true),
        aceRow(kRelationshipsId, kCreatorSid, 1048575, true),
    };
}

void Catalog::addTable(std::uint32_t tdefPage, const std::u16string& name, double created, Bytes properties,
                       const PageAllocator& allocate)
{
    // The test is on m_lvalPages, so this takes a page only while none exists, however many tables
    // have long blobs; writeProperties allocates any further page the blobs need.
    if (properties.size() > longValue::kMaxInline && m_lvalPages.empty())
        m_lvalPages.push_back(allocate());
    // Pushed even when empty, so that index t of m_properties stays aligned with user table t.
    m_properties.push_back(std::move(properties));
    m_objects.push_back(objectRow(tdefPage, kTablesId, name, object::kTable, created, kAdminSid, 0));
    // A new table takes over the inheritable permissions of the Tables container.
    m_aces.push_back(aceRow(tdefPage, kUsersSid, 983294, false));
    // Every new table gets exactly these two ACE rows, for the users and creator sids, neither
    // inheritable.
    m_aces.push_back(aceRow(tdefPage, kCreatorSid, 1048319, false));
}

// Must run before writeSystemTables: it sets the LvProp cell of each user table's MSysObjects row,
// which writeSystemTables then encodes. It runs at every flush and recomputes all cells and pages
// from m_properties.
void Catalog::writeProperties(std::vector<NumberedPage>& out, const PageAllocator& allocate)
{
    // Property blobs longer than an inline value go to long-value pages.
    std::vector<DataPage> lval;
    for (std::size_t t = 0; t < m_properties.size(); ++t) {
        const Bytes& blob = m_properties[t];
        // The row of user table t, found by its offset past the system rows.
        auto& cell = m_objects[m_firstTableRow + t][oLvProp];
        // A table without properties stores Null in LvProp.
        if (blob.empty()) {
            cell = Null {};
            continue;
        }
        // The long-value header starts with the blob's length in three bytes, e.g. a 40-byte blob
        // gives 28 00 00, followed by a flag byte and, for data kept elsewhere, a row pointer.
        Bytes lv(longValue::kHeaderSize, 0);
        put24(&lv[0], std::uint32_t(blob.size()));
        // Short blobs stay in the row right after the header.
        if (blob.size() <= longValue::kMaxInline) {
            lv[longValue::kFlags] = longValue::kInline;
            appendBytes(lv, blob);
        } else {
            // Longer blobs are packed into long-value pages, a new page starting when the current
            // one cannot take the blob; the nth page reuses m_lvalPages[n-1] when addTable or an
            // earlier flush took it and otherwise allocates, so page numbers stay stable across
            // flushes.
            if (lval.empty() || !lval.back().fits(blob.size())) {
                lval.emplace_back(dataPage::kLongValueOwner);
                if (lval.size() > m_lvalPages.size())
                    m_lvalPages.push_back(allocate());
            }
            // add returns the row's number within the page, which with the page number forms the
            // pointer in the header.
            const std::uint8_t row = lval.back().add(blob);
            lv[longValue::kFlags] = longValue::kOneRow;
            put32(&lv[longValue::kRowPointer], rowPointer(m_lvalPages[lval.size() - 1], row));
        }
        cell = lv;
    }
    // Page i of lval goes to m_lvalPages[i]; any entries of m_lvalPages beyond lval.size() are not
    // written by this call.
    for (std::size_t i = 0; i < lval.size(); ++i)
        out.emplace_back(m_lvalPages[i], lval[i].bytes());
}

// Writes each of the four system tables to its fixed pages: rows on its one data page, one leaf
// page per index, the definition on its tdef page, and every usage map as a row of the shared
// kSystemMapPage.
void Catalog::writeSystemTables(std::vector<NumberedPage>& out, const PageAllocator& alloc)
{
    struct System
    {
        TableLayout layout;
        std::uint32_t tdef;
        std::uint32_t dataPage; // 0: the table is empty
        const std::vector<std::vector<Cell>>* rows;
        std::vector<std::uint32_t> leaves;
    };
    // Shared empty row set for the two tables that hold no rows.
    static const std::vector<std::vector<Cell>> none;
    System sys[] = {
        {objectsLayout(), kObjectsTdef, kObjectsData, &m_objects, {kParentIdNameLeaf, kIdLeaf}},
        {acesLayout(), kAcesTdef, kAcesData, &m_aces, {kObjectIdLeaf}},
        {queriesLayout(), kQueriesTdef, 0, &none, {kObjectIdAttributeLeaf}},
        {relationshipsLayout(),
         kRelationshipsTdef,
         0,
         &none,
         {kRelationshipLeaves, kRelationshipLeaves + 1, kRelationshipLeaves + 2}},
    };
    // Jet keeps the usage maps of its own tables together on one page: for each
    // table the owned and free-space maps, two maps per long-value column (in
    // column order), then one map per index.
    DataPage mapPage(dataPage::kMapOwner);
    UsageMap scratch;
    // Reads the row number before add so the returned pointer names the map row just appended on
    // kSystemMapPage.
    auto addMap = [&](const std::vector<std::uint32_t>& pages) {
        const auto row = std::uint32_t(mapPage.rowCount());
        mapPage.add(scratch.row(pages, alloc, out));
        return rowPointer(kSystemMapPage, row);
    };
    for (auto& s : sys) {
        TdefState state;
        state.rowCount = std::uint32_t(s.rows->size());
        DataPage data(s.tdef);
        std::vector<std::vector<std::string>> entries(s.layout.indexes.size());
        for (const auto& cells : *s.rows) {
            const Bytes row = encodeRow(s.layout, cells);
            // MSysObjects gains one row and MSysACEs two per user table, while each system table
            // has only its one data page, so enough tables make this throw.
            if (!data.fits(row.size()))
                throw Error("the database holds more tables than its catalog page can take");
            const std::uint8_t number = data.add(row);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const Bytes key = indexKey(s.layout, s.layout.indexes[i], cells);
                // Each entry pairs the key with the row's page and number; the empty tables never
                // reach this loop.
                entries[i].push_back(indexEntry(std::string(key.begin(), key.end()), s.dataPage, number));
            }
        }
        // Tables without rows get no data page, and their owned and free maps list no pages.
        if (s.dataPage)
            out.emplace_back(s.dataPage, data.bytes());
        const std::vector<std::uint32_t> dataPages
            = s.dataPage ? std::vector<std::uint32_t> {s.dataPage} : std::vector<std::uint32_t> {};
        // Owned and free maps both list the single data page; the order of addMap calls fixes the
        // map rows and must follow the layout described above.
        state.ownedMap = addMap(dataPages);
        state.freeMap = addMap(dataPages);
        std::map<std::uint16_t, std::pair<std::uint32_t, std::uint32_t>> lvMaps;
        for (const auto& c : s.layout.columns) {
            if (c.type != kTypeMemo && c.type != kTypeOle)
                continue;
            // Only MSysObjects.LvProp uses the member maps m_lvOwned and m_lvFree over the
            // property pages; every other memo or OLE column gets two empty maps.
            const bool props = s.tdef == kObjectsTdef && c.number == oLvProp;
            const auto first = props ? mapPage.rowCount() : 0;
            if (props) {
                mapPage.add(m_lvOwned.row(m_lvalPages, alloc, out));
                mapPage.add(m_lvFree.row(m_lvalPages, alloc, out));
                lvMaps[c.number] = {rowPointer(kSystemMapPage, std::uint32_t(first)),
                                    rowPointer(kSystemMapPage, std::uint32_t(first + 1))};
            } else {
                // Owned map first, then the free one, on consecutive rows.
                lvMaps[c.number] = {addMap({}), 0};
                lvMaps[c.number].second = addMap({});
            }
        }
        // longValueMaps follows the order of longValueColumns(), looked up by column number in
        // lvMaps.
        for (auto n : s.layout.longValueColumns())
            state.longValueMaps.push_back(lvMaps[n]);
        // The allocator passed to indexPages throws, so each catalog index must fit its one fixed
        // leaf page and the pool stays empty.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::sort(entries[i].begin(), entries[i].end());
            std::vector<std::uint32_t> pool;
            auto pages = indexPages(entries[i], s.tdef, s.leaves[i], pool, []() -> std::uint32_t {
                throw Error("the catalog index does not fit its page");
            });
            std::move(pages.begin(), pages.end(), std::back_inserter(out));
            // distinctKeys counts distinct keys in the sorted entries for the definition.
            state.uniqueCounts.push_back(distinctKeys(entries[i]));
            state.indexRoots.push_back(s.leaves[i]);
            // Each index map lists its leaf page; these rows come after the long-value maps, as
            // the layout requires.
            state.indexMaps.push_back(addMap({s.leaves[i]}));
        }
        // Only the first tdef page is written, so each system definition has to fit on a single
        // page.
        const auto pages = tdefPages(tdefBytes(s.layout, state), {s.tdef});
        out.emplace_back(s.tdef, pages.front());
    }
    // The shared map page is written last, once every table has added its rows to it.
    out.emplace_back(kSystemMapPage, mapPage.bytes());
}

// Builds the signature, a names chunk with the single name AllowZeroLength, then one chunk per
// text column allowing zero length; each chunk starts with its 4-byte total length and a 2-byte
// type at offset 4.
Bytes propertyBlob(const TableDef& def)
{
    const std::u16string property = u"AllowZeroLength";
    Bytes chunks;
    for (const auto& c : def.columns) {
        if (c.type != ColumnType::Text || !c.allowZeroLength)
            continue;
        // Bytes 0 to 3 get the chunk's length at the end, bytes 4 and 5 its type.
        Bytes chunk(6, 0);
        put16(&chunk[4], property::kColumnProperties);
        append32(chunk, std::uint32_t(6 + 2 * c.name.size()));
        appendName(chunk, c.name);
        // The property: the entry's length, an engine property, a Yes/No value, name #0, one byte, True.
        append16(chunk, 9);
        append8(chunk, property::kEngineProperty);
        append8(chunk, code(ColumnType::Boolean));
        // Name #0 is the first entry of the names chunk, AllowZeroLength, the only name written.
        append16(chunk, 0);
        append16(chunk, 1);
        append8(chunk, 0x01);
        put32(&chunk[0], std::uint32_t(chunk.size()));
        appendBytes(chunks, chunk);
    }
    // No qualifying column: the empty blob leads writeProperties to store Null.
    if (chunks.empty())
        return {};
    Bytes blob(std::begin(property::kSignature), std::end(property::kSignature));
    // For the 15-character name the names chunk is 6 + 2 + 30 = 38 bytes.
    Bytes names(6, 0);
    put16(&names[4], property::kNames);
    appendName(names, property);
    put32(&names[0], std::uint32_t(names.size()));
    appendBytes(blob, names);
    appendBytes(blob, chunks);
    return blob;
}

} // namespace jet
