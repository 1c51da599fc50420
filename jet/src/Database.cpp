// Zelvora2007 - Access 2000 (Jet 4.0) database writer

#include "jet/Database.h"

#include "Convert.h"
#include "Header.h"
#include "Layout.h"
#include "Pages.h"
#include "SortKey.h"
#include "jet/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <unordered_set>

namespace jet {
namespace {

// Ids of the objects every new database holds.
constexpr std::int64_t kTablesId = 0x0F000001;
constexpr std::int64_t kDatabasesId = 0x0F000002;
constexpr std::int64_t kRelationshipsId = 0x0F000003;
constexpr std::int64_t kRootId = 0x0F000000;
constexpr std::int64_t kMSysDbId = 0x10000000;
constexpr std::int64_t kSystemFlag = -2147483648LL; // 0x80000000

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

// Owners and security ids as the engine stores them (two bytes each). They come in
// a set that must stay together; this is the set of a database the engine made.
const Bytes kEngineSid = {0x65, 0x89};
const Bytes kAdminSid = {0x64, 0x8B};
const Bytes kUsersSid = {0x65, 0x8E};
const Bytes kCreatorSid = {0x65, 0x8B};

// Column numbers of the catalog tables used below.
enum ObjectsColumn
{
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
constexpr std::size_t kObjectsColumns = 17;

TableLayout objectsLayout()
{
    constexpr std::uint8_t L = 0x04, T = 0x0A, I = 0x03, D = 0x08, B = kTypeBinary, M = kTypeMemo,
                           O = kTypeOle;
    return layoutSystemTable(u"MSysObjects",
                             {{u"Id", L, 0, 0x13},
                              {u"ParentId", L, 0, 0x13},
                              {u"Name", T, 510, 0x12},
                              {u"Type", I, 0, 0x13},
                              {u"DateCreate", D, 0, 0x13},
                              {u"DateUpdate", D, 0, 0x13},
                              {u"Owner", B, 510, 0x32},
                              {u"Flags", L, 0, 0x13},
                              {u"Database", M, 0, 0x12},
                              {u"Connect", M, 0, 0x12},
                              {u"ForeignName", T, 510, 0x12},
                              {u"RmtInfoShort", B, 510, 0x12},
                              {u"RmtInfoLong", O, 0, 0x12},
                              {u"Lv", O, 0, 0x12},
                              {u"LvProp", O, 0, 0x12},
                              {u"LvModule", O, 0, 0x12},
                              {u"LvExtra", O, 0, 0x12}},
                             {{u"ParentIdName", {oParentId, oName}, 0x81, 0}, {u"Id", {oId}, 0x81, 1}});
}

TableLayout acesLayout()
{
    return layoutSystemTable(u"MSysACEs",
                             {{u"ObjectId", 0x04, 0, 0x13},
                              {u"SID", kTypeBinary, 510, 0x32},
                              {u"ACM", 0x04, 0, 0x13},
                              {u"FInheritable", 0x01, 0, 0x13}},
                             {{u"ObjectId", {0}, 0x88, 0}});
}

TableLayout queriesLayout()
{
    return layoutSystemTable(u"MSysQueries",
                             {{u"ObjectId", 0x04, 0, 0x13},
                              {u"Attribute", 0x02, 0, 0x13},
                              {u"Order", kTypeBinary, 510, 0x12},
                              {u"Name1", 0x0A, 510, 0x12},
                              {u"Name2", 0x0A, 510, 0x12},
                              {u"Expression", kTypeMemo, 0, 0x12},
                              {u"Flag", 0x03, 0, 0x13},
                              {u"LvExtra", 0x04, 0, 0x13}},
                             {{u"ObjectIdAttribute", {0, 1, 2}, 0x81, 1}});
}

TableLayout relationshipsLayout()
{
    return layoutSystemTable(u"MSysRelationships",
                             {{u"szRelationship", 0x0A, 510, 0x12},
                              {u"grbit", 0x04, 0, 0x13},
                              {u"ccolumn", 0x04, 0, 0x13},
                              {u"icolumn", 0x04, 0, 0x13},
                              {u"szObject", 0x0A, 510, 0x12},
                              {u"szColumn", 0x0A, 510, 0x12},
                              {u"szReferencedObject", 0x0A, 510, 0x12},
                              {u"szReferencedColumn", 0x0A, 510, 0x12}},
                             {{u"szRelationship", {0}, 0x82, 0},
                              {u"szObject", {4}, 0x82, 0},
                              {u"szReferencedObject", {6}, 0x82, 0}});
}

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

std::vector<Cell> aceRow(std::int64_t object, const Bytes& sid, std::int64_t acm, bool inheritable)
{
    return {object, sid, acm, inheritable};
}

// The key of an index for one row, without the row's address.
template<class CellVector>
Bytes indexKey(const TableLayout& t, const IndexLayout& ix, const CellVector& cells)
{
    Bytes key;
    for (auto n : ix.columns) {
        const auto& v = cells.at(n);
        if (std::holds_alternative<Null>(v)) {
            appendNullKey(key);
            continue;
        }
        switch (t.columns[n].type) {
        case std::uint8_t(ColumnType::Byte):
            appendByteKey(key, std::uint8_t(std::get<std::int64_t>(v)));
            break;
        case std::uint8_t(ColumnType::Integer):
            appendIntegerKey(key, std::int16_t(std::get<std::int64_t>(v)));
            break;
        case std::uint8_t(ColumnType::Long):
            appendLongKey(key, std::int32_t(std::get<std::int64_t>(v)));
            break;
        case std::uint8_t(ColumnType::Text):
            appendTextKey(key, std::get<std::u16string>(v));
            break;
        default:
            throw Error("columns of this type cannot be indexed");
        }
    }
    return key;
}

std::string entryOf(std::string_view key, std::uint32_t page, std::uint32_t row)
{
    std::string e(key);
    e.push_back(char(page >> 16));
    e.push_back(char(page >> 8));
    e.push_back(char(page));
    e.push_back(char(row));
    return e;
}

// Distinct keys among sorted entries (each ends in a 4-byte row address).
std::uint32_t distinctKeys(const std::vector<std::string>& sorted)
{
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (i == 0
            || sorted[i].compare(0, sorted[i].size() - 4, sorted[i - 1], 0, sorted[i - 1].size() - 4) != 0)
            ++n;
    return n;
}

// The field property blob: the AllowZeroLength property of each text column that
// allows zero-length strings. Empty when no column has a property to store.
Bytes propertyBlob(const TableDef& def)
{
    const std::u16string property = u"AllowZeroLength";
    Bytes chunks;
    for (const auto& c : def.columns) {
        if (c.type != ColumnType::Text || !c.allowZeroLength)
            continue;
        Bytes chunk(6, 0);
        put16(&chunk[4], 0x0001); // properties of one column
        append32(chunk, std::uint32_t(6 + 2 * c.name.size()));
        appendName(chunk, c.name);
        // length, engine property, Yes/No type, name #0, one byte, True
        chunk.insert(chunk.end(), {0x09, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01});
        put32(&chunk[0], std::uint32_t(chunk.size()));
        appendBytes(chunks, chunk);
    }
    if (chunks.empty())
        return {};
    Bytes blob = {'M', 'R', '2', 0};
    Bytes names(6, 0);
    put16(&names[4], 0x0080);
    appendName(names, property);
    put32(&names[0], std::uint32_t(names.size()));
    appendBytes(blob, names);
    appendBytes(blob, chunks);
    return blob;
}

double accessNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    const double days = accessDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return days + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

std::u16string foldName(std::u16string_view name)
{
    std::u16string out(name);
    for (auto& c : out)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return out;
}

std::uint16_t sortOrderFor(std::string_view locale)
{
    // ";LANGID=0x0809;CP=1252;COUNTRY=0": the languages that use the General sort
    // order share one stored sort order, 1033.
    long langId = -1, codePage = 1252;
    std::size_t pos = 0;
    while (pos <= locale.size()) {
        const std::size_t end = std::min(locale.find(';', pos), locale.size());
        std::string part(locale.substr(pos, end - pos));
        pos = end + 1;
        const auto eq = part.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = part.substr(0, eq);
        for (auto& ch : key)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        const std::string value = part.substr(eq + 1);
        char* stop = nullptr;
        const long n = std::strtol(value.c_str(), &stop, 0);
        if (stop == value.c_str() || *stop != '\0')
            throw Error("the locale text \"" + std::string(locale) + "\" is not valid");
        if (key == "LANGID")
            langId = n;
        else if (key == "CP")
            codePage = n;
    }
    const long primary = langId & 0x3FF;
    const bool general = primary == 0x09 || primary == 0x07 || primary == 0x0C || primary == 0x10
        || primary == 0x16 || primary == 0x0A;
    if (langId < 0 || !general || codePage != 1252)
        throw Error("the collating order \"" + std::string(locale) + "\" is not supported; only General is");
    return 0x0409;
}

} // namespace

struct IndexState
{
    std::vector<std::string> entries;
    // Unique indexes: while keys arrive in ascending order (a running number) the
    // last key is enough to refuse a duplicate; after that every key is kept.
    std::string lastKey;
    bool ascending = true;
    std::unordered_set<std::string> keys;
    std::uint32_t root = 0;
    std::vector<std::uint32_t> pool; // further pages of the tree
    UsageMap map;
};

struct TableState
{
    TableDef def;
    TableLayout layout;
    std::vector<std::uint32_t> tdefPages;
    std::uint32_t mapPage = 0;
    std::vector<std::uint32_t> dataPages; // written, full
    std::unique_ptr<DataPage> current;
    std::uint32_t currentPage = 0;
    std::uint32_t rowCount = 0;
    std::vector<IndexState> indexes;
    UsageMap owned, free;
    Bytes properties;
};

struct Database::Impl
{
    int fd = -1;
    std::filesystem::path path;
    double created = 0;
    std::uint16_t sortOrder = 0x0409;
    std::uint32_t nextPage = kFirstFreePage;
    std::vector<std::vector<Cell>> objects, aces;
    std::vector<std::unique_ptr<TableState>> tables;
    std::vector<std::uint32_t> lvalPages;
    UsageMap lvOwned, lvFree;

