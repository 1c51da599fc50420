// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT

#include "jet/Database.h"

#include "Catalog.h"
#include "Convert.h"
#include "Format.h"
#include "Header.h"
#include "Layout.h"
#include "Pages.h"
#include "SortKey.h"
#include "Validation.h"
#include "jet/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_set>

namespace jet {
namespace {

// Local time as an Access date: whole days from accessDate plus the part of the day elapsed, so
// 18:00:00 adds 0.75.
double accessNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    const double days = accessDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return days + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

} // namespace

// Per index of a user table, what is gathered between createTable and flush: the entries sorted at
// flush time, duplicate tracking for unique indexes, the fixed root page and its reused pool, and
// byte totals for roomForDataPage.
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
    // Sum and maximum of the entry sizes, from which indexPageBound estimates the pages the tree
    // may need.
    std::size_t entryBytes = 0, longestEntry = 0;
};

// A user table in memory: the pages reserved when it was created, the data page still filling, and
// the rows counted so far.
struct TableState
{
    TableDef def;
    TableLayout layout;
    std::vector<std::uint32_t> tdefPages;
    std::uint32_t mapPage = 0;
    std::vector<std::uint32_t> dataPages; // written, full
    // The page now receiving rows; insert writes it once it is full, and every flush writes it
    // again as it stands.
    std::unique_ptr<DataPage> current;
    std::uint32_t currentPage = 0;
    std::uint32_t rowCount = 0;
    std::vector<IndexState> indexes;
    UsageMap owned, free;
};

struct Database::Impl
{
    explicit Impl(double created)
        : created(created)
        , catalog(created)
    {
    }

    // -1 once closed; insert and createTable refuse to work then, and close does nothing.
    int fd = -1;
    std::filesystem::path path;
    double created;
    std::uint16_t sortOrder = kGeneralSortOrder;
    // Page numbers are handed out upward past the fixed catalog pages and never given back.
    std::uint32_t nextPage = kFirstFreePage;
    Catalog catalog;
    std::vector<std::unique_ptr<TableState>> tables;

    std::uint32_t allocate() { return nextPage++; }
    // Whether a new data page leaves room for everything flush() still has to allocate: the index trees
    // and the pages of the usage maps and the catalog, which a few dozen pages hold.
    bool roomForDataPage() const
    {
        // The current page count, one for the new data page and 64 to spare, plus each index's
        // tree pages beyond those it already holds; an index bounded at 5 pages with a root and 2
        // pool pages adds 2.
        std::uint64_t needed = std::uint64_t(nextPage) + 1 + 64;
        for (const auto& t : tables)
            for (const auto& ix : t->indexes) {
                const std::uint32_t bound = indexPageBound(ix.entryBytes, ix.longestEntry);
                const std::size_t held = 1 + ix.pool.size(); // the root and the pool are reused
                needed += bound > held ? bound - held : 0;
            }
        return needed <= kMaxFilePages;
    }
    PageAllocator allocator()
    {
        return [this] { return allocate(); };
    }

    void writePage(std::uint32_t number, const Page& page)
    {
        // Each page sits at its number times kPageSize; short writes loop, EINTR retries, and a
        // write of zero bytes counts as ENOSPC.
        const off_t at = off_t(number) * off_t(kPageSize);
        std::size_t done = 0;
        while (done < kPageSize) {
            const ssize_t n = ::pwrite(fd, page.data() + done, kPageSize - done, at + off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int err = n < 0 ? errno : ENOSPC;
                throw FileError("cannot write \"" + path.string() + "\": " + std::strerror(err), err);
            }
            done += std::size_t(n);
        }
    }

    void flush();
};

