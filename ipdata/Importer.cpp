// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "Importer.h"

#include "AllocationTable.h"
#include "Database.h"
#include "TableIndex.h"
#include "common/SystemError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace zelvora::server {
namespace {

using common::errnoText;

// The fields composeZones joins, in this order: zone1 from the first array and zone2 from the
// second. A name the IPDB file does not have is skipped.
constexpr std::array<std::string_view, 2> kZone1Fields = {"country_name", "region_name"};
constexpr std::array<std::string_view, 4> kZone2Fields
    = {"city_name", "district_name", "owner_domain", "isp_domain"};

// Control characters would break the reply's lines, and a "*" in zone1 its
// columns (the client reads everything after the fourth "*" as zone2, so
// there it is harmless).
std::string cleanPart(std::string_view part, bool inZone1)
{
    // Turns each control byte into a space and, in zone1 only, "*" into the UTF-8 fullwidth
    // asterisk. It then trims spaces at both ends. Bytes from 0x80 up pass through unchanged, so
    // multibyte UTF-8 survives. A part that is all spaces becomes empty, and composeZones drops
    // it.
    std::string out;
    out.reserve(part.size());
    for (char c : part) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            out.push_back(' ');
        else if (c == '*' && inZone1)
            out += "\xEF\xBC\x8A"; // U+FF0A FULLWIDTH ASTERISK
        else
            out.push_back(c);
    }
    const size_t begin = out.find_first_not_of(' ');
    if (begin == std::string::npos)
        return {};
    return out.substr(begin, out.find_last_not_of(' ') - begin + 1);
}

// The position of the first field with exactly this name, or -1 when there is none.
int fieldIndex(const std::vector<std::string>& names, std::string_view name)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return int(i);
    }
    return -1;
}

// Opens and fsyncs a file or, with O_DIRECTORY, a directory. The errno text is built before
// close(), so close cannot change the reported error.
void syncPath(const std::string& path, int flags)
{
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        std::string message = errnoText("cannot write " + path + " to disk");
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error(message);
    }
    ::close(fd);
}

// Removes the half-written file when the import is interrupted.
char g_partialPath[PATH_MAX];

// Runs as a signal handler, so it only calls unlink and _exit and reads the path from a fixed
// global array that was filled in beforehand. The exit status is 128 plus the signal number.
extern "C" void removePartialAndExit(int signal)
{
    ::unlink(g_partialPath);
    ::_exit(128 + signal);
}

class PartialFile
{
public:
    // Creates a unique file beside target, so the final rename stays within one directory. The
    // length check keeps the name within g_partialPath, which the signal handlers read.
    explicit PartialFile(const std::string& target)
    {
        std::string pattern = target + ".import-XXXXXX";
        if (pattern.size() >= sizeof g_partialPath)
            throw std::runtime_error("database path too long: " + target);
        int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw std::runtime_error(errnoText("cannot create a new file next to " + target));
        // mkstemp() makes the file private; give it the mode a new file gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        ::close(fd);
        m_path = pattern;
        // The path is copied before the handlers are installed, so a handler that runs finds the
        // complete name.
        std::strcpy(g_partialPath, m_path.c_str());
        struct sigaction action = {};
        action.sa_handler = removePartialAndExit;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    // Unlinks the file unless moveTo() has renamed it, then restores the handlers that were there
    // before.
    ~PartialFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const std::string& path() const { return m_path; }

    // Syncs the contents before the rename and the directory after it. Once this returns, a crash
    // leaves the complete new file under target.
    void moveTo(const std::string& target)
    {
        syncPath(m_path, O_RDONLY);
        // A journal left by a crash belongs to the old file; SQLite would
        // roll it back into the new one. (One in use cannot be: the old
        // file's write lock is held.)
        ::unlink((target + "-journal").c_str());
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            throw std::runtime_error(errnoText("cannot replace " + target));
        // Cleared so that the destructor does not unlink the name target now holds.
        m_path.clear();
        const auto dir = std::filesystem::path(target).parent_path();
        syncPath(dir.empty() ? std::string(".") : dir.string(), O_RDONLY | O_DIRECTORY);
    }

private:
    std::string m_path;
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
};

} // namespace

// zone1 gets country and region; zone2 gets city, district, owner and isp. A part is skipped if it
// is missing, empty, or already used in either zone. For example, country "China", region "China"
// and city "Beijing" give zone1 "China" and zone2 "Beijing".
ZoneTexts composeZones(const std::vector<std::string>& fieldNames, const std::vector<std::string>& fields)
{
    ZoneTexts zones;
    std::vector<std::string> seen;
    const auto add = [&](std::string& zone, std::string_view name, bool inZone1) {
        const int index = fieldIndex(fieldNames, name);
        if (index < 0 || size_t(index) >= fields.size())
            return;
        std::string part = cleanPart(fields[size_t(index)], inZone1);
        if (part.empty() || std::find(seen.begin(), seen.end(), part) != seen.end())
            return;
        if (!zone.empty())
            zone.push_back(' ');
        zone += part;
        seen.push_back(std::move(part));
    };
    for (auto name : kZone1Fields)
        add(zones.zone1, name, true);
    for (auto name : kZone2Fields)
        add(zones.zone2, name, false);
    return zones;
}