    std::uint32_t allocate() { return nextPage++; }

    void writePage(std::uint32_t number, const Page& page)
    {
        const off_t at = off_t(number) * off_t(kPageSize);
        std::size_t done = 0;
        while (done < kPageSize) {
            const ssize_t n = ::pwrite(fd, page.data() + done, kPageSize - done, at + off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw Error("cannot write \"" + path.string()
                            + "\": " + std::strerror(n < 0 ? errno : ENOSPC));
            done += std::size_t(n);
        }
    }

    void flush();
    void writeSystemTables(std::vector<NumberedPage>& out);
};

void Database::Impl::flush()
{
    std::vector<NumberedPage> out;
    const PageAllocator alloc = [this] { return allocate(); };

    // Property blobs longer than an inline value go to long-value pages.
    {
        std::vector<DataPage> lval;
        for (std::size_t t = 0; t < tables.size(); ++t) {
            const Bytes& blob = tables[t]->properties;
            auto& cell = objects[8 + t][oLvProp];
            if (blob.empty()) {
                cell = Null {};
                continue;
            }
            Bytes lv(12, 0);
            put24(&lv[0], std::uint32_t(blob.size()));
            if (blob.size() <= 64) {
                lv[3] = 0x80; // stored inline
                appendBytes(lv, blob);
            } else {
                if (lval.empty() || !lval.back().fits(blob.size())) {
                    lval.emplace_back(dataPage::kLongValueOwner);
                    if (lval.size() > lvalPages.size())
                        lvalPages.push_back(allocate());
                }
                const std::uint8_t row = lval.back().add(blob);
                lv[3] = 0x40; // one row on a long-value page
                put32(&lv[4], rowPointer(lvalPages[lval.size() - 1], row));
            }
            cell = lv;
        }
        for (std::size_t i = 0; i < lval.size(); ++i)
            out.emplace_back(lvalPages[i], lval[i].bytes());
    }

    for (auto& tp : tables) {
        TableState& t = *tp;
        std::vector<std::uint32_t> owned = t.dataPages, free;
        if (t.current) {
            out.emplace_back(t.currentPage, t.current->bytes());
            owned.push_back(t.currentPage);
            free.push_back(t.currentPage);
        }
        TdefState s;
        s.rowCount = t.rowCount;
        Bytes mapRows[2] = {t.owned.row(owned, alloc, out), t.free.row(free, alloc, out)};
        DataPage mapPage(0);
        mapPage.add(mapRows[0]);
        mapPage.add(mapRows[1]);
        s.ownedMap = rowPointer(t.mapPage, 0);
        s.freeMap = rowPointer(t.mapPage, 1);
        for (auto& ix : t.indexes) {
            std::sort(ix.entries.begin(), ix.entries.end());
            auto pages = indexPages(ix.entries, t.tdefPages.front(), ix.root, ix.pool, alloc);
            std::vector<std::uint32_t> numbers;
            for (auto& p : pages)
                numbers.push_back(p.first);
            std::sort(numbers.begin(), numbers.end());
            s.uniqueCounts.push_back(distinctKeys(ix.entries));
            s.indexRoots.push_back(ix.root);
            s.indexMaps.push_back(rowPointer(t.mapPage, std::uint32_t(mapPage.rowCount())));
            mapPage.add(ix.map.row(numbers, alloc, out));
            std::move(pages.begin(), pages.end(), std::back_inserter(out));
        }
        out.emplace_back(t.mapPage, mapPage.bytes());
        const auto tdef = tdefBytes(t.layout, s);
        const auto pages = tdefPages(tdef, t.tdefPages);
        for (std::size_t i = 0; i < pages.size(); ++i)
            out.emplace_back(t.tdefPages[i], pages[i]);
    }

    writeSystemTables(out);
    out.emplace_back(kGlobalMapPage, globalMapPage(nextPage));
    HeaderInfo header;
    header.creationDate = created;
    header.sortOrder = sortOrder;
    out.emplace_back(kHeaderPage, headerPage(header));
    for (const auto& [number, page] : out)
        writePage(number, page);
}

void Database::Impl::writeSystemTables(std::vector<NumberedPage>& out)
{
    const PageAllocator alloc = [this] { return allocate(); };
    struct System
    {
        TableLayout layout;
        std::uint32_t tdef;
        std::uint32_t dataPage; // 0: the table is empty
        const std::vector<std::vector<Cell>>* rows;
        std::vector<std::uint32_t> leaves;
    };
    static const std::vector<std::vector<Cell>> none;
    System sys[] = {
        {objectsLayout(), kObjectsTdef, kObjectsData, &objects, {kParentIdNameLeaf, kIdLeaf}},
        {acesLayout(), kAcesTdef, kAcesData, &aces, {kObjectIdLeaf}},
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
    DataPage mapPage(0);
    UsageMap scratch;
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
            if (!data.fits(row.size()))
                throw Error("the database holds more tables than its catalog page can take");
            const std::uint8_t number = data.add(row);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const Bytes key = indexKey(s.layout, s.layout.indexes[i], cells);
                entries[i].push_back(entryOf(std::string(key.begin(), key.end()), s.dataPage, number));
            }
        }
        if (s.dataPage)
            out.emplace_back(s.dataPage, data.bytes());
        const std::vector<std::uint32_t> dataPages
            = s.dataPage ? std::vector<std::uint32_t> {s.dataPage} : std::vector<std::uint32_t> {};
        state.ownedMap = addMap(dataPages);
        state.freeMap = addMap(dataPages);
        std::map<std::uint16_t, std::pair<std::uint32_t, std::uint32_t>> lvMaps;
        for (const auto& c : s.layout.columns) {
            if (c.type != kTypeMemo && c.type != kTypeOle)
                continue;
            const bool props = s.tdef == kObjectsTdef && c.number == oLvProp;
            const auto first = props ? mapPage.rowCount() : 0;
            if (props) {
                mapPage.add(lvOwned.row(lvalPages, alloc, out));
                mapPage.add(lvFree.row(lvalPages, alloc, out));
                lvMaps[c.number] = {rowPointer(kSystemMapPage, std::uint32_t(first)),
                                    rowPointer(kSystemMapPage, std::uint32_t(first + 1))};
            } else {
                lvMaps[c.number] = {addMap({}), 0};
                lvMaps[c.number].second = addMap({});
            }
        }
        for (auto n : s.layout.longValueColumns())
            state.longValueMaps.push_back(lvMaps[n]);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::sort(entries[i].begin(), entries[i].end());
            std::vector<std::uint32_t> pool;
            auto pages = indexPages(entries[i], s.tdef, s.leaves[i], pool, []() -> std::uint32_t {
                throw Error("the catalog index does not fit its page");
            });
            std::move(pages.begin(), pages.end(), std::back_inserter(out));
            state.uniqueCounts.push_back(distinctKeys(entries[i]));
            state.indexRoots.push_back(s.leaves[i]);
            state.indexMaps.push_back(addMap({s.leaves[i]}));
        }
        const auto pages = tdefPages(tdefBytes(s.layout, state), {s.tdef});
        out.emplace_back(s.tdef, pages.front());
    }
    out.emplace_back(kSystemMapPage, mapPage.bytes());
}