// Rebuilds every page that depends on the current state and gathers them in `out` before writing
// any, so an Error thrown while building writes no page of this flush, though pages allocated by
// then stay taken.
void Database::Impl::flush()
{
    std::vector<NumberedPage> out;
    const PageAllocator alloc = allocator();

    // Runs first because it fills the LvProp cells that writeSystemTables encodes later, and it
    // may allocate pages.
    catalog.writeProperties(out, alloc);
    for (auto& tp : tables) {
        TableState& t = *tp;
        std::vector<std::uint32_t> owned = t.dataPages, free;
        // The open page is both owned and the only page with free space; full pages are owned
        // only.
        if (t.current) {
            out.emplace_back(t.currentPage, t.current->bytes());
            owned.push_back(t.currentPage);
            free.push_back(t.currentPage);
        }
        TdefState s;
        s.rowCount = t.rowCount;
        // The owned and free maps take rows 0 and 1 of the table's map page, matching the pointers
        // set below; index maps follow from row 2.
        Bytes mapRows[2] = {t.owned.row(owned, alloc, out), t.free.row(free, alloc, out)};
        DataPage mapPage(dataPage::kMapOwner);
        mapPage.add(mapRows[0]);
        mapPage.add(mapRows[1]);
        s.ownedMap = rowPointer(t.mapPage, 0);
        s.freeMap = rowPointer(t.mapPage, 1);
        for (auto& ix : t.indexes) {
            std::sort(ix.entries.begin(), ix.entries.end());
            // The root stays fixed and pool pages are reused, with alloc supplying any more, so a
            // tree can grow from one flush to the next.
            auto pages = indexPages(ix.entries, t.tdefPages.front(), ix.root, ix.pool, alloc);
            std::vector<std::uint32_t> numbers;
            for (auto& p : pages)
                numbers.push_back(p.first);
            // The index's usage map gets its page numbers in ascending order.
            std::sort(numbers.begin(), numbers.end());
            s.uniqueCounts.push_back(distinctKeys(ix.entries));
            s.indexRoots.push_back(ix.root);
            s.indexMaps.push_back(rowPointer(t.mapPage, std::uint32_t(mapPage.rowCount())));
            mapPage.add(ix.map.row(numbers, alloc, out));
            std::move(pages.begin(), pages.end(), std::back_inserter(out));
        }
        out.emplace_back(t.mapPage, mapPage.bytes());
        const auto tdef = tdefBytes(t.layout, s);
        // The definition is split across the pages createTable reserved for it.
        const auto pages = tdefPages(tdef, t.tdefPages);
        for (std::size_t i = 0; i < pages.size(); ++i)
            out.emplace_back(t.tdefPages[i], pages[i]);
    }

    catalog.writeSystemTables(out, alloc);
    // Built from nextPage after every allocation of this flush has happened.
    out.emplace_back(kGlobalMapPage, globalMapPage(nextPage));
    HeaderInfo header;
    header.creationDate = created;
    header.sortOrder = sortOrder;
    // The header goes last in `out`, so it is also the last page written.
    out.emplace_back(kHeaderPage, headerPage(header));
    for (const auto& [number, page] : out)
        writePage(number, page);
}

// --- Record and Table ----------------------------------------------------------

Record::Record(const TableLayout* layout, std::size_t columns)
    : m_layout(layout)
    , m_values(columns, Null {})
{
}

// Converts at once, so a value that does not fit throws here rather than at insert.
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

// Checks every index and the row size before placing the record, so a refused record adds no row
// or entry; only then does it place the row and record its index entries.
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
        checkRequiredKey(ix, cells);
        const Bytes key = indexKey(t.layout, ix, cells);
        keys.emplace_back(key.begin(), key.end());
        IndexState& s = t.indexes[i];
        if (!(ix.flags & realIndex::kUnique))
            continue;
        // A running number 1, 2, 3 stays ascending and is compared only with lastKey; a 2 arriving
        // after 3 switches to the set, filled from the entries so far.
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

    // A full page is written at once and the record starts a new page.
    if (t.current && !t.current->fits(row.size())) {
        db.writePage(t.currentPage, t.current->bytes());
        t.dataPages.push_back(t.currentPage);
        t.current.reset();
    }
    if (!t.current) {
        // Checked before allocating, so the page count stays within what flush can still describe.
        if (!db.roomForDataPage())
            throw Error("the database file would grow past " + std::to_string(kMaxFilePages * kPageSize >> 20)
                        + " MiB, the most this writer can describe");
        // Data pages name their table by its first definition page.
        t.current = std::make_unique<DataPage>(t.tdefPages.front());
        t.currentPage = db.allocate();
    }
    const std::uint8_t number = t.current->add(row);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        IndexState& s = t.indexes[i];
        s.entries.push_back(indexEntry(keys[i], t.currentPage, number));
        s.entryBytes += s.entries.back().size();
        s.longestEntry = std::max(s.longestEntry, s.entries.back().size());
        if (!(t.layout.indexes[i].flags & realIndex::kUnique))
            continue;
        // This key passed the greater-than test above, so it becomes the new lastKey.
        if (s.ascending)
            s.lastKey = std::move(keys[i]);
        else
            s.keys.insert(std::move(keys[i]));
    }
    ++t.rowCount;
}