// Deduplicates zone texts through zoneIds, with the empty text fixed as id 0. Each record's two
// zone ids are computed once, and the ranges then copy them by record index. Named record fields
// are copied by name and stay empty where the IPDB has no such field.
TableData composeTable(const IpdbTable& ipdb)
{
    TableData table;
    table.dataVersion = ipdb.build;
    table.zones.emplace_back();
    std::unordered_map<std::string, uint32_t> zoneIds {{std::string(), 0}};
    const auto zoneId = [&](std::string text) {
        // try_emplace hands out the next id only the first time a text appears; a repeated text
        // returns its existing id.
        auto [it, inserted] = zoneIds.try_emplace(std::move(text), uint32_t(table.zones.size()));
        if (inserted)
            table.zones.push_back(it->first);
        return it->second;
    };

    struct RecordZones
    {
        uint32_t zone1;
        uint32_t zone2;
    };
    std::array<int, kRecordFieldCount> fieldIndices;
    for (size_t f = 0; f < kRecordFieldCount; ++f)
        fieldIndices[f] = fieldIndex(ipdb.fieldNames, kRecordFieldNames[f]);
    std::vector<RecordZones> recordZones;
    recordZones.reserve(ipdb.records.size());
    table.records.reserve(ipdb.records.size());
    for (const auto& fields : ipdb.records) {
        ZoneTexts texts = composeZones(ipdb.fieldNames, fields);
        const uint32_t zone1 = zoneId(std::move(texts.zone1));
        recordZones.push_back({zone1, zoneId(std::move(texts.zone2))});
        RecordFields& named = table.records.emplace_back();
        for (size_t f = 0; f < kRecordFieldCount; ++f) {
            if (fieldIndices[f] >= 0 && size_t(fieldIndices[f]) < fields.size())
                named[f] = fields[size_t(fieldIndices[f])];
        }
    }

    table.rows.reserve(ipdb.ranges.size());
    for (const IpdbRange& range : ipdb.ranges) {
        // range.record indexes recordZones directly, so it must be below ipdb.records.size().
        const RecordZones z = recordZones[range.record];
        table.rows.push_back({range.first, range.last, z.zone1, z.zone2, range.record});
    }
    table.rows6.reserve(ipdb.ranges6.size());
    for (const IpdbRange6& range : ipdb.ranges6) {
        const RecordZones z = recordZones[range.record];
        table.rows6.push_back({range.first, range.last, z.zone1, z.zone2, range.record});
    }
    return table;
}

// Reads and composes the table, writes it to a temporary file beside dbPath, then moves it into
// place. When putInPlace is given, the move goes through it, and it is handed the rename to call.
// Only after that is the index for the new data written.
ImportSummary importIpdb(const std::string& ipdbPath, const std::string& dbPath,
                         const std::function<void(const std::string&)>& progress,
                         const PutInPlace& putInPlace)
{
    // Refuse early, before any work, to replace a file that is not ours.
    struct stat st;
    // A missing or empty file may be overwritten; a non-empty one must be a database this code may
    // replace.
    if (::stat(dbPath.c_str(), &st) == 0 && st.st_size > 0 && !Database::isReplaceable(dbPath))
        throw std::runtime_error(dbPath + " exists and is not a zelvora-server database; not replacing it");

    progress("reading " + ipdbPath);
    const IpdbTable ipdb = readIpdbFile(ipdbPath);
    TableData table = composeTable(ipdb);
    ImportSummary summary;
    summary.rows = table.rows.size();
    summary.rows6 = table.rows6.size();
    summary.records = table.records.size();
    summary.zones = table.zones.size();
    summary.dataVersion = table.dataVersion;
    progress(std::to_string(summary.rows) + " IPv4 ranges, " + std::to_string(summary.rows6)
             + " IPv6 ranges, " + std::to_string(summary.records) + " distinct records, "
             + std::to_string(summary.zones) + " distinct zone texts");

    progress("writing " + dbPath);
    PartialFile partial(dbPath);
    // Only the IPDB file's name, not its directory, is recorded as the source.
    Database::create(partial.path(), table, std::filesystem::path(ipdbPath).filename());
    const auto rename = [&] { partial.moveTo(dbPath); };
    if (putInPlace)
        putInPlace(partial.path(), dbPath, rename);
    else
        rename();
    // The index follows the database: until it is in place, the old one names
    // the old data and is not used, and the database serves.
    progress("writing " + indexPathFor(dbPath));
    // The index is tagged with the data version and checksum of the table it was built from.
    const IndexIdentity identity {table.dataVersion, tableChecksum(table)};
    IndexFileWriter writer;
    // write() takes the table by move, which is why the identity is computed on the line before.
    AllocationTable::write(std::move(table), {}, writer);
    writeTableIndex(writer, identity, dbPath);
    return summary;
}

// The index goes to a temporary file and is mapped with a layout check before the rename, so a
// malformed index is removed instead of moved into place. The returned mapping stays usable after
// the rename.
std::shared_ptr<const IndexFile> writeTableIndex(const IndexFileWriter& writer, const IndexIdentity& identity,
                                                 const std::string& dbPath)
{
    const std::string path = indexPathFor(dbPath);
    PartialFile partial(path);
    writer.write(partial.path(), identity);
    auto index = IndexFile::map(partial.path(), IndexFile::Check::Layout);
    partial.moveTo(path);
    return index;
}

} // namespace zelvora::server