// --- Record and Table ----------------------------------------------------------

Record::Record(const TableLayout* layout, std::size_t columns)
    : m_layout(layout)
    , m_values(columns, Null {})
{
}

void Record::set(std::size_t column, const Value& value)
{
    if (column >= m_values.size())
        throw Error("the record has no field number " + std::to_string(column));
    m_values[column] = convertValue(m_layout->columns[column], value);
}

const TableDef& Table::definition() const
{
    return m_state->def;
}

Record Table::newRecord() const
{
    return Record(&m_state->layout, m_state->def.columns.size());
}

std::uint32_t Table::rowCount() const
{
    return m_state->rowCount;
}

void Table::insert(const Record& record)
{
    Database::Impl& db = *m_db->m_impl;
    if (db.fd < 0)
        throw Error("the database is closed");
    TableState& t = *m_state;
    const std::vector<Value>& cells = record.m_values;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < t.layout.indexes.size(); ++i) {
        const IndexLayout& ix = t.layout.indexes[i];
        if (ix.flags & 0x08)
            for (auto n : ix.columns)
                if (std::holds_alternative<Null>(cells[n]))
                    throw Error("index or primary key \"" + toUtf8(ix.name)
                                + "\" cannot contain a Null value");
        const Bytes key = indexKey(t.layout, ix, cells);
        keys.emplace_back(key.begin(), key.end());
        IndexState& s = t.indexes[i];
        if (!(ix.flags & 0x01))
            continue;
        if (s.ascending && !(keys.back() > s.lastKey)) {
            // Keys stop arriving in order: remember all of them from now on.
            s.ascending = false;
            for (const auto& e : s.entries)
                s.keys.emplace(e, 0, e.size() - 4);
        }
        if (!s.ascending && s.keys.count(keys.back()))
            throw Error("the record would create a duplicate value in the index \"" + toUtf8(ix.name) + "\"");
    }
    const Bytes row = encodeRow(t.layout, cells);
    if (row.size() > dataPage::kMaxRowSize)
        throw Error("the record is too large");

    if (t.current && !t.current->fits(row.size())) {
        db.writePage(t.currentPage, t.current->bytes());
        t.dataPages.push_back(t.currentPage);
        t.current.reset();
    }
    if (!t.current) {
        t.current = std::make_unique<DataPage>(t.tdefPages.front());
        t.currentPage = db.allocate();
    }
    const std::uint8_t number = t.current->add(row);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        IndexState& s = t.indexes[i];
        s.entries.push_back(entryOf(keys[i], t.currentPage, number));
        if (!(t.layout.indexes[i].flags & 0x01))
            continue;
        if (s.ascending)
            s.lastKey = std::move(keys[i]);
        else
            s.keys.insert(std::move(keys[i]));
    }
    ++t.rowCount;
}