// --- Database --------------------------------------------------------------------

Database::Database(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

// Error exceptions from close are dropped here; callers who need them call close themselves.
Database::~Database()
{
    try {
        close();
    } catch (const Error&) {
    }
}

// Opens with O_EXCL so an existing file is refused, then writes a complete empty database at once
// through flush.
std::unique_ptr<Database> Database::create(const std::filesystem::path& path, std::string_view locale)
{
    const std::uint16_t sortOrder = sortOrderFor(locale);
    auto impl = std::make_unique<Impl>(accessNow());
    impl->sortOrder = sortOrder;
    impl->path = path;
    impl->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (impl->fd < 0) {
        const int err = errno;
        if (err == EEXIST)
            throw FileError("cannot create \"" + path.string() + "\": the file already exists", err);
        throw FileError("cannot create \"" + path.string() + "\": " + std::strerror(err), err);
    }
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

// Reserves the table's pages in this order: definition pages, map page, possibly a property page,
// then one root per index; the flush at the end leaves a complete file after each new table.
void Database::createTable(const TableDef& def)
{
    Impl& d = *m_impl;
    if (d.fd < 0)
        throw Error("the database is closed");
    validateTableDef(def);
    // Names are compared through foldName on both sides.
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
    Bytes properties = propertyBlob(def);
    if (properties.size() > dataPage::kMaxRowSize)
        throw Error("the table \"" + toUtf8(def.name)
                    + "\" has more field properties than this writer can store");
    // Sizes the definition with zero counts, roots and maps, since only its page count is needed
    // before any page number exists.
    TdefState probe;
    probe.uniqueCounts.assign(def.indexes.size(), 0);
    probe.indexMaps = probe.indexRoots = probe.uniqueCounts;
    const std::size_t tdefCount = tdefPageCount(tdefBytes(t->layout, probe).size());
    for (std::size_t i = 0; i < tdefCount; ++i)
        t->tdefPages.push_back(d.allocate());
    t->mapPage = d.allocate();
    d.catalog.addTable(t->tdefPages.front(), def.name, accessNow(), std::move(properties), d.allocator());
    t->indexes.resize(def.indexes.size());
    for (auto& ix : t->indexes)
        ix.root = d.allocate();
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

// Flushes, then closes the descriptor even if flushing failed; a FileError's errno wins, then an
// Error's message, then a failure of ::close itself, and fd is -1 either way, so a second close
// does nothing.
void Database::close()
{
    Impl& d = *m_impl;
    if (d.fd < 0)
        return;
    std::string failure;
    int code = 0; // an errno value when the file itself failed
    try {
        d.flush();
    } catch (const FileError& e) {
        failure = e.what();
        code = e.code();
    } catch (const Error& e) {
        failure = e.what();
    }
    if (::close(d.fd) != 0 && failure.empty()) {
        code = errno;
        failure = "cannot write \"" + d.path.string() + "\": " + std::strerror(code);
    }
    d.fd = -1;
    if (code != 0)
        throw FileError(failure, code);
    if (!failure.empty())
        throw Error(failure);
}

} // namespace jet