// --- Database --------------------------------------------------------------------

void validateTableDef(const TableDef& def)
{
    auto checkName = [](std::u16string_view name, const char* what) {
        if (name.empty() || name.size() > 64)
            throw Error(std::string(what) + " name \"" + toUtf8(name) + "\" must have 1 to 64 characters");
        if (name.front() == u' ')
            throw Error(std::string(what) + " name \"" + toUtf8(name) + "\" cannot start with a space");
        for (char16_t c : name)
            if (c < 0x20 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']')
                throw Error(std::string(what) + " name \"" + toUtf8(name)
                            + "\" holds a character names cannot have");
    };
    checkName(def.name, "the table");
    if (!hasTextKey(def.name))
        throw Error("the table name \"" + toUtf8(def.name)
                    + "\" holds a character whose General sort code this writer does not know");
    if (def.columns.empty())
        throw Error("the table \"" + toUtf8(def.name) + "\" has no fields");
    if (def.columns.size() > 255)
        throw Error("a table can have at most 255 fields");
    std::unordered_set<std::u16string> names;
    std::size_t fixedBytes = 0;
    for (const auto& c : def.columns) {
        checkName(c.name, "the field");
        if (!names.insert(foldName(c.name)).second)
            throw Error("the field name \"" + toUtf8(c.name) + "\" is used twice");
        if (!isSupportedType(int(c.type)))
            throw Error("the field \"" + toUtf8(c.name) + "\" has a type this writer cannot store");
        if (c.type == ColumnType::Text && (c.size < 1 || c.size > 255))
            throw Error("the text field \"" + toUtf8(c.name) + "\" must have a size of 1 to 255 characters");
        fixedBytes += fixedLength(std::uint8_t(c.type));
    }
    if (fixedBytes > 2000)
        throw Error("the table's fields are too large for one record");
    names.clear();
    int primaries = 0;
    for (const auto& ix : def.indexes) {
        checkName(ix.name, "the index");
        if (!names.insert(foldName(ix.name)).second)
            throw Error("the index name \"" + toUtf8(ix.name) + "\" is used twice");
        if (ix.columns.empty() || ix.columns.size() > 10)
            throw Error("the index \"" + toUtf8(ix.name) + "\" must have 1 to 10 fields");
        primaries += ix.primary;
        for (const auto& name : ix.columns) {
            auto it = std::find_if(def.columns.begin(), def.columns.end(),
                                   [&](const ColumnDef& c) { return c.name == name; });
            if (it == def.columns.end())
                throw Error("the index \"" + toUtf8(ix.name) + "\" names the unknown field \"" + toUtf8(name)
                            + "\"");
            if (it->type != ColumnType::Long && it->type != ColumnType::Integer
                && it->type != ColumnType::Byte && it->type != ColumnType::Text)
                throw Error("the field \"" + toUtf8(name) + "\" cannot be indexed by this writer");
        }
    }
    if (primaries > 1)
        throw Error("a table can have only one primary key");
}

Database::Database(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Database::~Database()
{
    try {
        close();
    } catch (const Error&) {
    }
}

std::unique_ptr<Database> Database::create(const std::filesystem::path& path, std::string_view locale)
{
    auto impl = std::make_unique<Impl>();
    impl->sortOrder = sortOrderFor(locale);
    impl->path = path;
    impl->created = accessNow();
    impl->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (impl->fd < 0) {
        const int err = errno;
        if (err == EEXIST)
            throw Error("cannot create \"" + path.string() + "\": the file already exists");
        throw Error("cannot create \"" + path.string() + "\": " + std::strerror(err));
    }
    const double now = impl->created;
    impl->objects = {
        objectRow(kTablesId, kRootId, u"Tables", 3, now, kEngineSid, kSystemFlag),
        objectRow(kDatabasesId, kRootId, u"Databases", 3, now, kEngineSid, kSystemFlag),
        objectRow(kRelationshipsId, kRootId, u"Relationships", 3, now, kEngineSid, kSystemFlag),
        objectRow(kMSysDbId, kDatabasesId, u"MSysDb", 2, now, kAdminSid, kSystemFlag),
        objectRow(kObjectsTdef, kTablesId, u"MSysObjects", 1, now, kEngineSid, kSystemFlag),
        objectRow(kAcesTdef, kTablesId, u"MSysACEs", 1, now, kEngineSid, kSystemFlag),
        objectRow(kQueriesTdef, kTablesId, u"MSysQueries", 1, now, kEngineSid, kSystemFlag),
        objectRow(kRelationshipsTdef, kTablesId, u"MSysRelationships", 1, now, kEngineSid, kSystemFlag),
    };
    impl->aces = {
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
    std::unique_ptr<Database> db(new Database(std::move(impl)));
    db->m_impl->flush();
    return db;
}

bool Database::isOpen() const
{
    return m_impl->fd >= 0;
}

double Database::creationDate() const
{
    return m_impl->created;
}

void Database::createTable(const TableDef& def)
{
    Impl& d = *m_impl;
    if (d.fd < 0)
        throw Error("the database is closed");
    validateTableDef(def);
    static const char16_t* reserved[] = {u"MSysObjects", u"MSysACEs", u"MSysQueries", u"MSysRelationships"};
    for (const auto* r : reserved)
        if (foldName(r) == foldName(def.name))
            throw Error("the table \"" + toUtf8(def.name) + "\" already exists");
    for (const auto& t : d.tables)
        if (foldName(t->def.name) == foldName(def.name))
            throw Error("the table \"" + toUtf8(def.name) + "\" already exists");

    auto t = std::make_unique<TableState>();
    t->def = def;
    t->layout = layoutUserTable(def);
    t->properties = propertyBlob(def);
    if (t->properties.size() > dataPage::kMaxRowSize)
        throw Error("the table \"" + toUtf8(def.name)
                    + "\" has more field properties than this writer can store");
    TdefState probe;
    probe.uniqueCounts.assign(def.indexes.size(), 0);
    probe.indexMaps = probe.indexRoots = probe.uniqueCounts;
    const std::size_t tdefCount = tdefPageCount(tdefBytes(t->layout, probe).size());
    for (std::size_t i = 0; i < tdefCount; ++i)
        t->tdefPages.push_back(d.allocate());
    t->mapPage = d.allocate();
    if (t->properties.size() > 64 && d.lvalPages.empty())
        d.lvalPages.push_back(d.allocate());
    t->indexes.resize(def.indexes.size());
    for (auto& ix : t->indexes)
        ix.root = d.allocate();

    const std::int64_t id = t->tdefPages.front();
    const double now = accessNow();
    d.objects.push_back(objectRow(id, kTablesId, def.name, 1, now, kAdminSid, 0));
    // A new table takes over the inheritable permissions of the Tables container.
    d.aces.push_back(aceRow(id, kUsersSid, 983294, false));
    d.aces.push_back(aceRow(id, kCreatorSid, 1048319, false));
    d.tables.push_back(std::move(t));
    d.flush();
}

Table Database::table(std::u16string_view name)
{
    for (auto& t : m_impl->tables)
        if (foldName(t->def.name) == foldName(name))
            return Table(this, t.get());
    throw Error("the table \"" + toUtf8(name) + "\" does not exist");
}

void Database::close()
{
    Impl& d = *m_impl;
    if (d.fd < 0)
        return;
    std::string failure;
    try {
        d.flush();
    } catch (const Error& e) {
        failure = e.what();
    }
    if (::close(d.fd) != 0 && failure.empty())
        failure = "cannot write \"" + d.path.string() + "\": " + std::strerror(errno);
    d.fd = -1;
    if (!failure.empty())
        throw Error(failure);
}

} // namespace jet
